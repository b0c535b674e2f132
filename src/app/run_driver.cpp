#include "app/run_driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/command_line.h"
#include "app/data_preparation.h"
#include "app/output_names.h"
#include "app/run_report.h"
#include "app/settings.h"
#include "app/stage_reach.h"
#include "core/messages.h"
#include "core/plant_types.h"
#include "io/conductance_table.h"
#include "io/data_sets.h"
#include "io/diagnostics_table.h"
#include "io/fit_statistics.h"
#include "io/flux_data_reader.h"
#include "io/flux_input_check.h"
#include "io/forward_parameters.h"
#include "io/half_hourly_tables.h"
#include "io/output_file.h"
#include "io/parameter_tables.h"
#include "io/posterior_table.h"
#include "micromet/effective_big_leaf.h"
#include "micromet/quality_filters.h"
#include "micromet/solar_geometry_check.h"
#include "optim/control_file.h"
#include "optim/daily_leaf_parameters.h"
#include "optim/inversion.h"
#include "optim/inversion_data.h"
#include "optim/period_summary.h"
#include "optim/posterior.h"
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
    print_error("output directory", out_dir, "exists but is not a directory");
    return false;
  }
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error)) {
    std::printf("Output directory %s could not be created.\n", out_dir.c_str());
    print_error("cannot create output directory", out_dir, error.message());
    return false;
  }
  return true;
}

// With --check nothing is created: a path that exists and is no directory is
// the only problem that can be told beforehand.
bool output_directory_usable(const std::string& out_dir) {
  std::error_code error;
  const std::filesystem::path path(out_dir);
  if (!std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) {
    return true;
  }
  print_error("output directory", out_dir, "exists but is not a directory");
  return false;
}

// Checks of the control file that can be made before the run starts: it
// opens, it is usable, and it gives D0 when the Leuning form is chosen.
// `fatal` is set when the run must not start (Leuning without D0); an
// unreadable file only skips the inversions and is reported when they read it.
bool check_control_file(const RunSettings& settings, bool report_unusable, bool& fatal) {
  const ControlFileProbe probe = probe_control_file(settings.SCE_UA);
  fatal = false;
  if (!probe.opened) {
    if (report_unusable)
      print_error("cannot open control file", settings.SCE_UA, probe.open_failure);
    return false;
  }
  if (!probe.rejection.empty()) {
    if (report_unusable) print_error("control file rejected", settings.SCE_UA, probe.rejection);
    return false;
  }
  if (settings.StomatalModel == 1 && probe.parameter_count < 6) {
    print_error("control file", settings.SCE_UA,
                "StomatalModel 1 (Leuning) needs D0 as the sixth entry of the parameter line, "
                "which has " +
                    std::to_string(probe.parameter_count) +
                    " entries (add D0 in hPa, or use StomatalModel 0)");
    fatal = true;
    return false;
  }
  return true;
}

// Forward runs with the Leuning form read D0 from the sixth field of a day
// line; lines without it run with f_h = 0.
void warn_forward_without_d0(const RunSettings& settings, const DayParameters& days) {
  if (settings.StomatalModel != 1) return;
  long without = 0;
  for (const std::vector<double>& day : days)
    if (!day.empty() && day.size() < 6) ++without;
  if (without == 0) return;
  print_warning("forward parameter file", settings.forward_prm,
                std::to_string(without) +
                    " day lines have no sixth field (D0, hPa); StomatalModel 1 (Leuning) runs "
                    "those days with a humidity factor of 0");
}

// The site's leaf area index for the recommended control file: the 5th and
// 95th percentiles of its positive values (1 when it has none), a missing
// value counted as the MissingLAI stand-in (m2 m-2) the data preparation
// fills it with, so that the control file, written before that fill, and
// the report, made after it, see the same LAI.
LaiSpan lai_span(const FluxDataSet& flux, double missing_lai) {
  std::vector<double> values;
  for (double lai : flux.LAI) {
    const double value = is_missing(lai) && missing_lai >= 0.0 ? missing_lai : lai;
    if (!is_missing(value) && value > 0.0) values.push_back(value);
  }
  LaiSpan span;
  if (values.empty()) return span;
  std::sort(values.begin(), values.end());
  const auto at = [&values](double share) {
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
  };
  span.low = at(0.05);
  span.high = at(0.95);
  return span;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The whole-period inversion had something to fit when one of its searches
// ended on a value other than the no-result value.
bool whole_period_fitted(const WholePeriodRuns& runs) {
  for (double value : runs.values)
    if (value != NO_RESULT_VALUE && !std::isnan(value) && !runs.points.empty()) return true;
  return false;
}

// The posterior rows of the days and of the whole period.
struct PosteriorRows {
  std::vector<DayPosterior> days;
  DayPosterior annual;
};

// The whole-period inversion's values for the daily parameter table.
struct WholePeriodFit {
  std::vector<double> X;
  std::vector<double> Y;
  double rmse_gpp = 0.0;
  double rmse_le = 0.0;
  bool annual_fitted = false;
};

// One run of the command line's settings: its settings and inputs, the
// tables it writes and whether all of them were written.
class RunDriver {
 public:
  explicit RunDriver(const CommandLine& command) : command_(command), check_(command.check) {}

  int execute() {
    if (!load_settings() || !prepare_outputs() || !read_inputs() || !use_recommended_control())
      return 1;
    if (const std::optional<int> status = check_stages()) return *status;

    flux_.size_derived_columns();
    prepare_data(flux_, daily_, settings_);
    if (inversion_mode_) run_daily_diagnostics(flux_, daily_, settings_);
    // One set of threads for the run: the per-day light thresholds, the
    // windows when they are independent, the whole-period evaluations.
    ThreadPool pool(settings_.Threads);
    effective_parameters_step(flux_, settings_, kLightSaturationFraction, settings_.UseKB_inverse,
                              &pool);

    // The physiology's configuration (C3 flag included) is copied once from
    // the settings; both modes use the same block.
    const ModelConfiguration config = make_model_configuration(settings_);
    if (inversion_mode_) {
      if (!run_inversion(config, pool)) return 1;
    } else {
      run_forward(config);
    }
    return finish();
  }

 private:
  // Reads the settings file (when one is given) and checks its values.
  bool load_settings() {
    settings_source_ =
        command_.settings_path ? *command_.settings_path : std::string("built-in defaults");
    if (command_.settings_path) {
      const SettingsStatus status = read_settings(*command_.settings_path, settings_);
      if (status == SettingsStatus::kNotOpened) {
        std::printf("Input setting by argv was not opened.\n");
        return false;
      }
      if (status == SettingsStatus::kRejected) return false;
    }
    if (const std::string problem = validate_settings(settings_); !problem.empty()) {
      std::printf("%s\n", problem.c_str());
      print_error("invalid setting", settings_source_, problem);
      return false;
    }
    if (const std::vector<std::string> problems = site_problems(settings_); !problems.empty()) {
      for (const std::string& problem : problems)
        print_error("invalid setting", settings_source_, problem);
      return false;
    }
    for (const std::string& doubt : site_doubts(settings_))
      print_warning("UtcOffset", settings_source_, doubt);
    return true;
  }

  // The control file's checks, the output names and the output directory.
  bool prepare_outputs() {
    inversion_mode_ = settings_.ForwardMode == 0;
    // The recommended control file is made once the flux data give the LAI.
    if (inversion_mode_ && !settings_.RecommendedControl) {
      bool fatal = false;
      control_usable_ = check_control_file(settings_, check_, fatal);
      if (fatal) return false;
    }
    names_ = build_output_names(settings_);
    return check_ ? output_directory_usable(settings_.out_dir)
                  : ensure_output_directory(settings_.out_dir);
  }

  // The flux records with their checks, and the forward run's parameters.
  bool read_inputs() {
    FluxReadInfo read_info;
    if (!read_flux_data(settings_.met, flux_, read_info)) {
      std::printf("error in sce_data_input.\n");
      return false;
    }
    const FluxInputReport report = summarize_flux_input(flux_, settings_.RunPerDay);
    print_note(input_summary_line(report, settings_.met));
    if (check_) print_input_report(stdout, report, settings_.met);
    if (!check_flux_input(settings_.met, flux_, read_info, report, settings_) ||
        !check_stamps_against_sun(settings_.met, flux_, settings_)) {
      std::printf("error in sce_data_input.\n");
      return false;
    }
    if (!inversion_mode_) {
      if (!read_forward_parameters(settings_.forward_prm, day_parameters_, forward_days_))
        return false;
      warn_forward_without_d0(settings_, day_parameters_);
    }
    warn_posterior_without_fit();
    return true;
  }

  // The plausible ranges the report compares the fitted values with.
  Plausibility plausibility() const {
    Plausibility p;
    p.type = find_plant_type(settings_.PlantType);
    p.canopy_structure = settings_.CanopyStructure;
    p.kn_setting = settings_.Kn;
    p.lai = lai_span(flux_, settings_.MissingLAI);
    return p;
  }

  // With PlantType and no SCE-UA line, the plant type's recommended control
  // file (its Vcmax25 bounds scaled to the canopy structure with the site's
  // LAI) is written to the output directory, or with --check to a temporary
  // file, and read as the SCE-UA file.
  bool use_recommended_control() {
    if (!inversion_mode_ || !settings_.RecommendedControl) return true;
    const PlantType* type = find_plant_type(settings_.PlantType);
    if (type == nullptr) return false;
    const std::string text =
        recommended_control_file(*type, settings_.CanopyStructure, settings_.StomatalModel,
                                 settings_.Kn, lai_span(flux_, settings_.MissingLAI));
    const std::string name = "recommended_" + settings_.PlantType + ".prm.dat";
    const std::filesystem::path path =
        check_ ? std::filesystem::temp_directory_path() /
                     ("fluxcanopy-" + std::to_string(::getpid()) + "-" + name)
               : std::filesystem::path(settings_.out_dir) / name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
      print_error("cannot write the recommended control file", path.string(),
                  "the output directory is not writable");
      return false;
    }
    if (check_) {
      temporary_control_ = path.string();
    } else {
      outputs_.record(path.string(), true);
    }
    settings_.SCE_UA = path.string();
    print_note("PlantType " + settings_.PlantType +
               " and no SCE-UA line: the run uses the recommended control file of " +
               settings_.PlantType + (check_ ? "" : ", written to " + path.string()) +
               " (fluxcanopy --control-file " + settings_.PlantType + " prints it for editing)");
    bool fatal = false;
    control_usable_ = check_control_file(settings_, check_, fatal);
    return !fatal;
  }

  // The posterior starts from the fitted optimum: a run that fits nothing
  // has none to sample, and says so instead of ignoring the setting.
  void warn_posterior_without_fit() const {
    if (settings_.Posterior != 1) return;
    if (!inversion_mode_) {
      print_warning("Posterior", settings_source_,
                    "a forward run fits no parameters; no posterior table is written");
    } else if (settings_.SceUaIteration_each < 1) {
      print_warning("Posterior", settings_source_,
                    "SceUaItteration_each 0 fits no window; every day of the posterior table "
                    "is 'not fitted'");
    }
  }

  // What the run needs, found by running its preparation before any search.
  // Returns the exit status when the run ends here (--check, or a stage that
  // no record reaches).
  std::optional<int> check_stages() {
    const StageReport stages =
        count_stage_reach(flux_, settings_, inversion_mode_ ? nullptr : &day_parameters_);
    if (check_) {
      print_stage_table(stages);
    } else {
      print_note(stage_summary_line(stages));
    }
    const FilledInputs& filled = stages.filled;
    if (filled.G > 0) {
      print_warning("MissingG", settings_source_,
                    std::to_string(filled.G) +
                        " records without G use G = " + fixed(settings_.MissingG, 3) + " x Rn");
    }
    if (filled.Pa > 0) {
      const std::string pressure =
          settings_.MissingPa == 0.0 ? fixed(standard_atmosphere_pressure(settings_.Elevation), 1) +
                                           " hPa (the standard atmosphere at Elevation " +
                                           number_text(settings_.Elevation) + " m)"
                                     : fixed(settings_.MissingPa, 1) + " hPa";
      print_warning("MissingPa", settings_source_,
                    std::to_string(filled.Pa) + " records without Pa use Pa = " + pressure);
    }
    if (filled.Ca > 0) {
      print_warning("MissingCO2", settings_source_,
                    std::to_string(filled.Ca) +
                        " records without Ca use Ca = " + fixed(settings_.MissingCO2, 1) + " ppm");
    }
    if (filled.LAI > 0) {
      print_warning("MissingLAI", settings_source_,
                    std::to_string(filled.LAI) + " records without LAI use LAI = " +
                        fixed(settings_.MissingLAI, 2) + " m2 m-2");
    }
    warn_open_energy_balance(filled.closure);
    const bool stages_reached = report_empty_stages(stages, flux_, settings_);
    if (check_) {
      const bool ready = control_usable_ && stages_reached;
      print_note(ready ? "check passed: the run would start"
                       : "check failed: see the errors above");
      return ready ? 0 : 1;
    }
    if (!stages_reached) return 1;
    return std::nullopt;
  }

  // Without an Energy_Balance correction, a site whose turbulent fluxes miss
  // much of the available energy has a measured LE, and with it a canopy
  // conductance and a stomatal slope, that are too small. FLUXNET sites miss
  // about 20 % on average (Wilson et al. 2002); a warning below 70 %.
  void warn_open_energy_balance(const EnergyClosure& closure) const {
    constexpr double kPoorClosure = 0.7;
    constexpr long kFewestRecords = 48;  // one day's worth of half-hours
    const bool corrected = settings_.Energy_Balance >= 1 && settings_.Energy_Balance <= 4;
    if (corrected || closure.records < kFewestRecords || closure.ratio < 0.0 ||
        closure.ratio >= kPoorClosure)
      return;
    print_warning("Energy_Balance", settings_source_,
                  "H + LE is " + fixed(closure.ratio, 2) + " of Rn - G over the " +
                      std::to_string(closure.records) +
                      " records with |Rn| >= 50 W m-2 (FLUXNET sites average about 0.8, Wilson "
                      "et al. 2002): the measured LE, the canopy conductance and the fitted "
                      "stomatal slope come out too small; set Energy_Balance 4 to close the "
                      "balance with the Bowen ratio kept");
  }

  // The windowed and whole-period inversions, the posterior when asked for,
  // and their tables. False when no day was fitted (the tables of an earlier
  // run are left as they are).
  bool run_inversion(const ModelConfiguration& config, ThreadPool& pool) {
    WindowParameters windows;
    DayProgress progress;
    const bool windows_read = run_windowed_inversion(optimizer_, inversion_data_, flux_, windows,
                                                     settings_.SceUaIteration_each, settings_,
                                                     config, std::ref(progress), &pool);
    inversions_done_ &= windows_read;
    mask_empty_days(windows);
    run_per_day(flux_, windows.prm, config);
    derive_daily_leaf_parameters(flux_, daily_, windows, settings_);

    WholePeriodRuns whole_period;
    if (windows_read) {
      inversions_done_ &=
          run_whole_period_inversion(optimizer_, inversion_data_, flux_, whole_period,
                                     settings_.SceUaIteration_all, settings_, config, &pool);
    } else {
      // The control file's failure was reported by the windowed inversion;
      // the whole-period inversion is skipped with it, as when it fails to
      // read the file itself.
      whole_period.points.assign(2, std::vector<double>());
      whole_period.values.assign(2, 0.0);
    }
    // The posterior, before the whole-record run replaces the per-day
    // Photosynthesis column that selects the whole period's GPP.
    const bool posterior = settings_.Posterior == 1 && windows_read;
    PosteriorRows posterior_rows;
    if (posterior) posterior_rows = run_posterior(windows, whole_period, config, pool);
    WholePeriodFit fit;
    std::tie(fit.rmse_gpp, fit.rmse_le) =
        run_whole_record(flux_, whole_period.points, whole_period.values, config);
    summarize_whole_period(whole_period, fit.X, fit.Y);
    fit.annual_fitted = windows_read && whole_period_fitted(whole_period);
    if (!fit.annual_fitted && windows_read && settings_.SceUaIteration_all >= 1) {
      print_warning("whole-period inversion", settings_.met,
                    "no record to fit; the Annual row of the daily parameter table is missing");
    }

    // A run that searched and fitted no day leaves the tables of an earlier
    // run as they are; only its diagnostics say why.
    const bool nothing_fitted =
        windows_read && settings_.SceUaIteration_each >= 1 && progress.fitted_days() == 0;
    if (nothing_fitted) {
      all_written_ &=
          outputs_.record(names_.daily_diagnostics,
                          write_diagnostics_table(names_.daily_diagnostics, progress.days(),
                                                  flux_.doy, settings_.RunPerDay));
      progress.print_summary(settings_.SCE_UA, plausibility());
      outputs_.print();
      print_error("no day fitted", settings_.met,
                  "the other tables were not written; the diagnostics table gives each day's "
                  "records per stage and reason");
      return false;
    }
    write_inversion_tables(windows, fit, progress);
    if (posterior) write_posterior(posterior_rows);
    return true;
  }

  // The posterior of the fitted parameters, day by day with progress lines,
  // and of the whole period.
  PosteriorRows run_posterior(const WindowParameters& windows, const WholePeriodRuns& whole_period,
                              const ModelConfiguration& config, ThreadPool& pool) {
    PosteriorRows rows;
    const auto started = std::chrono::steady_clock::now();
    const std::vector<int> columns =
        posterior_layout(optimizer_, inversion_data_, settings_).columns;
    const auto report = [&](std::size_t day, std::size_t days, const DayPosterior& row) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double left =
          elapsed / static_cast<double>(day + 1) * static_cast<double>(days - day - 1);
      print_progress("posterior: day " + std::to_string(day + 1) + " of " + std::to_string(days) +
                     ": " + posterior_day_text(row, columns) + "; " + clock_text(elapsed) +
                     " elapsed, about " + clock_text(left) + " left");
    };
    rows.days = run_windowed_posterior(optimizer_, inversion_data_, flux_, windows, settings_,
                                       config, report, &pool);
    rows.annual = run_whole_period_posterior(optimizer_, inversion_data_, flux_, whole_period,
                                             settings_, config, &pool);
    return rows;
  }

  // The inversion's daily tables and its summary of the days.
  void write_inversion_tables(const WindowParameters& windows, const WholePeriodFit& fit,
                              const DayProgress& progress) {
    all_written_ &= outputs_.record(names_.daily_conductance,
                                    write_conductance_table(names_.daily_conductance, daily_));
    all_written_ &= outputs_.record(
        names_.physiological,
        write_physiological_table(names_.physiological, flux_, settings_.CanopyStructure));
    all_written_ &= outputs_.record(
        names_.daily_parameters,
        write_parameter_table(names_.daily_parameters, windows, fit.X, fit.Y, fit.rmse_gpp,
                              fit.rmse_le, fit.annual_fitted, settings_));
    all_written_ &= outputs_.record(names_.daily_leaf_parameters,
                                    write_leaf_table(names_.daily_leaf_parameters, daily_));
    all_written_ &= outputs_.record(
        names_.daily_diagnostics, write_diagnostics_table(names_.daily_diagnostics, progress.days(),
                                                          flux_.doy, settings_.RunPerDay));
    progress.print_summary(settings_.SCE_UA, plausibility());
    print_growing_season_values(flux_, daily_, progress.days(), settings_.RunPerDay, plausibility(),
                                settings_source_);
  }

  void write_posterior(const PosteriorRows& rows) {
    const std::vector<int> columns =
        posterior_layout(optimizer_, inversion_data_, settings_).columns;
    all_written_ &=
        outputs_.record(names_.daily_posterior,
                        write_posterior_table(names_.daily_posterior, columns, rows.days,
                                              rows.annual, settings_.PosteriorLikelihood == 1));
    for (const std::string& line : posterior_summary(rows.days, columns)) print_note(line);
  }

  // The forward run with the day parameters read from forward_prm.
  void run_forward(const ModelConfiguration& config) {
    print_progress("forward run: " + std::to_string(forward_days_) + " days of parameters from " +
                   settings_.forward_prm);
    run_per_day(flux_, day_parameters_, config);
    all_written_ &= outputs_.record(
        names_.physiological,
        write_physiological_table(names_.physiological, flux_, settings_.CanopyStructure));
  }

  // The half-hourly physical table, the agreement statistics and the closing
  // summary; the exit status of the run.
  int finish() {
    all_written_ &= outputs_.record(names_.physical, write_physical_table(names_.physical, flux_));
    const FitStatistics gpp =
        compute_fit_statistics(flux_.GPP, flux_.Photosynthesis, flux_.Ci, kGppUpper, kGppLower);
    const FitStatistics le =
        compute_fit_statistics(flux_.LEc, flux_.Transpiration, flux_.Ci, kLeUpper, kLeLower);
    all_written_ &=
        outputs_.record(names_.statistics, write_statistics(names_.statistics, gpp, le));
    outputs_.print();
    if (!inversions_done_) print_note("the inversions were skipped: the control file is unusable");
    return all_written_ && inversions_done_ ? 0 : 1;
  }

  const CommandLine& command_;
  const bool check_;
  // A recommended control file written for --check, removed with the driver.
  struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove(path, ignored);
    }
    TemporaryFile& operator=(const std::string& p) {
      path = p;
      return *this;
    }
  } temporary_control_;
  RunSettings settings_;
  std::string settings_source_;
  bool inversion_mode_ = true;
  bool control_usable_ = true;
  OutputNames names_;
  FluxDataSet flux_;
  DailyDataSet daily_;
  SceUaOptimizer optimizer_{MISSING_VALUE};
  InversionData inversion_data_;
  DayParameters day_parameters_;
  long forward_days_ = 0;
  OutputLog outputs_;
  bool all_written_ = true;
  bool inversions_done_ = true;
};

}  // namespace

int run(int argc, char** argv) {
  const CommandLine command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(help_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::printf("%s\n", version_text().c_str());
      return 0;
    case CommandLine::Action::kSettingsTemplate:
      std::fputs(settings_template().c_str(), stdout);
      return 0;
    case CommandLine::Action::kControlFile: {
      const PlantType* type = find_plant_type(command.plant_type);
      if (type == nullptr) {
        print_error("usage", "--control-file",
                    "'" + command.plant_type +
                        "' is not a plant type; expected an IGBP code: " + plant_type_codes());
        return 2;
      }
      // The top leaf's basis (CanopyStructure 2 and 3); a run with the big
      // leaf or two leaves scales the Vcmax25 bounds by the site's LAI.
      std::fputs(recommended_control_file(*type, 3, 0, -1.0, LaiSpan{}).c_str(), stdout);
      print_note(
          "this file bounds Vcmax25 and b per leaf area at the top of the canopy "
          "(CanopyStructure 2 and 3); with CanopyStructure 0 or 1 a run with PlantType " +
          command.plant_type +
          " and no SCE-UA line scales them to the whole canopy by the site's LAI and "
          "writes the file it used to its output directory");
      return 0;
    }
    case CommandLine::Action::kUsageError:
      print_error("usage", "", command.problem);
      std::fprintf(stderr, "%s\n", usage_line());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  set_quiet(command.quiet);
  remove_temporary_files_on_termination();
  RunDriver driver(command);
  return driver.execute();
}

}  // namespace fluxcanopy
