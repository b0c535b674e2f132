#include "physiology/leaf_photosynthesis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double kT25 = 298.15;  // K
constexpr double kP = 1013.25;   // hPa

ModelConfiguration configuration(int variant) {
  ModelConfiguration c;
  c.photosynthesis_variant = static_cast<PhotosynthesisVariant>(variant);
  c.biochemistry = select_biochemistry(c.photosynthesis_variant);
  c.compensation_point = select_compensation_point(c.photosynthesis_variant);
  return c;
}

struct VariantAt25 {
  int variant;
  double vcmax_factor;  // Vcmax / Vcmax25 at 25 degree C
  double Gamma_star;    // Pa; < 0: not checked
  double tolerance;     // relative
};

TEST(LeafPhotosynthesisTest, VariantsAt25Degrees) {
  const VariantAt25 cases[] = {
      {0, 1.0, 3.69, 1e-12},      {2, 1.0, 3.86, 1e-12},      {1, 0.99472, -1.0, 2e-5},
      {3, 0.98516, 3.9423, 2e-5}, {4, 0.98736, 4.4162, 2e-5}, {5, 1.0, -1.0, 1e-12},
  };
  for (const VariantAt25& c : cases) {
    const ModelConfiguration config = configuration(c.variant);
    CanopyModel model(MISSING_VALUE, config);
    const LeafBiochemistry b = photosynthesis_parameters(model.parameters, kT25, 0.0, kP, 25.0);
    EXPECT_NEAR(b.Vcmax / 98.0, c.vcmax_factor, c.tolerance) << "variant " << c.variant;
    if (c.Gamma_star > 0.0) {
      EXPECT_NEAR(b.Gamma_star, c.Gamma_star, c.Gamma_star * c.tolerance) << c.variant;
    }
  }
}

TEST(LeafPhotosynthesisTest, ReferenceVariantsReturnTheir25DegreeConstants) {
  struct Constants {
    int variant;
    double Kc, Ko;  // Pa
  } cases[] = {{0, 40.4, 24800.0}, {2, 26.0, 17900.0}};
  for (const Constants& c : cases) {
    const ModelConfiguration config = configuration(c.variant);
    CanopyModel model(MISSING_VALUE, config);
    const LeafBiochemistry b = photosynthesis_parameters(model.parameters, kT25, 0.0, kP, 25.0);
    EXPECT_DOUBLE_EQ(b.Vcmax, 98.0);
    EXPECT_DOUBLE_EQ(b.Jmax, 205.8);
    EXPECT_DOUBLE_EQ(b.Kc, c.Kc);
    EXPECT_DOUBLE_EQ(b.Ko, c.Ko);
  }
  // Variant 5 acclimated at Tg = 25 degree C is normalised at 25 degree C.
  const ModelConfiguration config = configuration(5);
  CanopyModel model(MISSING_VALUE, config);
  const LeafBiochemistry b = photosynthesis_parameters(model.parameters, kT25, 0.0, kP, 25.0);
  EXPECT_NEAR(b.Vcmax, 98.0, 1e-12);
  EXPECT_NEAR(b.Jmax, 205.8, 1e-12);
  // Variant 1: the scaled-exponential Kc is not normalised (406.07 ppm).
  EXPECT_NEAR(scaled_exponential(1.0, 38.05, 79.43, kT25), 406.07, 0.01);
}

TEST(LeafPhotosynthesisTest, ElectronTransportAt1000) {
  const ModelConfiguration config = configuration(0);
  CanopyModel model(MISSING_VALUE, config);
  const LeafBiochemistry b = photosynthesis_parameters(model.parameters, kT25, 1000.0, kP, 25.0);
  EXPECT_NEAR(b.J, 171.17, 0.005);
}

TEST(LeafPhotosynthesisTest, CiAtCompensationPointGivesMinusRd) {
  for (int variant : {0, 1, 2, 3, 4, 5}) {
    const ModelConfiguration config = configuration(variant);
    CanopyModel model(MISSING_VALUE, config);
    const double T = 303.15;
    const LeafBiochemistry b = photosynthesis_parameters(model.parameters, T, 800.0, kP, 20.0);
    const double Ci = b.Gamma_star * 1e6 / (kP * 100.0);
    const double A = assimilation_at_ci(model.results, Ci, b, kP);
    EXPECT_NEAR(A, -b.Rd, 1e-9) << variant;
    EXPECT_NEAR(model.results.Av, -b.Rd, 1e-9) << variant;
    EXPECT_NEAR(model.results.Aj, -b.Rd, 1e-9) << variant;
  }
}

TEST(LeafPhotosynthesisTest, CompensationPointMatchesBiochemistry) {
  for (int variant : {0, 1, 2, 3, 4, 5}) {
    const ModelConfiguration config = configuration(variant);
    CanopyModel model(MISSING_VALUE, config);
    for (double T : {278.15, 298.15, 310.15}) {
      const LeafBiochemistry b = photosynthesis_parameters(model.parameters, T, 500.0, 950.0, 15.0);
      EXPECT_DOUBLE_EQ(compensation_point(model.parameters, T, 950.0), b.Gamma_star) << variant;
    }
  }
  const ModelConfiguration c4 = configuration(10);
  CanopyModel model(MISSING_VALUE, c4);
  EXPECT_DOUBLE_EQ(compensation_point(model.parameters, kT25, 1000.0), 0.5);  // 5 ppm of 1000 hPa
}

TEST(LeafPhotosynthesisTest, VariantFourWithZeroVcmax25KeepsAFiniteJmax) {
  const LeafBiochemistry b = biochemistry_K2003(0.0, 0.0, 300.0, 1000.0, kP, 20.0);
  EXPECT_TRUE(std::isfinite(b.Jmax));
  EXPECT_TRUE(std::isfinite(b.J));
}

TEST(LeafPhotosynthesisTest, C4SmoothMinimumBelowBothLimits) {
  const ModelConfiguration config = configuration(10);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.Vcmax25 = 40.0;
  for (double I : {50.0, 500.0, 2000.0}) {
    const C4Parameters c = c4_parameters(model.parameters, 25.0, I, 1.0);
    EXPECT_LE(c.M, std::min(0.0536 * I, c.Vm) + 1e-12);
    EXPECT_GT(c.M, 0.0);
    EXPECT_DOUBLE_EQ(c4_parameters(model.parameters, 25.0, I, 0.0).Rd, 0.0);
  }
}

TEST(LeafPhotosynthesisTest, MoistAirDensity) {
  EXPECT_EQ(moist_air_density(MISSING_VALUE, kP, 100.0, 0), MISSING_VALUE);
  EXPECT_EQ(moist_air_density(20.0, MISSING_VALUE, 100.0, 0), MISSING_VALUE);
  const double dry = moist_air_density(20.0, kP, MISSING_VALUE, 0);
  EXPECT_DOUBLE_EQ(dry, air::air_density(20.0, kP, false));
  const double moist = moist_air_density(20.0, kP, 100.0, 0);
  EXPECT_LT(moist, dry);
  EXPECT_DOUBLE_EQ(moist_air_density(20.0, kP, 100.0, 1), moist * 34.530386740331494);
}

TEST(LeafPhotosynthesisTest, EffectiveBigLeafVcmax) {
  const ModelConfiguration config = configuration(3);  // ignored: always dPF1997
  BigLeafObservation obs{380.0, 25.0, 1000.0, 1200.0, 20.0, 0.004, 0.01, 0.05, 300.0, 0.0};
  {
    CanopyModel model(MISSING_VALUE, config);
    effective_big_leaf_vcmax(model.results, obs);
    ASSERT_FALSE(is_missing(model.results.Vcmax_ebl));
    // At 25 degree C the rate at 25 degree C is the rate itself.
    EXPECT_NEAR(model.results.Vcmax25_ebl, model.results.Vcmax_ebl, 1e-9);
    EXPECT_GT(model.results.Ci_ebl, 0.0);
    EXPECT_LT(model.results.Ci_ebl, obs.Ca);
    // The observed gross rate is the Rubisco-limited rate at Ci_ebl.
    const double Cp = model.results.Ci_ebl * obs.P / 1e4;
    const double Wc =
        model.results.Vcmax_ebl * (Cp - 3.69) / (Cp + 40.4 * (1.0 + 20500.0 / 24800.0));
    EXPECT_NEAR(Wc, obs.A, 1e-9);
  }
  struct Invalid {
    const char* what;
    BigLeafObservation obs;
  } cases[] = {
      {"below the light threshold",
       {380.0, 25.0, 1000.0, 299.0, 20.0, 0.004, 0.01, 0.05, 300.0, 0.0}},
      {"missing GPP", {380.0, 25.0, 1000.0, 1200.0, MISSING_VALUE, 0.004, 0.01, 0.05, 300.0, 0.0}},
      {"missing gc", {380.0, 25.0, 1000.0, 1200.0, 20.0, 0.004, MISSING_VALUE, 0.05, 300.0, 0.0}},
  };
  for (const Invalid& c : cases) {
    CanopyModel model(MISSING_VALUE, config);
    effective_big_leaf_vcmax(model.results, c.obs);
    EXPECT_EQ(model.results.Vcmax_ebl, MISSING_VALUE) << c.what;
    EXPECT_EQ(model.results.Vcmax25_ebl, MISSING_VALUE) << c.what;
    EXPECT_EQ(model.results.Ci_ebl, MISSING_VALUE) << c.what;
  }
  // A zero intercellular partial pressure cannot be inverted: missing, not inf.
  CanopyModel model(MISSING_VALUE, config);
  BigLeafObservation zero = obs;
  zero.Ca = 0.0;
  zero.A = 0.0;
  zero.E = 0.0;
  effective_big_leaf_vcmax(model.results, zero);
  EXPECT_EQ(model.results.Vcmax_ebl, MISSING_VALUE);
}

}  // namespace
}  // namespace fluxcanopy
