// The lanes of c3_lanes.h; this file alone is compiled for AVX
// (see CMakeLists.txt) and includes nothing but the intrinsics and the
// header of plain structures.
#include "physiology/c3_lanes.h"

#if defined(__x86_64__) && defined(__AVX__)
#include <immintrin.h>

namespace fluxcanopy {

namespace {

constexpr int kGroups = 4;           // vectors of four lanes
constexpr int kLanes = 4 * kGroups;  // leaves in flight

// All bits of the lanes whose value is finite.
__m256d finite(__m256d x) {
  return _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x),
                       _mm256_set1_pd(1.7976931348623157e308), _CMP_LE_OQ);
}

// The mask of the first `count` (1 to 4) lanes, for masked loads and stores.
__m256i first_lanes(std::size_t count) {
  static const long long kMasks[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMasks + 4 - count));
}

// Gross assimilation at Ci (umol m-2 s-1), as the scalar solve: the smaller
// root of the Wc/Wj co-limitation at Cp = Ci 1e-6 P 100 (Pa).
__m256d gross_assimilation(__m256d Ci, __m256d P, __m256d Gamma_star, __m256d two_Gamma_star,
                           __m256d Km, __m256d Vcmax, __m256d J, double co_limitation) {
  const __m256d Cp = Ci * 1e-6 * P * 100.0;
  const __m256d Wc = (Cp - Gamma_star) * Vcmax / (Cp + Km);
  const __m256d Wj = (Cp - Gamma_star) * J * 0.25 / (Cp + two_Gamma_star);
  const __m256d sum = Wc + Wj;
  return (sum - _mm256_sqrt_pd(sum * sum - _mm256_set1_pd(4.0 * co_limitation) * Wc * Wj)) /
         (2.0 * co_limitation);
}

// Stomatal conductance for water vapour (mol m-2 s-1, not below b) of
// assimilation A at surface CO2 Cs, and the intercellular CO2 (ppm; Ca where
// a conductance is zero), as the scalar code. Gamma_ppm serves Leuning's
// form only.
struct Stomata {
  __m256d gs, Ci;
};

template <bool kLeuning>
Stomata stomata(__m256d A, __m256d Cs, __m256d Gamma_ppm, __m256d m, __m256d b, __m256d f_h,
                __m256d Ca, __m256d gbc, double diffusivity_ratio) {
  const __m256d m_A_f = m * A * f_h;
  __m256d gs;
  if constexpr (kLeuning) {
    gs = m_A_f / (Cs - Gamma_ppm) + b;
  } else {
    gs = m_A_f / Cs + b;
  }
  gs = _mm256_blendv_pd(gs, b, _mm256_cmp_pd(gs, b, _CMP_LT_OQ));
  const __m256d gsc = gs / diffusivity_ratio;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d no_conductance =
      _mm256_or_pd(_mm256_cmp_pd(gsc, zero, _CMP_EQ_OQ), _mm256_cmp_pd(gbc, zero, _CMP_EQ_OQ));
  return {gs, _mm256_blendv_pd(Ca - (gsc + gbc) * A / (gsc * gbc), Ca, no_conductance)};
}

// Transpiration (as the objective models' transpiration_of) at gs.
__m256d transpiration_at(__m256d gs, __m256d inv_ga_m, __m256d rho_m, __m256d dw, __m256d rho) {
  return 1e6 * (1.0 / (1.0 / gs + inv_ga_m)) / rho_m * dw * rho;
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
template <bool kLeuning>
unsigned pass(const C3FixedPointBatch& in, Lanes& l, int g, unsigned& converged) {
  const __m256d Ca = _mm256_load_pd(l.Ca + g);
  const __m256d gbc = _mm256_load_pd(l.gbc + g);
  const __m256d A =
      gross_assimilation(_mm256_load_pd(l.Ci + g), _mm256_load_pd(l.P + g),
                         _mm256_load_pd(l.Gamma_star + g), _mm256_load_pd(l.two_Gamma_star + g),
                         _mm256_load_pd(l.Km + g), _mm256_load_pd(l.Vcmax + g),
                         _mm256_load_pd(l.J + g), in.co_limitation) -
      _mm256_load_pd(l.Rd + g);
  const auto [gs, Ci] = stomata<kLeuning>(A, Ca - A / gbc, _mm256_load_pd(l.Gamma_ppm + g),
                                          _mm256_load_pd(l.m + g), _mm256_load_pd(l.b + g),
                                          _mm256_load_pd(l.f_h + g), Ca, gbc, in.diffusivity_ratio);
  // Converged when Ci moved less than the tolerance; else the next pass
  // compares with this Ci, and the solve stops after max_passes passes.
  const __m256d previous_Ci = _mm256_load_pd(l.previous_Ci + g);
  const __m256d moved = _mm256_andnot_pd(_mm256_set1_pd(-0.0), Ci - previous_Ci);
  const __m256d done_converging = _mm256_cmp_pd(moved, _mm256_set1_pd(in.ci_tolerance), _CMP_LT_OQ);
  const __m256d passes = _mm256_load_pd(l.passes + g) + 1.0;
  const __m256d out_of_passes = _mm256_cmp_pd(passes, _mm256_set1_pd(in.max_passes), _CMP_GE_OQ);
  _mm256_store_pd(l.A + g, A);
  _mm256_store_pd(l.gs + g, gs);
  _mm256_store_pd(l.Ci + g, Ci);
  _mm256_store_pd(l.previous_Ci + g, Ci);
  _mm256_store_pd(l.passes + g, passes);
  converged = static_cast<unsigned>(_mm256_movemask_pd(done_converging));
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(done_converging, out_of_passes)));
}

template <bool kLeuning>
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
      done |= pass<kLeuning>(in, l, 4 * group, group_converged) << (4 * group);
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
  const __m256d missing = _mm256_set1_pd(in.missing);
  const __m256d zero = _mm256_setzero_pd();
  for (std::size_t k = 0; k < in.count; k += 4) {
    const __m256i mask = first_lanes(in.count - k < 4 ? in.count - k : 4);
    const auto load = [&](const double* p) { return _mm256_maskload_pd(p + k, mask); };
    const __m256d Ci = load(in.Ci);
    // Net assimilation with Rd = 0.
    const __m256d A =
        gross_assimilation(Ci, load(in.P), load(in.Gamma_star), load(in.two_Gamma_star),
                           load(in.Km), load(in.Vcmax), load(in.J), in.co_limitation) -
        0.0;
    _mm256_maskstore_pd(in.gross + k, mask, A);
    if (in.model_A == nullptr) continue;
    const __m256d E =
        transpiration_at(load(in.gs), load(in.inv_ga_m), load(in.rho_m), load(in.dw), load(in.rho));
    const __m256d rejected =
        _mm256_or_pd(_mm256_cmp_pd(Ci, zero, _CMP_LT_OQ),
                     _mm256_cmp_pd(Ci / load(in.Ca), _mm256_set1_pd(in.max_ci_ratio), _CMP_GT_OQ));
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

SignTest root_below(double limit, double missing, __m256d V, double e, __m256d Kp, __m256d eK,
                    __m256d Gp, __m256d Gp_Ca_minus_1, __m256d Rd, __m256d alpha, __m256d beta,
                    __m256d theta, __m256d gamma) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d p = 1e-6 * ((e * Rd - V) * alpha + theta * Kp + e * beta);
  const __m256d q = 1e-12 * ((theta * Gp - beta) * V + (theta * Kp + e * beta) * Rd + eK * gamma);
  const __m256d r = 1e-18 * (Gp_Ca_minus_1 * V + eK * Rd) * gamma;
  const __m256d ae = alpha * e;
  const __m256d a3 = p / (3.0 * ae);
  const __m256d base = a3 * a3 - q / (3.0 * ae);
  __m256d ok = _mm256_cmp_pd(base, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d R = _mm256_sqrt_pd(base);
  const __m256d Q3 = base * R;
  ok = _mm256_and_pd(ok, finite(Q3));
  const __m256d x =
      -(r / ae - p * q / (3.0 * (ae * ae)) + 2.0 * (p * p * p) / (27.0 * (ae * ae * ae))) /
      (2.0 * Q3);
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

template <bool kLeuning>
void transpiration(const C3TranspirationBatch& in) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d m = _mm256_set1_pd(in.m);
  const __m256d b = _mm256_set1_pd(in.b);
  for (std::size_t k = 0; k < in.count; k += 4) {
    const std::size_t left = in.count - k < 4 ? in.count - k : 4;
    const __m256i mask = first_lanes(left);
    const auto load = [&](const double* p) { return _mm256_maskload_pd(p + k, mask); };
    const __m256d A = load(in.A_obs);
    const __m256d Ca = load(in.Ca);
    const __m256d gbc = load(in.gbc);
    const __m256d f_h = load(in.f_h);
    // The stomatal state of the observed assimilation and its transpiration.
    const auto [gs, Ci] = stomata<kLeuning>(A, load(in.Cs_obs), load(in.Gamma_ppm), m, b, f_h, Ca,
                                            gbc, in.diffusivity_ratio);
    const __m256d E =
        transpiration_at(gs, load(in.inv_ga_m), load(in.rho_m), load(in.dw), load(in.rho));
    const __m256d ci_rejected =
        _mm256_or_pd(_mm256_cmp_pd(Ci, zero, _CMP_LT_OQ),
                     _mm256_and_pd(_mm256_cmp_pd(A, zero, _CMP_GT_OQ),
                                   _mm256_cmp_pd(Ci / Ca, _mm256_set1_pd(1.0), _CMP_GT_OQ)));
    // The stomatal terms of the cubic, shared by both limiting rates.
    const __m256d mf = m * f_h;
    const __m256d alpha =
        _mm256_and_pd(_mm256_cmp_pd(gbc, zero, _CMP_NEQ_UQ), b / gbc + in.diffusivity_ratio - mf);
    const __m256d beta = ((mf - in.diffusivity_ratio) * gbc - 2.0 * b) * Ca;
    const __m256d theta = mf * gbc - b;
    const __m256d gamma = load(in.CaCa_gbc) * b;
    const __m256d Rd = load(in.Rd);
    const __m256d Gp = load(in.Gp);
    const __m256d Gp_Ca_minus_1 = load(in.Gp_Ca_minus_1);
    const SignTest rubisco =
        root_below(in.min_rate, in.missing, load(in.Vcmax), 1.0, load(in.Kp_rubisco),
                   load(in.eK_rubisco), Gp, Gp_Ca_minus_1, Rd, alpha, beta, theta, gamma);
    const SignTest electron =
        root_below(in.min_rate, in.missing, load(in.J), 4.0, load(in.Kp_electron),
                   load(in.eK_electron), Gp, Gp_Ca_minus_1, Rd, alpha, beta, theta, gamma);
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
  if (batch.leuning) {
    transpiration<true>(batch);
  } else {
    transpiration<false>(batch);
  }
}

void c3_fixed_points_lanes(const C3FixedPointBatch& batch) {
  if (batch.count == 0) return;
  if (batch.leuning) {
    run<true>(batch);
  } else {
    run<false>(batch);
  }
  finish(batch);
}

}  // namespace fluxcanopy

#else
// Built without AVX (another processor): the same solve one leaf at a time.
#include <cmath>

namespace fluxcanopy {

// Leaves every record to the caller's own computation.
void c3_transpiration_lanes(const C3TranspirationBatch& in) {
  for (std::size_t k = 0; k < in.count; ++k) in.undecided[k] = 1;
}

void c3_fixed_points_lanes(const C3FixedPointBatch& in) {
  for (std::size_t k = 0; k < in.count; ++k) {
    double Ci = 0.7 * in.Ca[k];
    double previous_Ci = in.first_previous;
    double A = 0.0;
    double gs = 0.0;
    bool converged = false;
    for (double passes = 0.0; passes < in.max_passes;) {
      const double Cp = Ci * 1e-6 * in.P[k] * 100.0;
      const double Wc = (Cp - in.Gamma_star[k]) * in.Vcmax[k] / (Cp + in.Km[k]);
      const double Wj = (Cp - in.Gamma_star[k]) * in.J[k] * 0.25 / (Cp + in.two_Gamma_star[k]);
      const double gross =
          ((Wc + Wj) - std::sqrt((Wc + Wj) * (Wc + Wj) - 4.0 * in.co_limitation * Wc * Wj)) /
          (2.0 * in.co_limitation);
      A = gross - in.Rd[k];
      const double Cs = in.Ca[k] - A / in.gbc[k];
      const double m_A_f = in.m[k] * A * in.f_h[k];
      gs = in.leuning ? m_A_f / (Cs - in.Gamma_ppm[k]) + in.b[k] : m_A_f / Cs + in.b[k];
      if (gs < in.b[k]) gs = in.b[k];
      const double gsc = gs / in.diffusivity_ratio;
      const double gbc = in.gbc[k];
      Ci = (gsc == 0.0 || gbc == 0.0) ? in.Ca[k] : in.Ca[k] - (gsc + gbc) * A / (gsc * gbc);
      if (std::fabs(Ci - previous_Ci) < in.ci_tolerance) {
        converged = true;
        break;
      }
      previous_Ci = Ci;
      passes += 1.0;
    }
    in.A[k] = A;
    in.gs[k] = gs;
    in.Ci[k] = Ci;
    in.converged[k] = converged ? 1 : 0;
    // The results: gross assimilation at the final Ci, transpiration at
    // the final gs.
    const double Cp = Ci * 1e-6 * in.P[k] * 100.0;
    const double Wc = (Cp - in.Gamma_star[k]) * in.Vcmax[k] / (Cp + in.Km[k]);
    const double Wj = (Cp - in.Gamma_star[k]) * in.J[k] * 0.25 / (Cp + in.two_Gamma_star[k]);
    const double gross =
        ((Wc + Wj) - std::sqrt((Wc + Wj) * (Wc + Wj) - 4.0 * in.co_limitation * Wc * Wj)) /
        (2.0 * in.co_limitation);
    in.gross[k] = gross;
    if (in.model_A == nullptr) continue;
    const double E = 1e6 * (1.0 / (1.0 / gs + in.inv_ga_m[k])) / in.rho_m[k] * in.dw[k] * in.rho[k];
    const bool rejected = Ci < 0.0 || Ci / in.Ca[k] > in.max_ci_ratio;
    in.model_A[k] = std::isfinite(gross) ? gross : in.missing;
    in.model_E[k] = !rejected && std::isfinite(E) ? E : in.missing;
  }
}

}  // namespace fluxcanopy

#endif
