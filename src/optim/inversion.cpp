#include "optim/inversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "core/messages.h"
#include "core/missing_value.h"
#include "optim/control_file.h"
#include "optim/laplace.h"
#include "optim/posterior.h"

namespace fluxcanopy {

namespace {

constexpr double kNoObservationValue = -9999.0;  // objective with an empty window
constexpr double kSingleSearchSpread = 0.01;     // spread stored for K = 1
constexpr double kOmegaHalfWidthFitted = 0.06;   // Omega bounds with OmegaOptimization (--)
constexpr double kOmegaHalfWidthWindow = 0.01;   // Omega bounds per window otherwise (--)
constexpr double kOmegaHalfWidthPeriod = 0.001;  // Omega bounds, whole period otherwise (--)
constexpr int kParameterCount = 6;               // model parameter vector length
constexpr int kLeastFittedParameters = 5;        // Vcmax25, Jmax ratio, Omega, m, b
constexpr int kTranspirationSeries = 1;          // Ec
constexpr int kAssimilationSeries = 0;           // GPP

double entry(const std::vector<double>& point, int j) {
  return static_cast<std::size_t>(j) < point.size() ? point[static_cast<std::size_t>(j)]
                                                    : MISSING_VALUE;
}

}  // namespace

// Runs the stage's model at the fitted values x: the model vector is `a`
// with x at the index list's positions (positions beyond `a` are filled from
// the parameter line, so the vector is always complete).
void run_objective_model(const SceUaOptimizer& optimizer, const InversionData& data,
                         const CanopyModelCallback& model, std::span<const double> x,
                         ObjectiveWorkspace& w) {
  std::vector<double>& p = w.parameters;
  p.assign(optimizer.a.begin(), optimizer.a.end());
  for (std::size_t i = 0; i < x.size() && i < data.index_list.size(); ++i) {
    const auto position = static_cast<std::size_t>(data.index_list[i] - 1);
    while (p.size() <= position && p.size() < data.parameter_line.size()) {
      p.push_back(data.parameter_line[p.size()]);
    }
    if (position < p.size()) p[position] = x[i];
  }
  const std::size_t n = data.observations[0].size();
  w.output.assimilation.assign(n, 0.0);
  w.output.transpiration.assign(n, 0.0);
  model(p, data.model_inputs, w.output);
}

namespace {

// The half-hours the objective compares, with the residual sums; `visit`
// gets each compared residual (series, half-hour, observed - modelled).
template <class Visit>
ResidualSums compare_series(const SceUaOptimizer& optimizer, const InversionData& data,
                            const ModelOutput& output, Visit&& visit) {
  const auto& observed = data.observations;
  const double missing = optimizer.missing_value;
  ResidualSums r;
  if (optimizer.objective_kind >= 2) {
    // Half-hours where no series has an observed or modelled value missing.
    r.series = 2;
    std::size_t length = observed[0].size();
    for (int k = 0; k < 2; ++k) {
      length =
          std::min({length, observed[static_cast<std::size_t>(k)].size(), output.series(k).size()});
    }
    for (std::size_t i = 0; i < length; ++i) {
      bool usable = true;
      for (int k = 0; k < 2; ++k) {
        if (observed[static_cast<std::size_t>(k)][i] == missing || output.series(k)[i] == missing) {
          usable = false;
        }
      }
      if (!usable) continue;
      ++r.count;
      for (int k = 0; k < 2; ++k) {
        const double o = observed[static_cast<std::size_t>(k)][i];
        const double d = o - output.series(k)[i];
        r.sum_observed[k] += o;
        r.sum_squares[k] += d * d;
        visit(k, i, d);
      }
    }
    return r;
  }
  r.series = 1;
  const int s = optimizer.observed_series == kTranspirationSeries ? 1 : 0;
  r.first_series = s;
  const std::vector<double>& obs = observed[static_cast<std::size_t>(s)];
  const std::vector<double>& mod = output.series(s);
  const std::size_t length = std::min(obs.size(), mod.size());
  // Values at or below the truncated missing value (-99999) are not data.
  const double threshold = static_cast<double>(static_cast<int>(missing));
  for (std::size_t i = 0; i < length; ++i) {
    if (obs[i] > threshold && mod[i] > threshold) {
      const double d = obs[i] - mod[i];
      r.sum_squares[0] += d * d;
      r.sum_observed[0] += obs[i];
      ++r.count;
      visit(s, i, d);
    }
  }
  return r;
}

}  // namespace

ResidualSums residual_sums(const SceUaOptimizer& optimizer, const InversionData& data,
                           const ModelOutput& output) {
  return compare_series(optimizer, data, output, [](int, std::size_t, double) {});
}

ResidualSums residual_series(const SceUaOptimizer& optimizer, const InversionData& data,
                             const ModelOutput& output,
                             std::array<std::vector<double>, 2>& residuals) {
  for (int k = 0; k < 2; ++k) {
    residuals[static_cast<std::size_t>(k)].assign(
        data.observations[static_cast<std::size_t>(k)].size(),
        std::numeric_limits<double>::quiet_NaN());
  }
  return compare_series(optimizer, data, output, [&](int k, std::size_t i, double d) {
    std::vector<double>& series = residuals[static_cast<std::size_t>(k)];
    if (i < series.size()) series[i] = d;
  });
}

namespace {

double objective_value(const SceUaOptimizer& optimizer, const InversionData& data,
                       const CanopyModelCallback& model, std::span<const double> x,
                       ObjectiveWorkspace& w) {
  w.usable = 0;
  if (data.observations[0].empty()) return kNoObservationValue;
  const double no_result = -optimizer.missing_value;
  run_objective_model(optimizer, data, model, x, w);
  const ResidualSums r = residual_sums(optimizer, data, w.output);
  w.usable = r.count;
  if (r.series == 2) {
    if (r.count <= 1) return no_result;
    double value = 0.0;
    for (int k = 0; k < 2; ++k) {
      const double mean = r.sum_observed[k] / static_cast<double>(r.count);
      // A mean observation of 0 leaves the normalised error undefined.
      if (mean == 0.0) return no_result;
      const double rmse = std::sqrt(r.sum_squares[k] / static_cast<double>(r.count));
      value += rmse / mean;
    }
    return value;
  }
  if (optimizer.objective_kind == 1) {
    if (r.count <= 1) return no_result;
    return std::sqrt(r.sum_squares[0] / static_cast<double>(r.count));
  }
  return r.sum_squares[0];
}

struct StageResults {
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  long usable = 0;  // half-hours compared at the best point
};

StageResults run_stage(SceUaOptimizer& optimizer, const InversionData& data,
                       const CanopyModelCallback& model, int K) {
  ObjectiveWorkspace workspace;
  const ObjectiveFunction objective = [&](std::span<const double> x) {
    return objective_value(optimizer, data, model, x, workspace);
  };
  StageResults results;
  for (int k = 1; k <= K; ++k) {
    optimizer.sceua(k - 1, objective);
    results.points.push_back(optimizer.best_point);
    results.values.push_back(optimizer.best_value);
  }
  // One more evaluation at the best point counts the half-hours the stage
  // compared; it changes no state of the search.
  const auto best = static_cast<std::size_t>(best_search(results.values, 0));
  objective_value(optimizer, data, model, results.points[best], workspace);
  results.usable = workspace.usable;
  return results;
}

}  // namespace

int best_search(const std::vector<double>& values, int fallback) {
  int best = -1;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!(values[k] < NO_RESULT_VALUE)) continue;
    if (best < 0 || values[k] < values[static_cast<std::size_t>(best)]) best = static_cast<int>(k);
  }
  return best < 0 ? fallback : best;
}

double run_spread(const std::vector<std::vector<double>>& points, int j) {
  const auto K = static_cast<double>(points.size());
  if (points.size() == 1) return kSingleSearchSpread;
  double sum = 0.0;
  double squares = 0.0;
  for (const std::vector<double>& point : points) {
    const double v = entry(point, j);
    sum += v;
    squares += v * v;
  }
  const double variance = (squares - sum * sum / K) / K;
  // Equal values can leave a variance rounded below zero, whose root is
  // undefined.
  if (variance < 0.0) return MISSING_VALUE;
  return std::sqrt(variance);
}

namespace {

struct StageOneSummary {
  int best = 0;
  std::vector<double> prm = std::vector<double>(kParameterCount, 0.0);
  std::vector<double> std_dev = std::vector<double>(kParameterCount, 0.0);
  std::vector<double> fit = std::vector<double>(kParameterCount, 0.0);
  StageResults results;
  bool d0_applies = false;
};

// Transpiration stage: m, b (and D0) against Ec.
StageOneSummary transpiration_stage(SceUaOptimizer& optimizer, const InversionData& data,
                                    const ObjectiveModels& models, int K,
                                    const RunSettings& settings) {
  StageOneSummary s;
  optimizer.observed_series = kTranspirationSeries;
  s.results = run_stage(optimizer, data, models.transpiration, K);
  s.best = best_search(s.results.values, 0);
  const std::vector<double>& b1 = s.results.points[static_cast<std::size_t>(s.best)];
  const bool six = b1.size() == static_cast<std::size_t>(kParameterCount);
  s.d0_applies = settings.StomatalModel == 1 && six;
  s.fit[1] = s.results.values[static_cast<std::size_t>(s.best)];
  for (int j : {3, 4}) {
    s.prm[static_cast<std::size_t>(j)] = entry(b1, j);
    s.std_dev[static_cast<std::size_t>(j)] = run_spread(s.results.points, j);
  }
  s.prm[5] = settings.StomatalModel != 0 && six ? b1[5] : MISSING_VALUE;
  s.std_dev[5] = s.d0_applies ? run_spread(s.results.points, 5) : MISSING_VALUE;
  return s;
}

// Bounds of the photosynthesis stage: Omega around the setting, the stomatal
// parameters within their first-stage spread. A stomatal parameter the
// control file holds by equal bounds stays held: a single search's spread
// of 0.01 would otherwise free it (an intercept held at 0.007 could go
// below zero).
void set_stage_two_bounds(SceUaOptimizer& optimizer, const StageOneSummary& s,
                          const RunSettings& settings, double omega_half_width) {
  optimizer.observed_series = kAssimilationSeries;
  optimizer.a[2] = settings.Omega;
  optimizer.bl[2] = settings.Omega - omega_half_width;
  optimizer.bu[2] = settings.Omega + omega_half_width;
  std::vector<int> stomatal = {3, 4};
  if (s.d0_applies) stomatal.push_back(5);
  for (int j : stomatal) {
    const auto i = static_cast<std::size_t>(j);
    // A missing spread comes from K equal first-stage values: the parameter
    // is held at that value.
    const bool held = i < optimizer.bl_file.size() && i < optimizer.bu_file.size() &&
                      optimizer.bl_file[i] == optimizer.bu_file[i];
    const double half_width = is_missing(s.std_dev[i]) || held ? 0.0 : s.std_dev[i];
    optimizer.a[i] = s.prm[i];
    optimizer.bl[i] = s.prm[i] - half_width;
    optimizer.bu[i] = s.prm[i] + half_width;
  }
}

void fit_two_stages(SceUaOptimizer& optimizer, const InversionData& data,
                    const ObjectiveModels& models, int K, const RunSettings& settings,
                    WindowParameters& result, DayDiagnostics& day) {
  StageOneSummary s = transpiration_stage(optimizer, data, models, K, settings);
  const std::vector<double>& b1 = s.results.points[static_cast<std::size_t>(s.best)];
  for (int j : {0, 1}) {
    const auto i = static_cast<std::size_t>(j);
    optimizer.a[i] = b1[i];
    optimizer.bl[i] = optimizer.bl_file[i];
    optimizer.bu[i] = optimizer.bu_file[i];
  }
  set_stage_two_bounds(
      optimizer, s, settings,
      settings.OmegaOptimization != 0 ? kOmegaHalfWidthFitted : kOmegaHalfWidthWindow);

  const StageResults two = run_stage(optimizer, data, models.photosynthesis, K);
  const int b2 = best_search(two.values, s.best);
  s.fit[0] = two.values[static_cast<std::size_t>(b2)];
  for (int j : {0, 1, 2}) {
    s.prm[static_cast<std::size_t>(j)] = entry(two.points[static_cast<std::size_t>(b2)], j);
    s.std_dev[static_cast<std::size_t>(j)] = run_spread(two.points, j);
  }
  optimizer.observed_series = kAssimilationSeries;
  day.records_transpiration = s.results.usable;
  day.records_photosynthesis = two.usable;
  result.prm.push_back(s.prm);
  result.std_dev.push_back(s.std_dev);
  result.fit.push_back(s.fit);
}

// Reads the control file for an inversion; false (with the messages printed)
// when the inversion must be skipped.
bool read_control_file(SceUaOptimizer& optimizer, InversionData& data, const RunSettings& settings,
                       const ObjectiveModels& models) {
  const ControlFileStatus status = scein(settings.SCE_UA, optimizer, data, models.photosynthesis);
  if (status == ControlFileStatus::kNotOpened) {
    std::fputs("error in sce_setting_input.\n", stdout);
    return false;
  }
  if (status == ControlFileStatus::kRejected) return false;
  if (optimizer.nopt < kLeastFittedParameters) {
    // The two stages read fitted entries 0..4: fewer cannot be inverted.
    std::fputs("error in sce_setting_input.\n", stdout);
    std::printf("the inversion fits at least %d parameters; the control file gives %d\n",
                kLeastFittedParameters, optimizer.nopt);
    print_error("control file rejected", settings.SCE_UA,
                "the inversion fits at least " + std::to_string(kLeastFittedParameters) +
                    " parameters; the file gives " + std::to_string(optimizer.nopt));
    return false;
  }
  return true;
}

}  // namespace

void fill_window(InversionData& data, const FluxDataSet& flux, std::size_t begin, std::size_t end,
                 const ModelConfiguration& config) {
  const std::size_t dated = std::min(end, flux.Date.size());
  data.dates.assign(flux.Date.begin() + static_cast<std::ptrdiff_t>(std::min(begin, dated)),
                    flux.Date.begin() + static_cast<std::ptrdiff_t>(dated));
  gather_model_input(data.model_inputs, flux, begin, end, config);
  data.observations[0].assign(flux.GPP.begin() + static_cast<std::ptrdiff_t>(begin),
                              flux.GPP.begin() + static_cast<std::ptrdiff_t>(end));
  data.observations[1].assign(flux.Ec.begin() + static_cast<std::ptrdiff_t>(begin),
                              flux.Ec.begin() + static_cast<std::ptrdiff_t>(end));
}

namespace {

constexpr const char* kNoRecordPassed = "no record passed the filters";

// Why a window gave no fit, from what its half-hours hold.
std::string not_fitted_reason(const FluxDataSet& flux, std::size_t begin, std::size_t end) {
  const auto none_present = [&](const Column& column) {
    for (std::size_t i = begin; i < end && i < column.size(); ++i)
      if (!is_missing(column[i])) return false;
    return true;
  };
  if (begin >= end) return "no records";
  if (none_present(flux.GPP)) return "no GPP";
  if (none_present(flux.LAI)) return "no LAI";
  if (none_present(flux.ustar)) return "no u*";
  if (none_present(flux.Ec)) return "no water flux passed the filters";
  return kNoRecordPassed;
}

// The fitted parameters that ended within a thousandth of their range of a
// bound of the control file (Omega: of its fitted range around the setting).
std::vector<std::string> parameters_at_bound(const SceUaOptimizer& optimizer,
                                             const std::vector<double>& prm,
                                             const RunSettings& settings) {
  static const char* const kNames[kParameterCount] = {"Vcmax25", "Jmax25", "Omega", "m", "B", "D0"};
  std::vector<std::string> at_bound;
  for (int j = 0; j < kParameterCount; ++j) {
    const auto i = static_cast<std::size_t>(j);
    if (i >= prm.size() || i >= optimizer.bl_file.size() || is_missing(prm[i])) continue;
    if (j == 2 && settings.OmegaOptimization == 0) continue;
    if (j == 5 && settings.StomatalModel != 1) continue;
    const double lower = j == 2 ? settings.Omega - kOmegaHalfWidthFitted : optimizer.bl_file[i];
    const double upper = j == 2 ? settings.Omega + kOmegaHalfWidthFitted : optimizer.bu_file[i];
    const double tolerance = 1e-3 * (upper - lower);
    if (!(upper > lower)) continue;
    if (prm[i] - lower <= tolerance) at_bound.push_back(std::string(kNames[j]) + ":lower");
    if (upper - prm[i] <= tolerance) at_bound.push_back(std::string(kNames[j]) + ":upper");
  }
  return at_bound;
}

bool is_fitted(const std::vector<double>& fit) {
  const double f = fit.empty() ? NO_RESULT_VALUE : fit[0];
  return f != NO_RESULT_VALUE && !std::isnan(f);
}

}  // namespace

ObjectiveModels canopy_objective_models(const ModelConfiguration& config, ThreadPool* pool) {
  // A window filled by fill_window carries the terms of its records: an
  // evaluation then only does the parameter-dependent arithmetic.
  ObjectiveModels models;
  models.transpiration = [config, pool](const std::vector<double>& p, const ModelInput& in,
                                        ModelOutput& out) {
    if (!in.terms.matches(config, in.size())) return stomatal_objective_model(p, in, out, config);
    out.assimilation.resize(in.size());
    out.transpiration.resize(in.size());
    evaluate_transpiration(p, in.terms, out, pool);
  };
  models.photosynthesis = [config, pool](const std::vector<double>& p, const ModelInput& in,
                                         ModelOutput& out) {
    if (!in.terms.matches(config, in.size())) {
      return assimilation_objective_model(p, in, out, config);
    }
    out.assimilation.resize(in.size());
    out.transpiration.resize(in.size());
    evaluate_assimilation(p, in.terms, out, pool);
  };
  return models;
}

double functn(const SceUaOptimizer& optimizer, const InversionData& data,
              const CanopyModelCallback& model, std::span<const double> x) {
  ObjectiveWorkspace workspace;
  return objective_value(optimizer, data, model, x, workspace);
}

bool run_windowed_inversion(SceUaOptimizer& optimizer, InversionData& data, const FluxDataSet& flux,
                            WindowParameters& result, int K, const RunSettings& settings,
                            const ModelConfiguration& config, const DayReporter& report,
                            ThreadPool* pool) {
  return run_windowed_inversion(optimizer, data, flux, result, K, settings, config,
                                canopy_objective_models(config), report, pool);
}

std::pair<std::size_t, std::size_t> window_of(long long day_start, long long n, long long per_day,
                                              long long half) {
  const long long begin = std::max(0LL, day_start - half * per_day);
  const long long end = std::max(begin, std::min(n, day_start + (half + 1) * per_day));
  return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

namespace {

// One day's fit with IndependentWindows 1: its own optimizer (a copy of the
// state after the control file was read, so the day depends on nothing
// fitted before it), its own window data, and its progress lines kept for
// printing in day order.
struct IndependentDay {
  SceUaOptimizer optimizer;
  InversionData data;
  WindowParameters result;
  DayDiagnostics diagnostics;
  std::string transcript;
};

// Fills in what the day's report needs after its two stages ran.
// A fitted day gets the standard errors of its parameters at the optimum.
void complete_diagnostics(DayDiagnostics& day, const WindowParameters& result,
                          const SceUaOptimizer& optimizer, const InversionData& data,
                          const ObjectiveModels& models, const FluxDataSet& flux,
                          std::pair<std::size_t, std::size_t> window, const RunSettings& settings) {
  day.records_window = static_cast<long>(window.second - window.first);
  day.fit_photosynthesis = result.fit.back()[0];
  day.fit_transpiration = result.fit.back()[1];
  if (is_fitted(result.fit.back())) {
    day.Vcmax25 = result.prm.back()[0];
    day.at_bound = parameters_at_bound(optimizer, result.prm.back(), settings);
    laplace_standard_errors(optimizer, data, models, result.prm.back(),
                            posterior_layout(optimizer, data, settings), day);
  } else {
    day.Vcmax25 = MISSING_VALUE;
    day.reason = not_fitted_reason(flux, window.first, window.second);
    // A stage compares the model with at least two half-hours; a window
    // whose fewest usable records of a stage is one says so.
    const long fewest = std::min(day.records_transpiration, day.records_photosynthesis);
    if (day.reason == kNoRecordPassed && fewest == 1)
      day.reason = "one usable record in the window: a fit needs two";
  }
}

void fit_independent_day(IndependentDay& day, const SceUaOptimizer& start,
                         const InversionData& start_data, const FluxDataSet& flux,
                         std::pair<std::size_t, std::size_t> window, const ObjectiveModels& models,
                         int K, const RunSettings& settings, const ModelConfiguration& config) {
  day.optimizer = start;
  day.optimizer.transcript = &day.transcript;
  day.data.parameter_line = start_data.parameter_line;
  day.data.index_list = start_data.index_list;
  fill_window(day.data, flux, window.first, window.second, config);
  day.diagnostics = DayDiagnostics{};
  fit_two_stages(day.optimizer, day.data, models, K, settings, day.result, day.diagnostics);
  complete_diagnostics(day.diagnostics, day.result, day.optimizer, day.data, models, flux, window,
                       settings);
  day.optimizer.transcript = nullptr;
}

// The windows of IndependentWindows 1, in parallel on `pool` when given:
// batches of days are fitted, then their results and progress lines are
// delivered in day order.
void run_independent_windows(SceUaOptimizer& optimizer, InversionData& data,
                             const FluxDataSet& flux, WindowParameters& result, int K,
                             const RunSettings& settings, const ModelConfiguration& config,
                             const ObjectiveModels& models, const DayReporter& report,
                             ThreadPool* pool) {
  const long long per_day = settings.RunPerDay;
  const auto n = static_cast<long long>(flux.size());
  const long long half = (settings.WindowSize_optimization - 1) / 2;
  const long long days = (n + per_day - 1) / per_day;
  optimizer.bl = optimizer.bl_file;
  optimizer.bu = optimizer.bu_file;
  const SceUaOptimizer start = optimizer;
  const InversionData start_data = data;
  const int threads = pool != nullptr ? pool->size() : 1;
  // Eight days per thread and batch: the threads take the days of a batch
  // one by one, so a day whose search runs long is made up by the others
  // before the batch ends; a batch holds few windows in memory (a few
  // hundred kB) and its days are reported soon after they are fitted.
  const auto batch = static_cast<long long>(8 * threads);
  std::vector<IndependentDay> fitted(static_cast<std::size_t>(std::min(batch, days)));
  for (long long first = 0; first < days; first += batch) {
    const long long count = std::min(batch, days - first);
    const auto fit = [&](std::size_t k) {
      const long long day = first + static_cast<long long>(k);
      fit_independent_day(fitted[k], start, start_data, flux,
                          window_of(day * per_day, n, per_day, half), models, K, settings, config);
    };
    if (pool != nullptr) {
      pool->parallel_for(static_cast<std::size_t>(count), fit);
    } else {
      for (long long k = 0; k < count; ++k) fit(static_cast<std::size_t>(k));
    }
    for (long long k = 0; k < count; ++k) {
      IndependentDay& day = fitted[static_cast<std::size_t>(k)];
      std::fputs(day.transcript.c_str(), stdout);
      day.transcript.clear();
      result.prm.push_back(day.result.prm.front());
      result.std_dev.push_back(day.result.std_dev.front());
      result.fit.push_back(day.result.fit.front());
      day.result = WindowParameters{};
      if (report) {
        report(static_cast<std::size_t>(first + k), static_cast<std::size_t>(days),
               day.diagnostics);
      }
      if (first + k == days - 1) {
        // The optimizer and data are left as the last day left them, as in
        // the serial order.
        optimizer = day.optimizer;
        data = std::move(day.data);
      }
    }
  }
}

}  // namespace

bool run_windowed_inversion(SceUaOptimizer& optimizer, InversionData& data, const FluxDataSet& flux,
                            WindowParameters& result, int K, const RunSettings& settings,
                            const ModelConfiguration& config, const ObjectiveModels& models,
                            const DayReporter& report, ThreadPool* pool) {
  if (K < 1) return true;
  optimizer.add_seeds(K, true, settings.RandomSeed);
  optimizer.independent_searches = settings.IndependentWindows == 1;
  if (!read_control_file(optimizer, data, settings, models)) return false;

  const long long per_day = settings.RunPerDay;
  if (per_day < 1) return true;
  if (settings.IndependentWindows == 1) {
    run_independent_windows(optimizer, data, flux, result, K, settings, config, models, report,
                            pool);
    return true;
  }
  const auto n = static_cast<long long>(flux.size());
  const long long half = (settings.WindowSize_optimization - 1) / 2;
  const auto days = static_cast<std::size_t>((n + per_day - 1) / per_day);
  for (long long day_start = 0; day_start < n; day_start += per_day) {
    const auto [begin, end] = window_of(day_start, n, per_day, half);
    fill_window(data, flux, begin, end, config);
    // Bounds restart from the file; the initial point carries over from the
    // previous window.
    optimizer.bl = optimizer.bl_file;
    optimizer.bu = optimizer.bu_file;
    DayDiagnostics day;
    fit_two_stages(optimizer, data, models, K, settings, result, day);
    if (!report) continue;
    complete_diagnostics(day, result, optimizer, data, models, flux, {begin, end}, settings);
    report(static_cast<std::size_t>(day_start / per_day), days, day);
  }
  return true;
}

void fill_whole_period(InversionData& data, const FluxDataSet& flux,
                       const ModelConfiguration& config) {
  const std::size_t n = flux.size();
  fill_window(data, flux, 0, n, config);
  // GPP counts only where the per-day run with the daily parameters gave a
  // photosynthesis value.
  for (std::size_t i = 0; i < n; ++i) {
    const bool modelled = i < flux.Photosynthesis.size() && !is_missing(flux.Photosynthesis[i]);
    if (!modelled) data.observations[0][i] = MISSING_VALUE;
  }
}

void mask_empty_days(WindowParameters& result) {
  for (std::size_t d = 0; d < result.fit.size(); ++d) {
    if (is_fitted(result.fit[d])) continue;
    if (d < result.prm.size()) std::fill(result.prm[d].begin(), result.prm[d].end(), MISSING_VALUE);
    if (d < result.std_dev.size()) {
      std::fill(result.std_dev[d].begin(), result.std_dev[d].end(), MISSING_VALUE);
    }
  }
}

bool run_whole_period_inversion(SceUaOptimizer& optimizer, InversionData& data,
                                const FluxDataSet& flux, WholePeriodRuns& result, int K,
                                const RunSettings& settings, const ModelConfiguration& config,
                                ThreadPool* pool) {
  // The whole record is long: its evaluations are split over the threads.
  return run_whole_period_inversion(optimizer, data, flux, result, K, settings, config,
                                    canopy_objective_models(config, pool));
}

bool run_whole_period_inversion(SceUaOptimizer& optimizer, InversionData& data,
                                const FluxDataSet& flux, WholePeriodRuns& result, int K,
                                const RunSettings& settings, const ModelConfiguration& config,
                                const ObjectiveModels& models) {
  if (K < 1) return true;
  result.points.assign(2, std::vector<double>());
  result.values.assign(2, 0.0);
  optimizer.add_seeds(K, true, settings.RandomSeed);

  const std::size_t n = flux.size();
  fill_whole_period(data, flux, config);
  if (!read_control_file(optimizer, data, settings, models)) return false;

  print_progress("whole period: transpiration stage, " + std::to_string(K) + " search(es) over " +
                 std::to_string(n) + " half-hours");
  const StageOneSummary s = transpiration_stage(optimizer, data, models, K, settings);
  // Vcmax25 and the Jmax ratio keep the file's initial values and bounds.
  set_stage_two_bounds(
      optimizer, s, settings,
      settings.OmegaOptimization != 0 ? kOmegaHalfWidthFitted : kOmegaHalfWidthPeriod);
  result.points.clear();
  result.values.clear();
  print_progress("whole period: photosynthesis stage, " + std::to_string(K) +
                 " search(es); the transpiration stage compared " +
                 std::to_string(s.results.usable) + " half-hours");
  const StageResults two = run_stage(optimizer, data, models.photosynthesis, K);
  result.points = two.points;
  result.values = two.values;
  result.transpiration_parameters = s.prm;
  optimizer.observed_series = kAssimilationSeries;

  data.model_inputs.clear();
  data.observations[0].clear();
  data.observations[1].clear();
  data.dates.clear();
  return true;
}

}  // namespace fluxcanopy
