// Twin experiments: observations made by the canopy models from known
// parameters are inverted, and the fitted parameters must come back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "optim/inversion.h"
#include "physiology/canopy_runs.h"
#include "support/flux_records.h"

namespace fluxcanopy {
namespace {

const std::vector<double> kTruth = {60.0, 1.8, 0.55, 8.0, 0.02};  // Vcmax25, ratio, Omega, m, b

std::string write_control(const std::string& name, const std::string& synthetic) {
  const std::filesystem::path dir =
      std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "test_files" / "twin";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path) << "maxn kstop pcento ngs nopt ideflt\n"
                         "600  3  0.0001  2  5  0\n"
                         "defaults\n"
                         "0  0  0  0  0  0\n"
                         "initial lower upper\n"
                         "40  20  120\n"
                         "1.8  1.79  1.81\n"
                         "0.55  0.5  0.6\n"
                         "5  2  15\n"
                         "0.01  0.001  0.05\n"
                         "unused unused unused objective synthetic\n"
                         "0  0  0  1  " +
                             synthetic +
                             "\n"
                             "parameter line\n"
                             "60 1.8 0.55 8 0.02\n"
                             "index line\n"
                             "1 2 3 4 5\n";
  return path;
}

// Two sunny half-days of a big-leaf canopy, eight records a day.
FluxDataSet daylight_record(const RunSettings& settings) {
  const std::size_t n = 16;
  FluxDataSet flux;
  flux.flag.assign(n, 0);
  flux.Date.assign(n, "2020-07-01");
  flux.size_derived_columns();
  testing::fill_model_columns(flux, n, 0.5);
  for (std::size_t i = 0; i < n; ++i) {
    const double hour = static_cast<double>(i % static_cast<std::size_t>(settings.RunPerDay));
    flux.Ca[i] = 390.0;
    flux.APAR[i] = 300.0 + 180.0 * hour;  // umol m-2 s-1
    flux.Ta[i] = 14.0 + 1.5 * hour;       // degree C
    flux.Ts[i] = flux.Ta[i] + 1.0;        // degree C
    flux.Pa[i] = 1000.0;                  // hPa
    flux.q[i] = 7.0;                      // g kg-1
    flux.qsat_Ts[i] = air::saturation_humidity(flux.Ts[i], flux.Pa[i]);
    flux.D0[i] = (flux.qsat_Ts[i] - flux.q[i]) * flux.Pa[i] / 622.0;  // hPa
    flux.gc[i] = 0.006;                                               // m s-1
    flux.ga[i] = flux.ga_h[i] = 0.05;                                 // m s-1
    flux.T_growth[i] = 18.0;                                          // degree C
    flux.LAI[i] = 3.0;                                                // m2 m-2
    flux.Photosynthesis[i] = 1.0;
  }
  // Observations: the coupled model with the known parameters.
  const ModelConfiguration config = make_model_configuration(settings);
  ModelInput input;
  gather_model_input(input, flux, 0, n, config);
  ModelOutput out;
  assimilation_objective_model(kTruth, input, out, config);
  flux.GPP = out.assimilation;
  flux.Ec = out.transpiration;
  return flux;
}

RunSettings twin_settings() {
  RunSettings settings;
  settings.RunPerDay = 8;
  settings.WindowSize_optimization = 1;
  settings.CanopyStructure = 0;
  settings.StomatalModel = 0;
  settings.Kn = 0.5;
  settings.RandomSeed = 11;
  return settings;
}

TEST(TwinExperiment, PerDayInversionRecoversForwardRunParameters) {
  RunSettings settings = twin_settings();
  settings.SCE_UA = write_control("per_day.dat", "0");
  const FluxDataSet flux = daylight_record(settings);
  for (std::size_t i = 0; i < flux.size(); ++i) {
    ASSERT_FALSE(is_missing(flux.GPP[i])) << i;
    ASSERT_FALSE(is_missing(flux.Ec[i])) << i;
  }
  SceUaOptimizer opt;
  InversionData data;
  WindowParameters result;
  ::testing::internal::CaptureStdout();
  const bool usable = run_windowed_inversion(opt, data, flux, result, 1, settings,
                                             make_model_configuration(settings));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(usable);
  ASSERT_EQ(result.prm.size(), 2u);
  // The transpiration stage's leaf solver, driven by the observed GPP, does
  // not reproduce the coupled model's transpiration exactly, so m and b trade
  // off; the search must still do at least as well as the true parameters.
  const ModelConfiguration config = make_model_configuration(settings);
  SceUaOptimizer truth_opt;
  truth_opt.objective_kind = 1;
  truth_opt.observed_series = 1;
  truth_opt.a = kTruth;
  InversionData day;
  day.index_list = {1, 2, 3, 4, 5};
  gather_model_input(day.model_inputs, flux, 0, 8, config);
  day.observations[0].assign(flux.GPP.begin(), flux.GPP.begin() + 8);
  day.observations[1].assign(flux.Ec.begin(), flux.Ec.begin() + 8);
  const ObjectiveModels models = canopy_objective_models(config);
  const double truth_fit = functn(truth_opt, day, models.transpiration, kTruth);
  for (std::size_t d = 0; d < 2; ++d) {
    EXPECT_NEAR(result.prm[d][0], kTruth[0], 0.05 * kTruth[0]) << d;
    EXPECT_NEAR(result.prm[d][3], kTruth[3], 0.1 * kTruth[3]) << d;
    EXPECT_LE(result.fit[d][1], truth_fit + 1e-9) << d;
    EXPECT_LT(result.fit[d][0], 0.05) << d;  // GPP RMSE, umol m-2 s-1
    EXPECT_NEAR(result.prm[d][2], settings.Omega, 0.01 + 1e-12) << d;
  }
}

TEST(TwinExperiment, WholePeriodFitsSyntheticObservations) {
  RunSettings settings = twin_settings();
  settings.SCE_UA = write_control("whole.dat", "1");
  FluxDataSet flux = daylight_record(settings);
  // The flag makes the observations from the parameter line; the measured
  // series are disturbed to show they are not used.
  for (double& ec : flux.Ec) ec *= 3.0;
  SceUaOptimizer opt;
  InversionData data;
  WholePeriodRuns runs;
  ::testing::internal::CaptureStdout();
  const bool usable = run_whole_period_inversion(opt, data, flux, runs, 1, settings,
                                                 make_model_configuration(settings));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(usable);
  ASSERT_EQ(runs.points.size(), 1u);
  EXPECT_NEAR(runs.points[0][0], kTruth[0], 0.05 * kTruth[0]);
  EXPECT_NEAR(runs.points[0][3], kTruth[3], 0.05 * kTruth[3]);
  EXPECT_LT(runs.values[0], 0.05);
}

}  // namespace
}  // namespace fluxcanopy
