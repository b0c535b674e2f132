#include "reference_evaluation.h"

#include <algorithm>
#include <cmath>

#include "core/missing_value.h"
#include "physiology/canopy_models.h"
#include "physiology/leaf_photosynthesis.h"
#include "physiology/leaf_solver.h"

namespace fluxcanopy::reference {

namespace {

void run_structure(CanopyModel& model, const CanopyRecord& r) {
  switch (model.parameters.config.canopy_structure) {
    case Canopy::kBigLeaf:
      run_big_leaf(model, r);
      break;
    case Canopy::kTwoLeaf:
      run_two_leaf(model, r);
      break;
    default:
      run_multilayer(model, r);
      break;
  }
}

void resize_output(ModelOutput& output, std::size_t n) {
  output.assimilation.resize(n);
  output.transpiration.resize(n);
}

}  // namespace

void assimilation_objective_model(const std::vector<double>& parameters, const ModelInput& in,
                                  ModelOutput& output, const ModelConfiguration& config) {
  const std::size_t n = in.size();
  resize_output(output, n);
  CanopyModel prototype(MISSING_VALUE, config);
  prototype.parameters.assign_parameters(parameters);
  prototype.parameters.diagnostics = false;
  const bool needs_partition = config.canopy_structure != Canopy::kBigLeaf;
  for (std::size_t i = 0; i < n; ++i) {
    output.assimilation[i] = MISSING_VALUE;
    output.transpiration[i] = MISSING_VALUE;
    if (is_missing(in.Ca[i]) || is_missing(in.APAR[i]) || is_missing(in.Ts[i]) ||
        is_missing(in.D0[i]) || is_missing(in.q[i]) || is_missing(in.qsat_Ts[i]) ||
        is_missing(in.Pa[i]) || is_missing(in.gc[i]) || is_missing(in.ga[i]) ||
        is_missing(in.T_growth[i])) {
      continue;
    }
    if (needs_partition &&
        !(in.PPFD_sun[i] >= 0.0 && in.PPFD_shade[i] >= 0.0 && in.LAI_sun[i] >= 0.0 &&
          in.LAI_shade[i] >= 0.0 && in.Weight_sun[i] > 0.0 && in.Weight_shade[i] > 0.0)) {
      continue;
    }
    const CanopyRecord r = canopy_record(in, i, in.ga[i], in.F_L[i]);
    CanopyModel model = prototype;
    run_structure(model, r);
    output.assimilation[i] = finite_or_missing(model.results.A);
    output.transpiration[i] = finite_or_missing(model.results.transpiration);
  }
}

void stomatal_objective_model(const std::vector<double>& parameters, const ModelInput& in,
                              ModelOutput& output, const ModelConfiguration& config) {
  const std::size_t n = in.size();
  resize_output(output, n);
  CanopyModel prototype(MISSING_VALUE, config);
  prototype.parameters.assign_parameters(parameters);
  for (std::size_t i = 0; i < n; ++i) {
    output.assimilation[i] = MISSING_VALUE;
    output.transpiration[i] = MISSING_VALUE;
    if (is_missing(in.Ca[i]) || is_missing(in.APAR[i]) || is_missing(in.GPP[i]) ||
        is_missing(in.Ts[i]) || is_missing(in.D0[i]) || is_missing(in.q[i]) ||
        is_missing(in.qsat_Ts[i]) || is_missing(in.Pa[i]) || is_missing(in.gc[i]) ||
        is_missing(in.ga[i]) || is_missing(in.T_growth[i])) {
      continue;
    }
    LeafEnvironment env;
    env.Ca = in.Ca[i];
    env.I = in.APAR[i];
    env.Ta = in.Ta[i];
    env.TL = in.Ts[i];
    env.q = in.q[i];
    env.qsat_Ts = in.qsat_Ts[i];
    env.P = in.Pa[i];
    env.g_surface = in.gc[i];
    env.ga = in.ga[i];
    env.Tg = in.T_growth[i];
    env.r_f = in.F_L[i];
    CanopyModel model = prototype;
    solve_leaf_given_assimilation(model, env, in.GPP[i]);
    output.transpiration[i] = finite_or_missing(model.results.transpiration);
  }
}

double light_threshold(const std::vector<double>& gpp, const std::vector<double>& apar,
                       double fraction) {
  double A_max = MISSING_VALUE;
  double I_max = MISSING_VALUE;
  for (double a : gpp) {
    if (!is_missing(a) && a > A_max) A_max = a;
  }
  for (double i : apar) {
    if (!is_missing(i) && i > I_max) I_max = i;
  }
  // Only pairs with both values present enter the fit.
  std::vector<double> A;
  std::vector<double> I;
  const std::size_t n = std::min(gpp.size(), apar.size());
  A.reserve(n);
  I.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_missing(gpp[k]) && !is_missing(apar[k])) {
      A.push_back(gpp[k]);
      I.push_back(apar[k]);
    }
  }

  double best_sum = NO_RESULT_VALUE;
  double best_P = 0.0;
  double best_alpha = 0.01;
  for (int j = 0; j < 100; ++j) {
    const double P = j * 0.01 * A_max;
    for (int k = 0; k < 100; ++k) {
      const double alpha = k * 0.01 * A_max / (0.05 * I_max);
      const double half_saturation = P / alpha;  // umol m-2 s-1
      double sum = 0.0;
      for (std::size_t m = 0; m < A.size(); ++m) {
        const double d = A[m] - P * I[m] / (half_saturation + I[m]);
        sum += d * d;
      }
      if (sum < best_sum) {
        best_sum = sum;
        best_P = P;
        best_alpha = alpha;
      }
    }
  }

  const double limit = std::trunc(I_max);
  for (double light = 0.0; light < limit; light += 1.0) {
    if (fraction * best_P < light * best_P / (best_P / best_alpha + light)) return light;
  }
  return limit;
}

}  // namespace fluxcanopy::reference
