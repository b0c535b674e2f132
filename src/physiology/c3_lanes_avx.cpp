// The lanes of c3_lanes.h; this file alone is compiled for AVX
// (see CMakeLists.txt). It includes the intrinsics, the header of plain
// structures and the leaf kernels, which it compiles for AVX in a namespace
// of their own (kernels::avx), so no function compiled for AVX can stand in
// for the baseline copy.
#include "physiology/c3_lanes.h"

#if defined(__x86_64__) && defined(__AVX__)
#include <immintrin.h>

// The primitives of the kernels' number type for four lanes of doubles
// (GCC's vector of four doubles, whose operators are the lanes' IEEE
// arithmetic; __m256d itself carries attributes a template argument drops).
namespace fluxcanopy::kernels {
inline namespace avx {
using Lanes4 = __v4df;
inline Lanes4 sqrt_of(Lanes4 x) { return _mm256_sqrt_pd(x); }
inline Lanes4 abs_of(Lanes4 x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
inline Lanes4 less(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline Lanes4 greater(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline Lanes4 equal(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline Lanes4 not_equal(Lanes4 a, Lanes4 b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
inline Lanes4 either(Lanes4 a, Lanes4 b) { return _mm256_or_pd(a, b); }
inline Lanes4 both(Lanes4 a, Lanes4 b) { return _mm256_and_pd(a, b); }
inline Lanes4 select(Lanes4 mask, Lanes4 if_true, Lanes4 if_false) {
  return _mm256_blendv_pd(if_false, if_true, mask);
}
}  // namespace avx
}  // namespace fluxcanopy::kernels

#define FLUXCANOPY_KERNEL_TARGET avx
#include "physiology/leaf_kernels.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy::kernels::avx {
template <>
inline Lanes4 splat<Lanes4>(double x) {
  return _mm256_set1_pd(x);
}
}  // namespace fluxcanopy::kernels::avx

namespace fluxcanopy {

namespace {

using V = kernels::Lanes4;
constexpr int kGroups = 4;           // vectors of four lanes
constexpr int kLanes = 4 * kGroups;  // leaves in flight

// All bits of the lanes whose value is finite.
V finite(V x) {
  return _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x),
                       _mm256_set1_pd(1.7976931348623157e308), _CMP_LE_OQ);
}

// The mask of the first `count` (1 to 4) lanes, for masked loads and stores.
__m256i first_lanes(std::size_t count) {
  static const long long kMasks[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMasks + 4 - count));
}

// The state of the leaves in flight, lane by lane.
struct Lanes {
  alignas(32) double P[kLanes], Gamma_star[kLanes], two_Gamma_star[kLanes], Km[kLanes];
  alignas(32) double Vcmax[kLanes], J[kLanes], Rd[kLanes], Ca[kLanes], gbc[kLanes];
  alignas(32) double f_h[kLanes], Gamma_ppm[kLanes], m[kLanes], b[kLanes];
  alignas(32) double Ci[kLanes], previous_Ci[kLanes], A[kLanes], gs[kLanes], passes[kLanes];
  std::size_t leaf[kLanes];
};

void load_leaf(const C3FixedPointBatch& in, std::size_t k, Lanes& l, int lane) {
  l.P[lane] = in.P[k];
  l.Gamma_star[lane] = in.Gamma_star[k];
  l.two_Gamma_star[lane] = in.two_Gamma_star[k];
  l.Km[lane] = in.Km[k];
  l.Vcmax[lane] = in.Vcmax[k];
  l.J[lane] = in.J[k];
  l.Rd[lane] = in.Rd[k];
  l.Ca[lane] = in.Ca[k];
  l.gbc[lane] = in.gbc[k];
  l.f_h[lane] = in.f_h[k];
  l.Gamma_ppm[lane] = in.Gamma_ppm[k];
  l.m[lane] = in.m[k];
  l.b[lane] = in.b[k];
  // The scalar solve's start.
  l.Ci[lane] = 0.7 * in.Ca[k];
  l.previous_Ci[lane] = in.first_previous;
  l.passes[lane] = 0.0;
  l.leaf[lane] = k;
}

// One pass of the four lanes from `g`; returns the lanes that are done
// (bit i: lane g + i) and, in `converged`, those of them that converged.
template <class Model>
unsigned pass(const C3FixedPointBatch& in, Lanes& l, int g, unsigned& converged) {
  const auto at = [g](const double* p) { return _mm256_load_pd(p + g); };
  const kernels::C3Biochemistry<V> bio{
      at(l.P), at(l.Gamma_star), at(l.two_Gamma_star), at(l.Km), at(l.Vcmax), at(l.J), at(l.Rd)};
  const kernels::StomatalLeaf<V> stomata{at(l.Ca), at(l.gbc), at(l.m),
                                         at(l.b),  at(l.f_h), at(l.Gamma_ppm)};
  kernels::C3PassState<V> x{at(l.Ci), at(l.previous_Ci), _mm256_setzero_pd(), _mm256_setzero_pd()};
  // Converged when Ci moved less than the tolerance; else the next pass
  // compares with this Ci, and the solve stops after max_passes passes.
  const V done_converging = kernels::c3_pass<Model>(bio, stomata, x);
  const V passes = at(l.passes) + 1.0;
  const V out_of_passes = _mm256_cmp_pd(passes, _mm256_set1_pd(in.max_passes), _CMP_GE_OQ);
  _mm256_store_pd(l.A + g, x.A);
  _mm256_store_pd(l.gs + g, x.gs);
  _mm256_store_pd(l.Ci + g, x.Ci);
  _mm256_store_pd(l.previous_Ci + g, x.previous_Ci);
  _mm256_store_pd(l.passes + g, passes);
  converged = static_cast<unsigned>(_mm256_movemask_pd(done_converging));
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(done_converging, out_of_passes)));
}

template <class Model>
void run(const C3FixedPointBatch& in) {
  Lanes l;
  std::size_t next = 0;
  unsigned occupied = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    // Lanes without a leaf repeat the first leaf's numbers, which are
    // ordinary ones, and their results are never read.
    load_leaf(in, next < in.count ? next : 0, l, lane);
    if (next < in.count) {
      occupied |= 1u << lane;
      ++next;
    }
  }
  while (occupied != 0) {
    unsigned done = 0;
    unsigned converged = 0;
    for (int group = 0; group < kGroups; ++group) {
      if (((occupied >> (4 * group)) & 0xFu) == 0) continue;
      unsigned group_converged = 0;
      done |= pass<Model>(in, l, 4 * group, group_converged) << (4 * group);
      converged |= group_converged << (4 * group);
    }
    done &= occupied;
    while (done != 0) {
      const int lane = __builtin_ctz(done);
      done &= done - 1;
      const std::size_t k = l.leaf[lane];
      in.A[k] = l.A[lane];
      in.gs[k] = l.gs[lane];
      in.Ci[k] = l.Ci[lane];
      in.converged[k] = (converged >> lane) & 1u;
      if (next < in.count) {
        load_leaf(in, next++, l, lane);
      } else {
        occupied &= ~(1u << lane);
      }
    }
  }
}

// The results of the converged leaves as the objective model writes them,
// four leaves a vector (the last one masked): the gross assimilation at the
// final Ci and the transpiration at the final gs, each the missing marker
// when not finite, the transpiration also when Ci is rejected.
void finish(const C3FixedPointBatch& in) {
  const V missing = _mm256_set1_pd(in.missing);
  for (std::size_t k = 0; k < in.count; k += 4) {
    const __m256i mask = first_lanes(in.count - k < 4 ? in.count - k : 4);
    const auto load = [&](const double* p) { return _mm256_maskload_pd(p + k, mask); };
    const V Ci = load(in.Ci);
    // Net assimilation with Rd = 0.
    const kernels::C3Biochemistry<V> bio{
        load(in.P),     load(in.Gamma_star), load(in.two_Gamma_star), load(in.Km),
        load(in.Vcmax), load(in.J),          _mm256_setzero_pd()};
    const V A = kernels::c3_gross(Ci, bio) - 0.0;
    _mm256_maskstore_pd(in.gross + k, mask, A);
    if (in.model_A == nullptr) continue;
    const V E = kernels::transpiration(load(in.gs), load(in.inv_ga_m), load(in.rho_m), load(in.dw),
                                       load(in.rho));
    const V rejected = kernels::forward_ci_rejected(Ci, load(in.Ca));
    _mm256_maskstore_pd(in.model_A + k, mask, _mm256_blendv_pd(missing, A, finite(A)));
    _mm256_maskstore_pd(in.model_E + k, mask,
                        _mm256_blendv_pd(missing, E, _mm256_andnot_pd(rejected, finite(E))));
  }
}

// The sign test of one analytical solution (as the scalar transpiration
// stage's, whose comment gives the error bounds) for four records: whether
// the root is surely below `limit` or surely not (no root: the `missing`
// marker); a lane in neither mask is undecided. e is 1 (Rubisco) or 4
// (electron transport); alpha, beta, theta and gamma are the stomatal terms.
struct SignTest {
  __m256d below, above;
};

SignTest root_below(double limit, double missing, V rate, double e, V Kp, V eK, V Gp,
                    V Gp_Ca_minus_1, V Rd, const kernels::StomatalCubicTerms<V>& s) {
  const V sign = _mm256_set1_pd(-0.0);
  const kernels::CubicCoefficients<V> k =
      kernels::c3_cubic_coefficients(s, rate, e, Kp, eK, Gp, Gp_Ca_minus_1, Rd);
  const V a3 = k.a3;
  const V base = k.base;
  __m256d ok = _mm256_cmp_pd(base, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d R = _mm256_sqrt_pd(base);
  const __m256d Q3 = base * R;
  ok = _mm256_and_pd(ok, finite(Q3));
  const V x = kernels::c3_cubic_x(k, Q3);
  // No root: below when the missing marker is.
  const __m256d ax = _mm256_andnot_pd(sign, x);
  const __m256d none =
      _mm256_and_pd(ok, _mm256_cmp_pd(ax, _mm256_set1_pd(1.0 + 1e-12), _CMP_GT_OQ));
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(ax, _mm256_set1_pd(1.0 - 1e-12), _CMP_LE_OQ));
  const __m256d half_inv_R = 0.5 / R;
  const __m256d c_L = (limit * 1e-6 + a3) * half_inv_R;
  const __m256d tol_c = 1e-9 * (R + _mm256_andnot_pd(sign, a3)) * half_inv_R;
  ok = _mm256_and_pd(ok, _mm256_and_pd(finite(c_L), finite(tol_c)));
  const __m256d near = _mm256_cmp_pd(ax, _mm256_set1_pd(1.0 - 1e-6), _CMP_GT_OQ);
  // Near |x| = 1: c within w of the interval's end on the side of x's sign.
  const __m256d w = _mm256_sqrt_pd(2.0 * (1.0 - ax) + 1e-14) * (1.001 / 3.0) + 1e-12;
  const __m256d positive = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d low = _mm256_blendv_pd(0.5 - w, _mm256_set1_pd(-0.5 - 1e-12), positive);
  const __m256d high = _mm256_blendv_pd(_mm256_set1_pd(0.5 + 1e-12), -0.5 + w, positive);
  const __m256d near_below = _mm256_cmp_pd(high + tol_c, c_L, _CMP_LT_OQ);
  const __m256d near_above = _mm256_cmp_pd(low - tol_c, c_L, _CMP_GT_OQ);
  // Elsewhere: the sign of g at c_L clamped to [-1/2, 1/2] as std::clamp does.
  const __m256d lowest = _mm256_set1_pd(-0.5);
  const __m256d highest = _mm256_set1_pd(0.5);
  const __m256d c =
      _mm256_blendv_pd(_mm256_blendv_pd(c_L, highest, _mm256_cmp_pd(highest, c_L, _CMP_LT_OQ)),
                       lowest, _mm256_cmp_pd(c_L, lowest, _CMP_LT_OQ));
  const __m256d g = 4.0 * c * c * c - 3.0 * c - x;
  const __m256d far_below = _mm256_cmp_pd(g, -4.0 * tol_c, _CMP_LT_OQ);
  const __m256d far_above = _mm256_cmp_pd(g, 4.0 * tol_c, _CMP_GT_OQ);
  const __m256d below = _mm256_and_pd(ok, _mm256_blendv_pd(far_below, near_below, near));
  const __m256d above = _mm256_and_pd(ok, _mm256_blendv_pd(far_above, near_above, near));
  const bool missing_below = missing < limit;
  return {_mm256_or_pd(below, missing_below ? none : _mm256_setzero_pd()),
          _mm256_or_pd(above, missing_below ? _mm256_setzero_pd() : none)};
}

template <class Model>
void transpiration(const C3TranspirationBatch& in) {
  const __m256d m = _mm256_set1_pd(in.m);
  const __m256d b = _mm256_set1_pd(in.b);
  for (std::size_t k = 0; k < in.count; k += 4) {
    const std::size_t left = in.count - k < 4 ? in.count - k : 4;
    const __m256i mask = first_lanes(left);
    const auto load = [&](const double* p) { return _mm256_maskload_pd(p + k, mask); };
    const V A = load(in.A_obs);
    const V Ca = load(in.Ca);
    const V gbc = load(in.gbc);
    const V f_h = load(in.f_h);
    // The stomatal state of the observed assimilation and its transpiration.
    const kernels::StomatalLeaf<V> leaf{Ca, gbc, m, b, f_h, load(in.Gamma_ppm)};
    const kernels::ObservedState<V> o = kernels::observed_state<Model>(
        A, load(in.Cs_obs), leaf, load(in.inv_ga_m), load(in.rho_m), load(in.dw), load(in.rho));
    const V E = o.E;
    const V ci_rejected = o.ci_rejected;
    // The stomatal terms of the cubic, shared by both limiting rates.
    const kernels::StomatalCubicTerms<V> s =
        kernels::stomatal_cubic_terms(m, b, f_h, Ca, gbc, load(in.CaCa_gbc));
    const V Rd = load(in.Rd);
    const V Gp = load(in.Gp);
    const V Gp_Ca_minus_1 = load(in.Gp_Ca_minus_1);
    const SignTest rubisco =
        root_below(in.min_rate, in.missing, load(in.Vcmax), 1.0, load(in.Kp_rubisco),
                   load(in.eK_rubisco), Gp, Gp_Ca_minus_1, Rd, s);
    const SignTest electron =
        root_below(in.min_rate, in.missing, load(in.J), 4.0, load(in.Kp_electron),
                   load(in.eK_electron), Gp, Gp_Ca_minus_1, Rd, s);
    // Rejected by Ci, or by the Rubisco rate, or (the Rubisco rate not
    // below) by the electron-transport rate; accepted when neither rate is.
    const __m256d rejected = _mm256_or_pd(
        ci_rejected, _mm256_or_pd(rubisco.below, _mm256_and_pd(rubisco.above, electron.below)));
    const __m256d accepted =
        _mm256_andnot_pd(ci_rejected, _mm256_and_pd(rubisco.above, electron.above));
    const __m256d value =
        _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(in.missing), E, finite(E)),
                         _mm256_set1_pd(in.rejected_value), rejected);
    _mm256_maskstore_pd(in.E + k, mask, value);
    const unsigned decided =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(rejected, accepted)));
    for (std::size_t lane = 0; lane < left; ++lane) {
      in.undecided[k + lane] = ((decided >> lane) & 1u) == 0 ? 1 : 0;
    }
  }
}

}  // namespace

void c3_transpiration_lanes(const C3TranspirationBatch& batch) {
  kernels::with_stomatal_model(batch.stomatal_model,
                               [&]<class Model>() { transpiration<Model>(batch); });
}

void c3_fixed_points_lanes(const C3FixedPointBatch& batch) {
  if (batch.count == 0) return;
  kernels::with_stomatal_model(batch.stomatal_model, [&]<class Model>() { run<Model>(batch); });
  finish(batch);
}

}  // namespace fluxcanopy

#else
// Built without AVX (another processor): the same kernels one leaf at a
// time.
#include "physiology/leaf_kernels.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy {

// Leaves every record to the caller's own computation.
void c3_transpiration_lanes(const C3TranspirationBatch& in) {
  for (std::size_t k = 0; k < in.count; ++k) in.undecided[k] = 1;
}

void c3_fixed_points_lanes(const C3FixedPointBatch& in) {
  for (std::size_t k = 0; k < in.count; ++k) {
    const kernels::C3Biochemistry<double> bio{
        in.P[k], in.Gamma_star[k], in.two_Gamma_star[k], in.Km[k], in.Vcmax[k], in.J[k], in.Rd[k]};
    const kernels::StomatalLeaf<double> stomata{in.Ca[k], in.gbc[k], in.m[k],
                                                in.b[k],  in.f_h[k], in.Gamma_ppm[k]};
    kernels::C3PassState<double> x{0.7 * in.Ca[k], in.first_previous, 0.0, 0.0};
    bool converged = false;
    for (double passes = 0.0; passes < in.max_passes && !converged; passes += 1.0) {
      converged = kernels::with_stomatal_model(in.stomatal_model, [&]<class Model>() {
        return kernels::c3_pass<Model>(bio, stomata, x);
      });
    }
    in.A[k] = x.A;
    in.gs[k] = x.gs;
    in.Ci[k] = x.Ci;
    in.converged[k] = converged ? 1 : 0;
    // The results: gross assimilation at the final Ci, transpiration at
    // the final gs.
    const double gross = kernels::c3_gross(x.Ci, bio) - 0.0;
    in.gross[k] = gross;
    if (in.model_A == nullptr) continue;
    const double E = kernels::transpiration(x.gs, in.inv_ga_m[k], in.rho_m[k], in.dw[k], in.rho[k]);
    const bool rejected = kernels::forward_ci_rejected(x.Ci, in.Ca[k]);
    in.model_A[k] = std::isfinite(gross) ? gross : in.missing;
    in.model_E[k] = !rejected && std::isfinite(E) ? E : in.missing;
  }
}

}  // namespace fluxcanopy

#endif
