#include "physiology/canopy_runs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "core/run_settings.h"
#include "physiology/leaf_photosynthesis.h"
#include "physiology/leaf_solver.h"

namespace fluxcanopy {
namespace {

constexpr int kPerDay = 4;

// Two days of four identical sunny records.
FluxDataSet two_days() {
  FluxDataSet f;
  const std::size_t n = 2 * kPerDay;
  f.flag.assign(n, 0);
  f.Date.assign(n, "2020-06-01 12:00");
  f.size_derived_columns();
  auto set = [n](Column& c, double v) { c.assign(n, v); };
  set(f.Ca, 390.0);
  set(f.APAR, 1100.0);
  set(f.Ta, 24.0);
  set(f.Ts, 25.0);
  set(f.T_growth, 20.0);
  set(f.D0, 12.0);
  set(f.q, 10.0);
  set(f.qsat_Ts, 20.0);
  set(f.Pa, 1000.0);
  set(f.gc, 0.01);
  set(f.ga, 0.05);
  set(f.ga_h, 0.04);
  set(f.LAI, 2.5);
  set(f.LAI_sun, 1.2);
  set(f.LAI_shade, 1.3);
  set(f.PPFD_sun, 800.0);
  set(f.PPFD_shade, 300.0);
  set(f.Weight_sun, 0.6);
  set(f.Weight_shade, 0.4);
  set(f.PPFD_direct, 1000.0);
  set(f.PPFD_diffuse, 300.0);
  set(f.kb, 0.6);
  set(f.kb_prime, 0.55);
  set(f.rho_cb, 0.03);
  set(f.rho_cd, 0.04);
  set(f.GPP, 18.0);
  set(f.LE, 250.0);
  set(f.Ec, 80.0);
  set(f.Rn, 550.0);
  set(f.G, 40.0);
  return f;
}

ModelConfiguration configuration(int structure = 0, int stomatal_model = 0) {
  RunSettings s;
  s.RunPerDay = kPerDay;
  s.CanopyStructure = structure;
  s.StomatalModel = stomatal_model;
  s.Kn = 0.3;
  return make_model_configuration(s);
}

const std::vector<double> kParameters = {80.0, 2.0, 0.6, 9.0, 0.01};

// The thirteen modelled columns of the per-day run at record i.
std::vector<double> day_outputs(const FluxDataSet& f, std::size_t i) {
  return {
      f.Ci[i],      f.gsc[i],           f.Vcmax[i], f.Jmax[i],    f.Photosynthesis[i], f.A_sun[i],
      f.A_shade[i], f.Transpiration[i], f.A_gs[i],  f.A_ga_gs[i], f.A_ga_gs_ts[i],     f.Av[i],
      f.Aj[i]};
}

bool all_missing(const std::vector<double>& v) {
  for (double x : v) {
    if (!is_missing(x)) return false;
  }
  return true;
}

TEST(CanopyRunsTest, ModelConfigurationFromSettings) {
  RunSettings s;
  s.PhotosynthesisFunctions = 10;
  ModelConfiguration c4 = make_model_configuration(s);
  EXPECT_FALSE(c4.c3());
  EXPECT_EQ(c4.biochemistry, nullptr);
  EXPECT_EQ(c4.layer_thickness, 1.0);
  EXPECT_EQ(c4.diffuse_extinction, 0.719);
  s.PhotosynthesisFunctions = 3;
  s.StomatalModel = 1;
  s.CanopyStructure = 3;
  ModelConfiguration c3 = make_model_configuration(s);
  EXPECT_TRUE(c3.c3());
  EXPECT_EQ(c3.photosynthesis_variant, PhotosynthesisVariant::kCollatz1991);
  EXPECT_EQ(c3.biochemistry, &biochemistry_C1991);
  EXPECT_EQ(c3.stomatal_model, StomatalModel::kLeuning);
  EXPECT_EQ(c3.canopy_structure, Canopy::kSunShadeLayers);
  EXPECT_TRUE(c3.layered());
}

TEST(CanopyRunsTest, ParameterVectors) {
  struct Case {
    int stomatal_model;
    std::vector<double> p;
    double D0;
  } cases[] = {
      {0, {80.0, 2.0, 0.6, 9.0, 0.01}, MISSING_VALUE},
      {1, {80.0, 2.0, 0.6, 9.0, 0.01}, MISSING_VALUE},
      {0, {80.0, 2.0, 0.6, 9.0, 0.01, 7.0}, MISSING_VALUE},
      {1, {80.0, 2.0, 0.6, 9.0, 0.01, 7.0}, 7.0},
      {1, {80.0, 2.0, 0.6, 9.0, 0.01, 7.0, 1.0}, MISSING_VALUE},
  };
  for (const Case& c : cases) {
    const ModelConfiguration config = configuration(0, c.stomatal_model);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.assign_parameters(c.p);
    EXPECT_EQ(model.parameters.D0, c.D0) << c.stomatal_model << " " << c.p.size();
    EXPECT_EQ(model.parameters.Vcmax25, 80.0);
    EXPECT_EQ(model.parameters.Jmax25, 160.0);
    EXPECT_EQ(model.parameters.Omega, 0.6);
    EXPECT_EQ(model.parameters.m, 9.0);
    EXPECT_EQ(model.parameters.b, 0.01);
  }
}

TEST(CanopyRunsTest, AcceptanceBounds) {
  struct Case {
    double A, Rd, Ci, Ca;
    bool accepted;
  } cases[] = {
      {-1.0, 1.0, 300.0, 400.0, false},  {-0.999, 1.0, 300.0, 400.0, true},
      {-1.0, -1.0, 300.0, 400.0, false}, {5.0, 1.0, 600.0, 400.0, false},
      {5.0, 1.0, 599.999, 400.0, true},  {0.0, 0.0, 300.0, 400.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canopy_result_accepted(c.A, c.Rd, c.Ci, c.Ca), c.accepted)
        << c.A << " " << c.Rd << " " << c.Ci;
  }
}

TEST(CanopyRunsTest, PerDayRunFillsTheModelledColumns) {
  for (int structure : {0, 1, 2, 3}) {
    FluxDataSet f = two_days();
    run_per_day(f, {kParameters, kParameters}, configuration(structure));
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_GT(f.Photosynthesis[i], 0.0) << structure;
      EXPECT_GT(f.Ci[i], 0.0) << structure;
      EXPECT_GT(f.Transpiration[i], 0.0) << structure;
      for (double x : day_outputs(f, i)) EXPECT_TRUE(std::isfinite(x));
    }
    EXPECT_EQ(f.Ts[0], 25.0);  // only the energy-balance run rewrites Ts
  }
}

TEST(CanopyRunsTest, DaysWithoutParameters) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> days;
  } cases[] = {
      {"beyond the last vector", {kParameters}},
      {"four entries", {kParameters, {80.0, 2.0, 0.6, 9.0}}},
      {"missing Vcmax25", {kParameters, {MISSING_VALUE, 2.0, 0.6, 9.0, 0.01}}},
      {"missing ratio", {kParameters, {80.0, MISSING_VALUE, 0.6, 9.0, 0.01}}},
      {"missing b", {kParameters, {80.0, 2.0, 0.6, 9.0, MISSING_VALUE}}},
  };
  for (const Case& c : cases) {
    FluxDataSet f = two_days();
    run_per_day(f, c.days, configuration(1));
    EXPECT_FALSE(is_missing(f.Photosynthesis[kPerDay - 1])) << c.what;
    for (std::size_t i = kPerDay; i < f.size(); ++i) {
      EXPECT_TRUE(all_missing(day_outputs(f, i))) << c.what << " record " << i;
    }
  }
}

TEST(CanopyRunsTest, MissingSurfaceTemperatureAndFilling) {
  FluxDataSet at_air = two_days();
  at_air.Ts.assign(at_air.size(), 24.0);  // = Ta
  run_per_day(at_air, {kParameters, kParameters}, configuration());

  FluxDataSet gap = two_days();
  gap.Ts[2] = MISSING_VALUE;
  ModelConfiguration filled = configuration();
  filled.Filling = 1;
  run_per_day(gap, {kParameters, kParameters}, filled);
  EXPECT_EQ(gap.Photosynthesis[2], at_air.Photosynthesis[2]);
  EXPECT_NE(gap.Photosynthesis[1], at_air.Photosynthesis[1]);

  FluxDataSet skipped = two_days();
  skipped.Ts[2] = MISSING_VALUE;
  ModelConfiguration not_filled = configuration();
  not_filled.Filling = 0;
  run_per_day(skipped, {kParameters, kParameters}, not_filled);
  EXPECT_TRUE(all_missing(day_outputs(skipped, 2)));
  EXPECT_FALSE(is_missing(skipped.Photosynthesis[1]));
}

TEST(CanopyRunsTest, EnergyBalanceRunRewritesTs) {
  FluxDataSet f = two_days();
  f.Ca[3] = MISSING_VALUE;
  ModelConfiguration config = configuration(1);
  config.forward_mode = 2;
  run_per_day(f, {kParameters, kParameters}, config);
  EXPECT_NE(f.Ts[0], 25.0);
  EXPECT_GT(f.Ts[0], -50.0);
  EXPECT_LT(f.Ts[0], 60.0);
  EXPECT_EQ(f.Ts[3], MISSING_VALUE);
  EXPECT_GT(f.Photosynthesis[0], 0.0);
}

TEST(CanopyRunsTest, WholeRecordCandidateChoice) {
  struct Case {
    std::vector<double> values;
    std::size_t expected;
  } cases[] = {
      {{NO_RESULT_VALUE, NO_RESULT_VALUE, 1e6}, 0},
      {{3.0, 2.0, NO_RESULT_VALUE}, 1},
      {{NO_RESULT_VALUE, 5.0, 4.0}, 2},
  };
  const std::vector<std::vector<double>> candidates = {
      {60.0, 2.0, 0.6, 9.0, 0.01}, {80.0, 2.0, 0.6, 9.0, 0.01}, {100.0, 2.0, 0.6, 9.0, 0.01}};
  for (const Case& c : cases) {
    FluxDataSet f = two_days();
    const auto rmse = run_whole_record(f, candidates, c.values, configuration());
    FluxDataSet single = two_days();
    const auto expected =
        run_whole_record(single, {candidates[c.expected]}, {0.0}, configuration());
    EXPECT_EQ(rmse, expected) << c.expected;
    EXPECT_EQ(f.period_3, single.period_3);
  }
}

TEST(CanopyRunsTest, WholeRecordErrors) {
  FluxDataSet f = two_days();
  f.GPP[0] = MISSING_VALUE;
  f.Pa[1] = MISSING_VALUE;  // not evaluated
  const auto [rmse_gpp, rmse_le] = run_whole_record(f, {kParameters}, {1.0}, configuration());
  EXPECT_EQ(f.period_5[1], MISSING_VALUE);
  // All evaluated records are equal, so the RMSE is the error of one.
  EXPECT_NEAR(rmse_gpp, std::fabs(f.period_5[2] - 18.0), 1e-12);
  const double lambda = air::latent_heat(24.0);
  EXPECT_NEAR(rmse_le, std::fabs(f.period_6[2] - lambda * 80.0 / 1e6), 1e-9);

  FluxDataSet empty = two_days();
  empty.Ca.assign(empty.size(), MISSING_VALUE);
  const auto none = run_whole_record(empty, {kParameters}, {1.0}, configuration());
  EXPECT_EQ(none.first, MISSING_VALUE);
  EXPECT_EQ(none.second, MISSING_VALUE);
}

TEST(CanopyRunsTest, ModelInputSeries) {
  FluxDataSet f = two_days();
  f.LAI[1] = MISSING_VALUE;
  ModelConfiguration config = configuration();
  config.Kn = 0.0;
  ModelInput in;
  gather_model_input(in, f, 0, 3, config);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in.F_L[0], 2.5);  // Kn = 0: LAI itself
  EXPECT_EQ(in.ga[0], 0.04);  // ga_h with UseKB_inverse
  config.Kn = 0.3;
  config.UseKB_inverse = 0;
  gather_model_input(in, f, 1, 2, config);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in.ga[0], 0.05);
  EXPECT_FALSE(is_missing(in.F_L[0]));  // no missing-value test on LAI
  EXPECT_TRUE(std::isfinite(in.F_L[0]));
  EXPECT_EQ(&in.series(11), &in.F_L);
  EXPECT_EQ(&in.series(24), &in.rho_cd);
}

TEST(CanopyRunsTest, AssimilationObjectiveModelMatchesThePerDayRun) {
  for (int structure : {0, 1, 2, 3}) {
    FluxDataSet f = two_days();
    f.D0[1] = MISSING_VALUE;
    f.Weight_shade[2] = 0.0;
    const ModelConfiguration config = configuration(structure);
    ModelInput in;
    gather_model_input(in, f, 0, f.size(), config);
    ModelOutput out;
    assimilation_objective_model(kParameters, in, out, config);
    ASSERT_EQ(out.assimilation.size(), f.size());
    run_per_day(f, {kParameters, kParameters}, config);
    EXPECT_EQ(out.assimilation[0], f.Photosynthesis[0]) << structure;
    EXPECT_NEAR(out.transpiration[0] * air::latent_heat(24.0) / 1e6, f.Transpiration[0], 1e-9);
    EXPECT_EQ(out.assimilation[1], MISSING_VALUE);
    EXPECT_EQ(out.transpiration[1], MISSING_VALUE);
    EXPECT_EQ(is_missing(out.assimilation[2]), structure >= 1) << structure;
  }
}

TEST(CanopyRunsTest, StomatalObjectiveModel) {
  FluxDataSet f = two_days();
  f.GPP[1] = MISSING_VALUE;
  f.GPP[2] = 600.0;  // beyond what the boundary layer can supply: Ci < 0
  const ModelConfiguration config = configuration();
  ModelInput in;
  gather_model_input(in, f, 0, f.size(), config);
  ModelOutput out;
  stomatal_objective_model(kParameters, in, out, config);
  for (double a : out.assimilation) EXPECT_EQ(a, MISSING_VALUE);
  EXPECT_EQ(out.transpiration[1], MISSING_VALUE);
  EXPECT_EQ(out.transpiration[2], kRejectedTranspiration);
  CanopyModel leaf(MISSING_VALUE, config);
  leaf.parameters.assign_parameters(kParameters);
  LeafEnvironment env{390.0, 1100.0, 24.0, 25.0, 10.0, 20.0, 1000.0, 0.01, 0.04, 20.0, in.F_L[0]};
  solve_leaf_given_assimilation(leaf, env, 18.0);
  EXPECT_EQ(out.transpiration[0], leaf.results.transpiration);
}

// The structures that sum leaves compute the canopy's stomatal state from the
// canopy assimilation with the unscaled m and b, as the stomatal objective
// model does from the observed GPP: fed the modelled A, it gives back the
// modelled transpiration. The big leaf's stomata see the net rate of its
// fixed point while its A is the gross rate at the final Ci, so there the
// observed-GPP model gives more transpiration (the gap is Rd).
TEST(CanopyRunsTest, StomatalObjectiveModelOnTheCoupledModelsAssimilation) {
  struct Case {
    int structure;
    int stomatal_model;
    bool reproduces;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, true},
                        {2, 0, true},  {3, 0, true}, {3, 1, true}};
  std::vector<double> parameters = kParameters;
  parameters.push_back(15.0);  // D0 (hPa), read by the Leuning form
  for (const Case& c : cases) {
    const FluxDataSet f = two_days();
    const ModelConfiguration config = configuration(c.structure, c.stomatal_model);
    ModelInput in;
    gather_model_input(in, f, 0, f.size(), config);
    ModelOutput coupled;
    assimilation_objective_model(parameters, in, coupled, config);
    in.GPP = coupled.assimilation;
    ModelOutput stomatal;
    stomatal_objective_model(parameters, in, stomatal, config);
    const double modelled = coupled.transpiration[0];
    ASSERT_GT(modelled, 0.0) << c.structure;
    if (c.reproduces) {
      EXPECT_NEAR(stomatal.transpiration[0], modelled, 1e-12 * modelled) << c.structure;
    } else {
      EXPECT_GT(stomatal.transpiration[0], modelled * (1.0 + 1e-3)) << c.structure;
    }
  }
}

}  // namespace
}  // namespace fluxcanopy
