#include "optim/inversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/missing_value.h"
#include "support/flux_records.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

std::string write_file(const std::string& name, const std::string& text) {
  const std::filesystem::path dir =
      std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "test_files" / "inversion";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Five fitted parameters (Vcmax25, ratio, Omega, m, b), RMSE objective.
std::string control(int maxn, const std::string& kinds = "0  0  0  1  0") {
  return "maxn kstop pcento ngs nopt ideflt\n" + std::to_string(maxn) +
         "  5  0.000001  2  5  0\n"
         "npg nps nspl mings iniflg iprint\n"
         "11  6  11  2  0  0\n"
         "initial lower upper\n"
         "50  10  100\n"
         "2  1  3\n"
         "0.5  0.3  0.9\n"
         "5  1  10\n"
         "0.02  0.0  0.1\n"
         "unused unused unused objective synthetic\n" +
         kinds +
         "\n"
         "parameter line\n"
         "60 1.8 0.55 7 0.04\n"
         "index line\n"
         "1 2 3 4 5\n";
}

TEST(InversionObjective, KindsOfObjective) {
  struct Case {
    const char* name;
    int kind;
    int series;
    std::vector<double> gpp_obs, gpp_mod, ec_obs, ec_mod;
    double expected;
  } cases[] = {
      {"sum of squares skips missing",
       0,
       0,
       {1, 2, M, 4},
       {2, 2, 3, M},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       1.0},
      {"sum of squares of nothing", 0, 1, {1}, {1}, {M, M}, {1, 1}, 0.0},
      {"rmse of one value is no result", 1, 0, {1, M}, {3, 3}, {0, 0}, {0, 0}, NO_RESULT_VALUE},
      {"rmse", 1, 1, {0, 0}, {0, 0}, {1, 3}, {2, 5}, std::sqrt((1.0 + 4.0) / 2.0)},
      {"normalised errors over both series",
       2,
       0,
       {2, 4, 9},
       {1, 4, M},
       {10, 30, 5},
       {12, 30, 5},
       std::sqrt(1.0 / 2.0) / 3.0 + std::sqrt(4.0 / 2.0) / 20.0},
      {"zero mean observation", 2, 0, {1, -1}, {0, 0}, {1, 1}, {1, 1}, NO_RESULT_VALUE},
      {"one usable half-hour", 2, 0, {1, M}, {1, 1}, {1, 1}, {1, 1}, NO_RESULT_VALUE},
  };
  for (const Case& c : cases) {
    SceUaOptimizer opt;
    opt.objective_kind = c.kind;
    opt.observed_series = c.series;
    opt.a = {0, 0};
    InversionData data;
    data.index_list = {1};
    data.observations[0] = c.gpp_obs;
    data.observations[1] = c.ec_obs;
    const CanopyModelCallback model = [&](const std::vector<double>&, const ModelInput&,
                                          ModelOutput& out) {
      out.assimilation = c.gpp_mod;
      out.transpiration = c.ec_mod;
    };
    const double x[1] = {0.0};
    EXPECT_DOUBLE_EQ(functn(opt, data, model, x), c.expected) << c.name;
  }
}

TEST(InversionObjective, PlacesFittedValuesAtTheirIndices) {
  SceUaOptimizer opt;
  opt.objective_kind = 0;
  opt.a = {10, 20, 30};
  InversionData data;
  data.parameter_line = {1, 2, 3, 4, 5};
  data.index_list = {3, 1, 5};
  std::vector<double> seen;
  const CanopyModelCallback model = [&](const std::vector<double>& p, const ModelInput&,
                                        ModelOutput& out) {
    seen = p;
    EXPECT_EQ(out.assimilation.size(), 2u);  // as long as the observations
  };
  const double x[3] = {-1, -2, -3};
  data.observations[0] = {};
  EXPECT_EQ(functn(opt, data, model, x), -9999.0);  // no observation: no model run
  EXPECT_TRUE(seen.empty());
  data.observations[0] = {0, 0};
  data.observations[1] = {0, 0};
  functn(opt, data, model, x);
  // a = (10, 20, 30) with x at 3, 1 and 5; entry 4 from the parameter line.
  EXPECT_EQ(seen, (std::vector<double>{-2, 20, -1, 4, -3}));
}

TEST(InversionStages, BestSearchAndSpread) {
  EXPECT_EQ(best_search({5.0, 2.0, 2.0}, 0), 1);
  EXPECT_EQ(best_search({NO_RESULT_VALUE, NO_RESULT_VALUE}, 1), 1);
  EXPECT_EQ(best_search({std::nan(""), 3.0}, 0), 1);
  EXPECT_EQ(run_spread({{50.0}}, 0), 0.01);
  EXPECT_DOUBLE_EQ(run_spread({{50.0}, {70.0}}, 0), 10.0);
  // Three equal values: the variance rounds to exactly 0 (0.55) or below 0
  // (0.1, 2.1), whose root is undefined and so missing.
  EXPECT_EQ(run_spread({{0.55}, {0.55}, {0.55}}, 0), 0.0);
  EXPECT_EQ(run_spread({{0.1}, {0.1}, {0.1}}, 0), MISSING_VALUE);
  EXPECT_EQ(run_spread({{2.1}, {2.1}, {2.1}}, 0), MISSING_VALUE);
}

TEST(InversionMask, BlanksDaysWithoutResult) {
  WindowParameters w;
  for (double f : {1.5, NO_RESULT_VALUE, std::nan("")}) {
    w.prm.push_back(std::vector<double>(6, 1.0));
    w.std_dev.push_back(std::vector<double>(6, 0.5));
    w.fit.push_back({f, 2.0, 0, 0, 0, 0});
  }
  mask_empty_days(w);
  EXPECT_EQ(w.prm[0], std::vector<double>(6, 1.0));
  for (int d : {1, 2}) {
    EXPECT_EQ(w.prm[static_cast<std::size_t>(d)], std::vector<double>(6, M));
    EXPECT_EQ(w.std_dev[static_cast<std::size_t>(d)], std::vector<double>(6, M));
    EXPECT_EQ(w.fit[static_cast<std::size_t>(d)][1], 2.0);  // fit values stay
  }
}

// Linear stand-ins for the canopy models: transpiration m * APAR / 100 + b
// * 100, assimilation Vcmax25 * APAR / 1000 + ratio * Ta.
ObjectiveModels linear_models(std::vector<std::size_t>* window_sizes = nullptr) {
  ObjectiveModels models;
  models.transpiration = [window_sizes](const std::vector<double>& p, const ModelInput& in,
                                        ModelOutput& out) {
    if (window_sizes && (window_sizes->empty() || window_sizes->back() != in.size())) {
      window_sizes->push_back(in.size());
    }
    out.assimilation.assign(in.size(), M);
    out.transpiration.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      out.transpiration[i] = p[3] * in.APAR[i] / 100.0 + p[4] * 100.0;
    }
  };
  models.photosynthesis = [](const std::vector<double>& p, const ModelInput& in, ModelOutput& out) {
    out.assimilation.resize(in.size());
    out.transpiration.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      out.assimilation[i] = p[0] * in.APAR[i] / 1000.0 + p[1] * in.Ta[i];
      out.transpiration[i] = p[3] * in.APAR[i] / 100.0 + p[4] * 100.0;
    }
  };
  return models;
}

// n records; record i carries the values of record `first` + i of the series.
FluxDataSet small_record(std::size_t n, std::size_t first = 0) {
  FluxDataSet flux;
  flux.flag.assign(n, 0);
  flux.Date.assign(n, "d");
  testing::fill_model_columns(flux, n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    flux.APAR[i] = 100.0 + 150.0 * static_cast<double>((first + i) % 7);
    flux.Ta[i] = 5.0 + static_cast<double>((first + i) % 5);
  }
  return flux;
}

TEST(WindowedInversion, WindowsCarryAndRecoverParameters) {
  RunSettings settings;
  settings.RunPerDay = 4;
  settings.WindowSize_optimization = 3;  // the day and one on either side
  settings.RandomSeed = 42;
  settings.SCE_UA = write_file("windowed.dat", control(1500));
  const ModelConfiguration config;
  FluxDataSet flux = small_record(13);  // three days and a partial one
  const std::vector<double> truth = {70.0, 1.5, 0.55, 4.0, 0.03};
  ObjectiveModels models = linear_models();
  ModelInput all;
  gather_model_input(all, flux, 0, flux.size(), config);
  ModelOutput out;
  models.photosynthesis(truth, all, out);
  flux.GPP = out.assimilation;
  flux.Ec = out.transpiration;

  std::vector<std::size_t> windows;
  ObjectiveModels recording = linear_models(&windows);
  SceUaOptimizer opt;
  InversionData data;
  WindowParameters result;
  ::testing::internal::CaptureStdout();
  const bool usable =
      run_windowed_inversion(opt, data, flux, result, 2, settings, config, recording);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(usable);
  EXPECT_EQ(windows, (std::vector<std::size_t>{8, 12, 9, 5}));
  ASSERT_EQ(result.prm.size(), 4u);
  for (std::size_t d = 0; d < 4; ++d) {
    EXPECT_NEAR(result.prm[d][3], truth[3], 1e-2) << d;
    EXPECT_NEAR(result.prm[d][4], truth[4], 1e-3) << d;
    EXPECT_NEAR(result.prm[d][0], truth[0], 1.0) << d;
    EXPECT_NEAR(result.prm[d][1], truth[1], 2e-2) << d;
    EXPECT_EQ(result.prm[d][5], M);  // Ball-Berry: no D0
    EXPECT_EQ(result.std_dev[d][5], M);
    EXPECT_LT(result.fit[d][0], 0.05);
    EXPECT_LT(result.fit[d][1], 0.05);
  }
  EXPECT_EQ(opt.seeds, (std::vector<std::uint32_t>{43, 44}));
  // The photosynthesis stage ends with Omega bounded around the setting.
  EXPECT_DOUBLE_EQ(opt.bl[2], settings.Omega - 0.01);
  EXPECT_EQ(opt.observed_series, 0);
}

// IndependentWindows 1: a day's fit depends on nothing fitted before it, so
// the days may run on any number of threads with the same results and the
// same progress lines in the same order.
TEST(WindowedInversion, IndependentWindowsAreTheSameOnAnyNumberOfThreads) {
  RunSettings settings;
  settings.RunPerDay = 4;
  settings.WindowSize_optimization = 3;
  settings.RandomSeed = 42;
  settings.IndependentWindows = 1;
  settings.SCE_UA = write_file("independent.dat", control(400));
  const ModelConfiguration config;
  // Observations of the linear models with known parameters.
  const auto observed = [&](std::size_t n, std::size_t first) {
    FluxDataSet flux = small_record(n, first);
    ModelInput all;
    gather_model_input(all, flux, 0, flux.size(), config);
    ModelOutput out;
    linear_models().photosynthesis({70.0, 1.5, 0.55, 4.0, 0.03}, all, out);
    flux.GPP = out.assimilation;
    flux.Ec = out.transpiration;
    return flux;
  };
  const FluxDataSet flux = observed(23, 0);  // five days and a partial one

  struct Run {
    WindowParameters result;
    std::string printed;
    std::vector<double> a;
  };
  const auto run = [&](ThreadPool* pool, const ObjectiveModels& models) {
    Run r;
    SceUaOptimizer opt;
    InversionData data;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(
        run_windowed_inversion(opt, data, flux, r.result, 2, settings, config, models, {}, pool));
    r.printed = ::testing::internal::GetCapturedStdout();
    r.a = opt.a;
    return r;
  };
  const Run serial = run(nullptr, linear_models());
  ASSERT_EQ(serial.result.prm.size(), 6u);
  EXPECT_NE(serial.printed.find("ENTER THE SCEUA SUBROUTINE"), std::string::npos);
  for (int threads : {1, 2, 3}) {
    ThreadPool pool(threads);
    const Run parallel = run(&pool, linear_models());
    EXPECT_EQ(parallel.result.prm, serial.result.prm) << threads;
    EXPECT_EQ(parallel.result.std_dev, serial.result.std_dev) << threads;
    EXPECT_EQ(parallel.result.fit, serial.result.fit) << threads;
    EXPECT_EQ(parallel.printed, serial.printed) << threads;
    EXPECT_EQ(parallel.a, serial.a) << threads;
  }

  // The last day alone, fitted after nothing, gives the same result as in
  // the whole run: its window holds records 16..22 in both.
  const FluxDataSet tail = observed(7, 16);
  WindowParameters alone;
  SceUaOptimizer opt;
  InversionData data;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run_windowed_inversion(opt, data, tail, alone, 2, settings, config, linear_models()));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(alone.prm[1], serial.result.prm[5]);
  EXPECT_EQ(alone.fit[1], serial.result.fit[5]);
}

TEST(WindowedInversion, EqualFirstStageValuesHoldTheParameter) {
  // m fixed at 2.1 by the file: three equal first-stage values leave a
  // variance rounded below zero, so the spread is missing and the second
  // stage holds m at its first-stage value.
  std::string text = control(300);
  const std::string free_m = "5  1  10\n";
  text.replace(text.find(free_m), free_m.size(), "2.1  2.1  2.1\n");
  RunSettings settings;
  settings.RunPerDay = 4;
  settings.WindowSize_optimization = 1;
  settings.RandomSeed = 3;
  settings.SCE_UA = write_file("fixed_m.dat", text);
  FluxDataSet flux = small_record(4);
  SceUaOptimizer opt;
  InversionData data;
  WindowParameters result;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run_windowed_inversion(opt, data, flux, result, 3, settings, ModelConfiguration(),
                                     linear_models()));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(result.prm.size(), 1u);
  EXPECT_EQ(result.prm[0][3], 2.1);
  EXPECT_EQ(result.std_dev[0][3], M);
  EXPECT_EQ(opt.bl[3], 2.1);
  EXPECT_EQ(opt.bu[3], 2.1);
}

TEST(WindowedInversion, UnusableControlFileSkipsTheInversion) {
  RunSettings settings;
  settings.RandomSeed = 1;
  FluxDataSet flux = small_record(48);
  SceUaOptimizer opt;
  InversionData data;
  WindowParameters result;
  struct Case {
    std::string path;
    std::string output;
  } cases[] = {
      {"/nonexistent/scein.dat",
       "ENTER THE SCEIN SUBROUTINE --- \nInput file could not opened.\nerror in "
       "sce_setting_input.\n"},
      {write_file("rejected.dat", "x\n100  5  0.01  0  5  0\n"),
       "ENTER THE SCEIN SUBROUTINE --- \nerror in sce_setting_input.\n"},
  };
  for (const Case& c : cases) {
    settings.SCE_UA = c.path;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(run_windowed_inversion(opt, data, flux, result, 1, settings, ModelConfiguration(),
                                        linear_models()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, c.output.size()), c.output);
    EXPECT_TRUE(result.prm.empty());
  }
  // K < 1: nothing happens, nothing is printed.
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(run_windowed_inversion(opt, data, flux, result, 0, settings, ModelConfiguration(),
                                     linear_models()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(WholePeriodInversion, SyntheticObservationsAreRecovered) {
  RunSettings settings;
  settings.RunPerDay = 4;
  settings.RandomSeed = 7;
  // The synthetic flag replaces the observations by the model run with the
  // parameter line (60, 1.8, 0.55, 7, 0.04).
  settings.SCE_UA = write_file("synthetic.dat", control(2000, "0  0  0  1  1"));
  FluxDataSet flux = small_record(16);
  SceUaOptimizer opt;
  InversionData data;
  WholePeriodRuns runs;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run_whole_period_inversion(opt, data, flux, runs, 2, settings, ModelConfiguration(),
                                         linear_models()));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(runs.points.size(), 2u);
  for (const std::vector<double>& p : runs.points) {
    EXPECT_NEAR(p[0], 60.0, 1.0);
    EXPECT_NEAR(p[1], 1.8, 2e-2);
    EXPECT_NEAR(p[2], 0.55, 0.001 + 1e-12);  // Omega within +-0.001 of the setting
  }
  EXPECT_TRUE(data.model_inputs.size() == 0 && data.observations[0].empty());

  // Unreadable control file: two empty points with values 0.
  settings.SCE_UA = "/nonexistent/scein.dat";
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(run_whole_period_inversion(opt, data, flux, runs, 3, settings, ModelConfiguration(),
                                          linear_models()));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs.points, (std::vector<std::vector<double>>{{}, {}}));
  EXPECT_EQ(runs.values, (std::vector<double>{0.0, 0.0}));
}

}  // namespace
}  // namespace fluxcanopy
