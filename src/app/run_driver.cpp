#include "app/run_driver.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/data_preparation.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "io/conductance_table.h"
#include "io/data_sets.h"
#include "io/fit_statistics.h"
#include "io/flux_data_reader.h"
#include "io/forward_parameters.h"
#include "io/half_hourly_tables.h"
#include "io/parameter_tables.h"
#include "micromet/effective_big_leaf.h"
#include "optim/daily_leaf_parameters.h"
#include "optim/inversion.h"
#include "optim/inversion_data.h"
#include "optim/period_summary.h"
#include "optim/sceua.h"
#include "physiology/canopy_runs.h"
#include "physiology/model_configuration.h"

namespace fluxcanopy {

namespace {

// Bounds of the agreement statistics: GPP (umol m-2 s-1) and LE (W m-2).
constexpr double kGppLower = 0.0;
constexpr double kGppUpper = 100.0;
constexpr double kLeLower = 0.0;
constexpr double kLeUpper = 900.0;

// Share of the light-saturated GPP that defines the light threshold of the
// effective big-leaf parameters (--).
constexpr double kLightSaturationFraction = 0.7;

// Creates the output directory (with its parents) when it does not exist.
bool ensure_output_directory(const std::string& out_dir) {
  std::error_code error;
  const std::filesystem::path path(out_dir);
  if (std::filesystem::is_directory(path, error)) return true;
  if (std::filesystem::exists(path, error)) {
    std::printf("Output directory %s is not a directory.\n", out_dir.c_str());
    return false;
  }
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error)) {
    std::printf("Output directory %s could not be created.\n", out_dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  RunSettings settings;
  if (argc == 2 && !read_settings(argv[1], settings)) {
    std::printf("Input setting by argv was not opened.\n");
    return 1;
  }
  if (const std::string problem = validate_settings(settings); !problem.empty()) {
    std::printf("%s\n", problem.c_str());
    return 1;
  }
  const OutputNames names = build_output_names(settings);
  if (!ensure_output_directory(settings.out_dir)) return 1;

  FluxDataSet flux;
  DailyDataSet daily;
  SceUaOptimizer optimizer(MISSING_VALUE);
  InversionData inversion_data;
  if (!read_flux_data(settings.met, flux)) {
    std::printf("error in sce_data_input.\n");
    return 1;
  }
  const bool inversion_mode = settings.ForwarmdMode == 0;
  bool all_written = true;

  flux.size_derived_columns();
  prepare_data(flux, daily, settings);
  if (inversion_mode) {
    run_daily_diagnostics(flux, daily, settings);
    all_written &= write_conductance_table(names.daily_conductance, daily);
  }
  // One set of threads for the run: the per-day light thresholds, the
  // windows when they are independent, the whole-period evaluations.
  ThreadPool pool(settings.Threads);
  effective_parameters_step(flux, settings, kLightSaturationFraction, settings.UseKB_inverse,
                            &pool);

  // The physiology's configuration (C3 flag included) is copied once from
  // the settings; both modes use the same block.
  const ModelConfiguration config = make_model_configuration(settings);
  if (inversion_mode) {
    WindowParameters windows;
    all_written &= run_windowed_inversion(optimizer, inversion_data, flux, windows,
                                          settings.SceUaItteration_each, settings, config, &pool);
    mask_empty_days(windows);
    run_per_day(flux, windows.prm, config);
    derive_daily_leaf_parameters(flux, daily, windows, settings);

    WholePeriodRuns whole_period;
    all_written &=
        run_whole_period_inversion(optimizer, inversion_data, flux, whole_period,
                                   settings.SceUaItteration_all, settings, config, &pool);
    const auto [rmse_gpp, rmse_le] =
        run_whole_record(flux, whole_period.points, whole_period.values, config);
    std::vector<double> X;
    std::vector<double> Y;
    summarize_whole_period(whole_period, X, Y);

    all_written &= write_physiological_table(names.physiological, flux, settings.CanopyStructure);
    all_written &=
        write_parameter_table(names.daily_parameters, windows, X, Y, rmse_gpp, rmse_le, settings);
    all_written &= write_leaf_table(names.daily_leaf_parameters, daily);
  } else {
    DayParameters day_parameters;
    if (!read_forward_parameters(settings.forward_prm, day_parameters)) return 1;
    run_per_day(flux, day_parameters, config);
    all_written &= write_physiological_table(names.physiological, flux, settings.CanopyStructure);
  }

  all_written &= write_physical_table(names.physical, flux);
  const FitStatistics gpp =
      compute_fit_statistics(flux.GPP, flux.Photosynthesis, flux.Ci, kGppUpper, kGppLower);
  const FitStatistics le =
      compute_fit_statistics(flux.LEc, flux.Traspiration, flux.Ci, kLeUpper, kLeLower);
  all_written &= write_statistics(names.statistics, gpp, le);
  return all_written ? 0 : 1;
}

}  // namespace fluxcanopy
