// The two objective models' evaluations on prepared window terms: the big
// leaf, two-leaf and multi-layer canopies of the photosynthesis stage, and
// the transpiration stage, on the pool's threads in parts for a long record.
#include "physiology/objective_models.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "physiology/c3_lanes.h"
#include "physiology/canopy_runs.h"
#include "physiology/window_leaves.h"

namespace fluxcanopy {

using namespace window;

namespace {

CanopyResult big_leaf(const Evaluation& e, const RecordTerms& t) {
  const LeafParameters lp{e.c.Vcmax25, e.c.Jmax25, e.c.b, e.c.m};
  double light = t.light[0];
  const double r_f = t.r_f;
  if (e.w.config.OmegaOptimization != 0) {
    const CanopyRecord& r = e.w.records[static_cast<std::size_t>(t.record)];
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, canopy::kBigLeafKn);
    if (is_missing(s.I_sun)) return kMissingResult;
    light = partitioned_light(e.variant, t.leaf, s.I_sun + s.I_shade);
  }
  const double f_h = humidity_factor_of(t, e.c);
  const LeafSolution s =
      solve_leaf_fast(t, e.variant, e.c3, light, r_f, lp, f_h, e.c.stomatal_model);
  return {s.A, leaf_transpiration(t, s)};
}

// The sunlit and shaded leaves of one record (C3: their passes side by
// side). When the sunlit leaf has no solution the shaded one is not used;
// `failed` then holds the record's result, else the shaded leaf's failure,
// if any.
struct SunShadeLeaves {
  LeafSolution sun, shade;
  bool failed = false;
  CanopyResult failure{};
};

SunShadeLeaves solve_sun_shade(const Evaluation& e, const RecordTerms& t, double light_sun,
                               double light_shade, const LeafParameters& sun_p,
                               const LeafParameters& shade_p, double f_h) {
  SunShadeLeaves r;
  if (e.c3) {
    C3Leaf x = start_c3_leaf(t, e.variant, light_sun, sun_p, f_h, e.c.stomatal_model);
    C3Leaf y = start_c3_leaf(t, e.variant, light_shade, shade_p, f_h, e.c.stomatal_model);
    run_c3_pair(x, y);
    r.sun = finish_c3_leaf(x);
    if (!is_missing(r.sun.A)) r.shade = finish_c3_leaf(y);
  } else {
    r.sun = solve_leaf_fast(t, e.variant, e.c3, light_sun, 1.0, sun_p, f_h, e.c.stomatal_model);
    if (!is_missing(r.sun.A)) {
      r.shade =
          solve_leaf_fast(t, e.variant, e.c3, light_shade, 1.0, shade_p, f_h, e.c.stomatal_model);
    }
  }
  const LeafSolution* missing =
      is_missing(r.sun.A) ? &r.sun : (is_missing(r.shade.A) ? &r.shade : nullptr);
  if (missing != nullptr) {
    r.failed = true;
    r.failure = {missing->A, leaf_transpiration(t, *missing)};
  }
  return r;
}

CanopyResult two_leaf(const Evaluation& e, const RecordTerms& t) {
  double w_sun = t.w_sun;
  double light_sun = t.light[0];
  double light_shade = t.light[1];
  if (e.w.config.OmegaOptimization != 0) {
    const CanopyRecord& r = e.w.records[static_cast<std::size_t>(t.record)];
    const double Kn = canopy::two_leaf_kn(e.prototype, r);
    const SunShade s = sun_shade_radiation(e.prototype, r.PPFD_direct, r.PPFD_diffuse, r.L_t, r.kb,
                                           r.kb_prime, r.rho_cb, r.rho_cd, Kn);
    if (is_missing(s.I_sun) || is_missing(s.w_sun)) return kMissingResult;
    w_sun = s.w_sun;
    light_sun = partitioned_light(e.variant, t.leaf, s.I_sun);
    light_shade = partitioned_light(e.variant, t.leaf, s.I_shade);
  }
  const double f_h = humidity_factor_of(t, e.c);
  const LeafParameters sun_p{w_sun * e.c.Vcmax25, w_sun * e.c.Jmax25, w_sun * e.c.b, e.c.m};
  const double w_shade = 1.0 - w_sun;
  const LeafParameters shade_p{w_shade * e.c.Vcmax25, w_shade * e.c.Jmax25, w_shade * e.c.b, e.c.m};
  const SunShadeLeaves leaves = solve_sun_shade(e, t, light_sun, light_shade, sun_p, shade_p, f_h);
  if (leaves.failed) return leaves.failure;
  const double A = leaves.sun.A + leaves.shade.A;
  return {A, canopy_transpiration(t, e.c, A, f_h)};
}

// Runs part(begin, end) over [0, count): on the pool's threads in parts when
// the records are many (the whole-period inversion), else in one call. Each
// record's outputs are written by exactly one part, so the results do not
// depend on the split.
void in_parts(std::size_t count, ThreadPool* pool,
              const std::function<void(std::size_t, std::size_t)>& part) {
  // Below this, dispatching to threads costs more than it saves.
  constexpr std::size_t kLeastRecordsForThreads = 2048;
  if (pool == nullptr || pool->size() == 1 || count < kLeastRecordsForThreads) {
    part(0, count);
    return;
  }
  const auto parts = static_cast<std::size_t>(pool->size()) * 4;
  pool->parallel_for(parts, [&](std::size_t k) {
    // Even boundaries keep the big-leaf pairs of a single run.
    const std::size_t begin = (count * k / parts) & ~std::size_t{1};
    const std::size_t end = k + 1 == parts ? count : (count * (k + 1) / parts) & ~std::size_t{1};
    part(begin, end);
  });
}

}  // namespace

namespace window {

// The multi-layer canopy of one record: its layers' leaves in layer order
// (C3 with one leaf per layer: two layers side by side); the first leaf
// without a solution ends the canopy with its result.
CanopyResult multilayer(const Evaluation& e, const RecordTerms& t, LayerBoundaryTable& shared) {
  if (e.c.Vcmax25 > canopy::kRejectedVcmax25) {
    // The rejected parameter set leaves the model's transpiration at 0.
    return {canopy::kRejectedAssimilation, 0.0};
  }
  if (t.radiation_missing) return kMissingResult;
  LayerProfile profile = layer_profile(e, e.w.records[static_cast<std::size_t>(t.record)], shared);
  const bool sun_and_shade = e.w.config.canopy_structure == Canopy::kSunShadeLayers;
  const double f_h = humidity_factor_of(t, e.c);
  double sum_A = 0.0;
  const int layers = profile.layer_count();
  if (!sun_and_shade && e.c3) {
    for (int i = 0; i < layers; i += 2) {
      const LayerLight first = profile.layer(i);
      C3Leaf x = start_c3_leaf(t, e.variant, partitioned_light(e.variant, t.leaf, first.absorbed),
                               layer_parameters(e.c, first.capacity), f_h, e.c.stomatal_model);
      if (i + 1 == layers) {
        while (x.active) c3_pass(x);
      } else {
        const LayerLight second = profile.layer(i + 1);
        C3Leaf y =
            start_c3_leaf(t, e.variant, partitioned_light(e.variant, t.leaf, second.absorbed),
                          layer_parameters(e.c, second.capacity), f_h, e.c.stomatal_model);
        run_c3_pair(x, y);
        const LeafSolution s = finish_c3_leaf(x);
        if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
        sum_A += first.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
        const LeafSolution s2 = finish_c3_leaf(y);
        if (is_missing(s2.A)) return {s2.A, leaf_transpiration(t, s2)};
        sum_A += second.leaf_area * (s2.A < 0.0 ? 0.0 : s2.A);
        continue;
      }
      const LeafSolution s = finish_c3_leaf(x);
      if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
      sum_A += first.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
    }
    return {sum_A, canopy_transpiration(t, e.c, sum_A, f_h)};
  }
  for (int i = 0; i < layers; ++i) {
    const LayerLight layer = profile.layer(i);
    const LeafParameters lp = layer_parameters(e.c, layer.capacity);
    if (!sun_and_shade) {
      const LeafSolution s =
          solve_leaf_fast(t, e.variant, e.c3, partitioned_light(e.variant, t.leaf, layer.absorbed),
                          1.0, lp, f_h, e.c.stomatal_model);
      if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
      sum_A += layer.leaf_area * (s.A < 0.0 ? 0.0 : s.A);
      continue;
    }
    const double sunlit_area = layer.sunlit_fraction * layer.leaf_area;
    const double shaded_area = (1.0 - layer.sunlit_fraction) * layer.leaf_area;
    const double light_sun = partitioned_light(e.variant, t.leaf, layer.sunlit);
    const double light_shade = partitioned_light(e.variant, t.leaf, layer.shaded);
    const SunShadeLeaves leaves = solve_sun_shade(e, t, light_sun, light_shade, lp, lp, f_h);
    if (leaves.failed) return leaves.failure;
    sum_A += sunlit_area * (leaves.sun.A < 0.0 ? 0.0 : leaves.sun.A);
    sum_A += shaded_area * (leaves.shade.A < 0.0 ? 0.0 : leaves.shade.A);
  }
  return {sum_A, canopy_transpiration(t, e.c, sum_A, f_h)};
}

// The stage's transpiration of one record.
double transpiration_record(const RecordTerms& t, const Candidate& c, PhotosynthesisVariant variant,
                            bool c3) {
  const double f_h = humidity_factor_of(t, c);
  const double A_obs = t.A_obs;
  // Stomatal state of the observed assimilation (solve_leaf_given_assimilation).
  const kernels::ObservedState<double> o =
      kernels::with_stomatal_model(c.stomatal_model, [&]<class Stomata>() {
        const kernels::StomatalLeaf<double> leaf{
            t.Ca, t.gbc, c.m, c.b, f_h, Stomata::kNeedsCompensationPoint ? t.Gamma_ppm : 0.0};
        return kernels::observed_state<Stomata>(A_obs, t.Cs_obs, leaf, t.inv_ga_m, t.rho_m, t.dw,
                                                t.rho);
      });
  const double transpiration = o.E;
  // The rejection test, its terms computed only as far as it needs them:
  // the limiting rates (two analytical solutions) only for a Ci that
  // passes.
  bool rejected = o.ci_rejected;
  if (!rejected) {
    if (c3) {
      // The two limiting rates share the stomatal terms of the cubic;
      // the electron-transport one is decided only when the Rubisco one
      // does not already reject.
      const C3Rates<double> vr = c3_rates(variant, t.leaf, c.Vcmax25, c.Jmax25, t.light_apar);
      // The cubic's arguments for rate V, e and its Kp, eK.
      const auto args = [&](double V, double e, double Kp, double eK) {
        return CubicArgs{c.m,  c.b,   f_h,   V,         e, Kp, eK, t.leaf.Gp, t.leaf.Gp_Ca_minus_1,
                         t.Ca, vr.Rd, t.gbc, t.CaCa_gbc};
      };
      const CubicArgs rubisco = args(vr.Vcmax, 1.0, t.leaf.Kp_rubisco, t.leaf.eK_rubisco);
      const CubicArgs electron = args(vr.J, 4.0, t.leaf.Kp_electron, t.leaf.eK_electron);
      const StomatalCubicTerms s = stomatal_cubic_terms(rubisco);
      rejected =
          c3_below(kMinRejectionRate, rubisco, s) || c3_below(kMinRejectionRate, electron, s);
    } else {
      const double Av = cubic_c4_terms(t.leaf, c.Vcmax25, c.m, c.b, f_h, t.light_apar, t.r_f);
      rejected = Av < kMinRejectionRate;
    }
  }
  return rejected ? kRejectedTranspiration : finite_or_missing(transpiration);
}

}  // namespace window

void evaluate_assimilation(const std::vector<double>& parameters, const WindowTerms& w,
                           ModelOutput& output, ThreadPool* pool) {
  std::fill(output.assimilation.begin(), output.assimilation.end(), MISSING_VALUE);
  std::fill(output.transpiration.begin(), output.transpiration.end(), MISSING_VALUE);
  const ModelConfiguration& config = w.config;
  const Candidate c = make_candidate(parameters, config);
  CanopyParameters prototype(MISSING_VALUE, config);
  prototype.assign_parameters(parameters);
  double Kn_layers = config.Kn;
  if (config.layered() && Kn_layers < 0.0 && c.Vcmax25 <= canopy::kRejectedVcmax25) {
    Kn_layers = std::min(std::exp(0.00963 * c.Vcmax25 - 2.43), 1.0);
  }
  const Evaluation e{w, c, prototype, config.photosynthesis_variant, config.c3(), Kn_layers};
  const bool big_leaf_pairs =
      config.canopy_structure == Canopy::kBigLeaf && config.c3() && config.OmegaOptimization == 0;
  const bool two_leaf_lanes = config.canopy_structure == Canopy::kTwoLeaf && config.c3() &&
                              config.OmegaOptimization == 0 && c3_lanes_available();
  const bool multilayer_lanes = config.layered() && config.c3() && c3_lanes_available() &&
                                c.Vcmax25 <= canopy::kRejectedVcmax25;
  const auto run = [&](std::size_t begin, std::size_t end) {
    if (multilayer_lanes) {
      evaluate_multilayer_lanes(e, begin, end, output);
      return;
    }
    if (big_leaf_pairs) {
      evaluate_big_leaf_pairs(e, begin, end, output);
      return;
    }
    if (two_leaf_lanes) {
      evaluate_two_leaf_lanes(e, begin, end, output);
      return;
    }
    LayerBoundaryTable shared(prototype, Kn_layers);
    for (std::size_t k = begin; k < end; ++k) {
      const RecordTerms& t = w.terms[w.assimilation[k]];
      CanopyResult result;
      switch (config.canopy_structure) {
        case Canopy::kBigLeaf:
          result = big_leaf(e, t);
          break;
        case Canopy::kTwoLeaf:
          result = two_leaf(e, t);
          break;
        default:
          result = multilayer(e, t, shared);
          break;
      }
      output.assimilation[t.index] = finite_or_missing(result.A);
      output.transpiration[t.index] = finite_or_missing(result.transpiration);
    }
  };
  in_parts(w.assimilation.size(), pool, run);
}

void evaluate_transpiration(const std::vector<double>& parameters, const WindowTerms& w,
                            ModelOutput& output, ThreadPool* pool) {
  std::fill(output.assimilation.begin(), output.assimilation.end(), MISSING_VALUE);
  std::fill(output.transpiration.begin(), output.transpiration.end(), MISSING_VALUE);
  const ModelConfiguration& config = w.config;
  const Candidate c = make_candidate(parameters, config);
  const PhotosynthesisVariant variant = config.photosynthesis_variant;
  const bool c3 = config.c3();
  const auto run = [&](std::size_t begin, std::size_t end) {
    if (!c3 || !c3_lanes_available()) {
      for (std::size_t k = begin; k < end; ++k) {
        const RecordTerms& t = w.terms[w.transpiration[k]];
        output.transpiration[t.index] = transpiration_record(t, c, variant, c3);
      }
      return;
    }
    evaluate_transpiration_lanes(w, c, variant, begin, end, output);
  };
  in_parts(w.transpiration.size(), pool, run);
}

}  // namespace fluxcanopy
