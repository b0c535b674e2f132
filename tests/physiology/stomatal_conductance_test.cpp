#include "physiology/stomatal_conductance.h"

#include <gtest/gtest.h>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

ModelConfiguration configuration(int stomatal_model) {
  ModelConfiguration c;
  c.stomatal_model = static_cast<StomatalModel>(stomatal_model);
  return c;
}

TEST(StomatalConductanceTest, HumidityFactor) {
  struct Case {
    const char* what;
    int stomatal_model;
    double D0;            // hPa
    double q, qsat;       // g kg-1
    double expected_f_h;  // < 0: strictly between 0 and 1
  } cases[] = {
      {"saturated surface, Ball-Berry", 0, 0.0, 15.0, 15.0, 1.0},
      {"saturated surface, Leuning", 1, 3.0, 15.0, 15.0, 1.0},
      {"saturated surface, Leuning, other D0", 1, 30.0, 15.0, 15.0, 1.0},
      {"air wetter than the surface, Ball-Berry", 0, 0.0, 18.0, 15.0, 1.0},
      {"air wetter than the surface, Leuning", 1, 3.0, 18.0, 15.0, 1.0},
      {"Leuning with D0 = 0", 1, 0.0, 8.0, 15.0, 0.0},
      {"Leuning with D0 negative", 1, -2.0, 8.0, 15.0, 0.0},
      {"Leuning with D0 missing", 1, MISSING_VALUE, 8.0, 15.0, 0.0},
      {"dry air, Ball-Berry", 0, 0.0, 8.0, 15.0, -1.0},
      {"dry air, Leuning", 1, 10.0, 8.0, 15.0, -1.0},
  };
  for (const Case& c : cases) {
    const ModelConfiguration config = configuration(c.stomatal_model);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.D0 = c.D0;
    const SurfaceHumidity h = humidity_factor(model.parameters, c.q, c.qsat, 1000.0, 0.01, 0.03);
    if (c.expected_f_h >= 0.0) {
      EXPECT_DOUBLE_EQ(h.f_h, c.expected_f_h) << c.what;
    } else {
      EXPECT_GT(h.f_h, 0.0) << c.what;
      EXPECT_LT(h.f_h, 1.0) << c.what;
    }
  }
}

TEST(StomatalConductanceTest, InterceptIsTheFloor) {
  for (int stomatal_model : {0, 1}) {
    const ModelConfiguration config = configuration(stomatal_model);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.b = 0.02;
    for (double A : {0.0, -3.0}) {
      EXPECT_DOUBLE_EQ(stomatal_conductance(model.parameters, A, 380.0, 0.8, 4.0, 1000.0), 0.02)
          << stomatal_model << " A " << A;
    }
    EXPECT_GT(stomatal_conductance(model.parameters, 10.0, 380.0, 0.8, 4.0, 1000.0), 0.02);
  }
}

TEST(StomatalConductanceTest, BallBerryAndLeuningForms) {
  const ModelConfiguration bb = configuration(0);
  CanopyModel ball_berry(MISSING_VALUE, bb);
  ball_berry.parameters.m = 10.0;
  ball_berry.parameters.b = 0.01;
  EXPECT_DOUBLE_EQ(stomatal_conductance(ball_berry.parameters, 20.0, 400.0, 0.5, 4.0, 1000.0),
                   10.0 * 20.0 * 0.5 / 400.0 + 0.01);
  const ModelConfiguration le = configuration(1);
  CanopyModel leuning(MISSING_VALUE, le);
  leuning.parameters.m = 10.0;
  leuning.parameters.b = 0.01;
  // Gamma* = 4 Pa = 40 ppm at 1000 hPa.
  EXPECT_NEAR(stomatal_conductance(leuning.parameters, 20.0, 400.0, 0.5, 4.0, 1000.0),
              10.0 * 20.0 * 0.5 / 360.0 + 0.01, 1e-15);
}

TEST(StomatalConductanceTest, IntercellularCo2) {
  EXPECT_DOUBLE_EQ(intercellular_co2(380.0, 10.0, 0.0, 1.0), 380.0);
  EXPECT_DOUBLE_EQ(intercellular_co2(380.0, 10.0, 0.2, 0.0), 380.0);
  EXPECT_DOUBLE_EQ(intercellular_co2(380.0, 10.0, 0.2, 1.0), 380.0 - 1.2 * 10.0 / 0.2);
  EXPECT_DOUBLE_EQ(surface_co2(380.0, 10.0, 2.0), 375.0);
  EXPECT_DOUBLE_EQ(co2_boundary_conductance(0.05, 41.0), 0.05 * 41.0 / 1.37);
}

}  // namespace
}  // namespace fluxcanopy
