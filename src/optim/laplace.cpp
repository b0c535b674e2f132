#include "optim/laplace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "core/missing_value.h"
#include "io/posterior_table.h"

namespace fluxcanopy {

namespace {

constexpr std::size_t kModelParameters = 6;
constexpr double kRelativeStep = 1e-3;  // difference step, share of the parameter's range
// Smallest Cholesky pivot, relative to its diagonal entry, of a Hessian
// taken as positive definite (a smaller one: a parameter that is a
// combination of the others within rounding).
constexpr double kLeastPivot = 1e-10;

using Residuals = std::array<std::vector<double>, 2>;

// Inverts the symmetric d x d matrix `a` (row-major) in place by its
// Cholesky factor; false when it is not positive definite.
bool invert_positive_definite(std::vector<double>& a, std::size_t d) {
  std::vector<double> l(d * d, 0.0);
  for (std::size_t j = 0; j < d; ++j) {
    double pivot = a[j * d + j];
    for (std::size_t k = 0; k < j; ++k) pivot -= l[j * d + k] * l[j * d + k];
    if (!(pivot > kLeastPivot * a[j * d + j]) || !std::isfinite(pivot)) return false;
    l[j * d + j] = std::sqrt(pivot);
    for (std::size_t i = j + 1; i < d; ++i) {
      double sum = a[i * d + j];
      for (std::size_t k = 0; k < j; ++k) sum -= l[i * d + k] * l[j * d + k];
      l[i * d + j] = sum / l[j * d + j];
    }
  }
  // L^-1 column by column, then A^-1 = L^-T L^-1.
  std::vector<double> inverse_l(d * d, 0.0);
  for (std::size_t c = 0; c < d; ++c) {
    for (std::size_t i = c; i < d; ++i) {
      double sum = i == c ? 1.0 : 0.0;
      for (std::size_t k = c; k < i; ++k) sum -= l[i * d + k] * inverse_l[k * d + c];
      inverse_l[i * d + c] = sum / l[i * d + i];
    }
  }
  for (std::size_t i = 0; i < d; ++i) {
    for (std::size_t j = 0; j < d; ++j) {
      double sum = 0.0;
      for (std::size_t k = std::max(i, j); k < d; ++k)
        sum += inverse_l[k * d + i] * inverse_l[k * d + j];
      a[i * d + j] = sum;
    }
  }
  return true;
}

// The derivative of one half-hour's residual from its two one-sided
// differences: the one of smaller size when they agree in sign, 0 when they
// do not. The canopy models' solvers can switch branch between neighbouring
// parameter values, and such a half-hour's residual jumps on one side of the
// optimum; the jump, divided by the step, would otherwise dominate the
// curvature and shrink the standard errors in proportion to the step.
double limited_slope(double forward, double backward) {
  if (!(forward * backward > 0.0)) return 0.0;
  return std::fabs(forward) < std::fabs(backward) ? forward : backward;
}

std::string note(int position, const char* what) {
  return std::string(posterior_parameter_name(position)) + ":" + what;
}

// The standard deviation of a value spread evenly between the bounds: the
// uncertainty a day's fit leaves when its data say nothing about the
// parameter (a flat likelihood over the flat prior of the search), and so
// the largest standard error reported.
double bounds_deviation(double lower, double upper) { return (upper - lower) / std::sqrt(12.0); }

}  // namespace

void laplace_standard_errors(const SceUaOptimizer& optimizer, const InversionData& data,
                             const ObjectiveModels& models, const std::vector<double>& optimum,
                             const PosteriorLayout& layout, DayDiagnostics& day) {
  day.standard_error.assign(kModelParameters, MISSING_VALUE);
  day.corr_max = MISSING_VALUE;
  day.corr_pair = "--";
  day.se_notes.clear();
  if (data.observations[0].empty()) return;
  const std::vector<double> point = fitted_vector(data, optimum);
  bool has_pair = false;
  for (const PosteriorStage& stage : layout.stages) {
    if (stage.sampled.empty()) continue;
    StageEvaluation evaluation = stage_evaluation(optimizer, models, stage, point);
    SceUaOptimizer& objective = evaluation.objective;
    const CanopyModelCallback& model = *evaluation.model;
    ObjectiveWorkspace workspace;
    std::vector<double> x = point;
    const auto evaluate = [&](Residuals& residuals) {
      run_objective_model(objective, data, model, x, workspace);
      residual_series(objective, data, workspace.output, residuals);
    };

    // The residuals at the optimum: each series' count and sum of squares.
    Residuals base;
    evaluate(base);
    std::array<double, 2> weight = {0.0, 0.0};  // n_s / SSR_s
    bool usable = false;
    for (std::size_t s = 0; s < 2; ++s) {
      long n = 0;
      double ssr = 0.0;
      for (double r : base[s]) {
        if (std::isnan(r)) continue;
        ++n;
        ssr += r * r;
      }
      if (n < 2) continue;
      if (!(ssr > 0.0) || !std::isfinite(ssr)) continue;
      weight[s] = static_cast<double>(n) / ssr;
      usable = true;
    }
    if (!usable) {
      for (int position : stage.positions) day.se_notes.push_back(note(position, "no residuals"));
      continue;
    }

    // Derivatives of the residuals by each free parameter.
    const std::size_t p = stage.sampled.size();
    std::vector<Residuals> jacobian(p);
    for (std::size_t k = 0; k < p; ++k) {
      const auto i = static_cast<std::size_t>(stage.sampled[k]);
      const double centre = point[i];
      const double step = kRelativeStep * (stage.upper[k] - stage.lower[k]);
      double low = centre - step;
      double high = centre + step;
      if (low < stage.lower[k] || high > stage.upper[k]) {
        day.se_notes.push_back(note(stage.positions[k], "one-sided"));
        if (high > stage.upper[k]) {
          high = centre;
        } else {
          low = centre;
        }
      }
      Residuals above;
      Residuals below;
      if (high == centre) {
        above = base;
      } else {
        x[i] = high;
        evaluate(above);
      }
      if (low == centre) {
        below = base;
      } else {
        x[i] = low;
        evaluate(below);
      }
      x[i] = centre;
      for (std::size_t s = 0; s < 2; ++s) {
        std::vector<double>& column = jacobian[k][s];
        column.assign(base[s].size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t t = 0; t < column.size() && t < above[s].size() && t < below[s].size();
             ++t) {
          if (std::isnan(base[s][t])) continue;
          if (high == centre || low == centre) {
            column[t] = (above[s][t] - below[s][t]) / (high - low);
          } else {
            column[t] = limited_slope((above[s][t] - base[s][t]) / (high - centre),
                                      (base[s][t] - below[s][t]) / (centre - low));
          }
        }
      }
    }

    // H = sum_s (n_s / SSR_s) J_s' J_s over the half-hours every derivative has.
    std::vector<double> hessian(p * p, 0.0);
    for (std::size_t s = 0; s < 2; ++s) {
      if (weight[s] == 0.0) continue;
      for (std::size_t t = 0; t < base[s].size(); ++t) {
        bool complete = true;
        for (std::size_t k = 0; k < p; ++k) complete = complete && std::isfinite(jacobian[k][s][t]);
        if (!complete) continue;
        for (std::size_t a = 0; a < p; ++a) {
          for (std::size_t b = 0; b < p; ++b) {
            hessian[a * p + b] += weight[s] * jacobian[a][s][t] * jacobian[b][s][t];
          }
        }
      }
    }
    // A parameter the data do not determine keeps the deviation of its
    // bounds as its error, and so does one whose Laplace error is wider.
    const auto set_error = [&](std::size_t k, double laplace_error, const char* what) {
      const auto position = static_cast<std::size_t>(stage.positions[k]);
      const double widest = bounds_deviation(stage.lower[k], stage.upper[k]);
      if (what == nullptr && !(laplace_error > widest)) {
        if (position < kModelParameters) day.standard_error[position] = laplace_error;
        return;
      }
      if (position < kModelParameters) day.standard_error[position] = widest;
      day.se_notes.push_back(note(stage.positions[k], what != nullptr ? what : "SE of the bounds"));
    };
    // Parameters the residuals do not depend on are left out.
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < p; ++k) {
      if (hessian[k * p + k] > 0.0 && std::isfinite(hessian[k * p + k])) {
        kept.push_back(k);
      } else {
        set_error(k, 0.0, "no effect (SE of the bounds)");
      }
    }
    const std::size_t d = kept.size();
    std::vector<double> covariance(d * d);
    for (std::size_t a = 0; a < d; ++a)
      for (std::size_t b = 0; b < d; ++b) covariance[a * d + b] = hessian[kept[a] * p + kept[b]];
    if (d == 0) continue;
    if (!invert_positive_definite(covariance, d)) {
      for (std::size_t a = 0; a < d; ++a)
        set_error(kept[a], 0.0, "not determined (SE of the bounds)");
      continue;
    }
    for (std::size_t a = 0; a < d; ++a)
      set_error(kept[a], std::sqrt(covariance[a * d + a]), nullptr);
    for (std::size_t a = 0; a < d; ++a) {
      for (std::size_t b = a + 1; b < d; ++b) {
        const double r =
            covariance[a * d + b] / std::sqrt(covariance[a * d + a] * covariance[b * d + b]);
        if (!std::isfinite(r)) continue;
        if (has_pair && !(std::fabs(r) > std::fabs(day.corr_max))) continue;
        has_pair = true;
        day.corr_max = r;
        day.corr_pair = std::string(posterior_parameter_name(stage.positions[kept[a]])) + ":" +
                        posterior_parameter_name(stage.positions[kept[b]]);
      }
    }
  }
}

}  // namespace fluxcanopy
