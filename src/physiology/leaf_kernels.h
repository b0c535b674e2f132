// The parameter-dependent arithmetic of the leaf, written once for every
// path that evaluates it: the per-record models (leaf_photosynthesis,
// stomatal_conductance, leaf_solver, canopy_models), the per-window
// objective models and the vector lanes (c3_lanes_simd.cpp). The stomatal
// models' own kernels are in stomatal_models.h; the kernels here take the
// model's structure as a template parameter.
//
// Each kernel is a template over the number type N: double, or a vector of
// doubles whose lanes are independent leaves. A kernel uses only + - * /,
// square root, comparisons and selects, in a fixed order of operations, so
// a lane gives the bits a double gives (the build has -ffp-contract=off and
// no fused multiply-add or approximate reciprocal is used). The terms that
// do not depend on the parameters (temperature responses, air and
// conductance terms) are computed by the callers once per record or per
// window, with libm.
//
// A number type provides: the arithmetic operators (with double constants
// on either side), and the functions sqrt_of, abs_of, splat<N>(double),
// less, greater, equal, not_equal (giving a mask), either, both (masks) and
// select(mask, if_true, if_false). The double overloads are below; the
// vector ones are in the file that compiles the lanes.
//
// The rest of the program includes this header once and finds the kernels
// in fluxcanopy::kernels (their inline namespace `baseline`). The lanes'
// file includes it once per vector instruction set, with the kernels in
// that instruction set's namespace (FLUXCANOPY_KERNEL_PARENT, e.g.
// fluxcanopy::kernels::N_AVX2), so that no function compiled for a vector
// instruction set can stand in for the baseline copy at link time; there
// the include guard toggles with HWY_TARGET_TOGGLE, and the headers below
// must already be included.
#if defined(FLUXCANOPY_PHYSIOLOGY_LEAF_KERNELS_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef FLUXCANOPY_PHYSIOLOGY_LEAF_KERNELS_H_
#undef FLUXCANOPY_PHYSIOLOGY_LEAF_KERNELS_H_
#else
#define FLUXCANOPY_PHYSIOLOGY_LEAF_KERNELS_H_
#endif

#include <cmath>
#include <type_traits>

#include "physiology/leaf_constants.h"

#ifndef FLUXCANOPY_KERNEL_PARENT
#define FLUXCANOPY_KERNEL_PARENT fluxcanopy::kernels
#define FLUXCANOPY_KERNEL_TARGET baseline
#endif

namespace FLUXCANOPY_KERNEL_PARENT {
inline namespace FLUXCANOPY_KERNEL_TARGET {

// The primitives for double.
inline double sqrt_of(double x) { return std::sqrt(x); }
inline double abs_of(double x) { return std::fabs(x); }
template <class N>
N splat(double x);
template <>
inline double splat<double>(double x) {
  return x;
}
inline bool less(double a, double b) { return a < b; }
inline bool greater(double a, double b) { return a > b; }
inline bool equal(double a, double b) { return a == b; }
inline bool not_equal(double a, double b) { return a != b; }
inline bool either(bool a, bool b) { return a || b; }
inline bool both(bool a, bool b) { return a && b; }
inline double select(bool mask, double if_true, double if_false) {
  return mask ? if_true : if_false;
}

// The smaller root of 0.98 A^2 - (x + y) A + x y = 0: the co-limited rate
// of two limiting rates x and y (umol m-2 s-1).
template <class N>
N co_limited(N x, N y) {
  return ((x + y) - sqrt_of((x + y) * (x + y) - 4.0 * photosynthesis::kCoLimitation * x * y)) /
         (2.0 * photosynthesis::kCoLimitation);
}

// A C3 leaf's biochemistry at its temperature and light: pressure P (hPa),
// Gamma* and 2 Gamma* (Pa), Km = Kc (1 + O2 / Ko) (Pa), and the rates
// Vcmax, J and Rd (umol m-2 s-1).
template <class N>
struct C3Biochemistry {
  N P, Gamma_star, two_Gamma_star, Km, Vcmax, J, Rd;
};

// The Rubisco- and electron-transport-limited gross rates (umol m-2 s-1)
// at Ci (ppm; Cp = Ci 1e-6 P 100 Pa).
template <class N>
struct C3Limits {
  N Wc, Wj;
};

template <class N>
C3Limits<N> c3_limits(N Ci, const C3Biochemistry<N>& l) {
  const N Cp = Ci * 1e-6 * l.P * 100.0;
  return {(Cp - l.Gamma_star) * l.Vcmax / (Cp + l.Km),
          (Cp - l.Gamma_star) * l.J * 0.25 / (Cp + l.two_Gamma_star)};
}

// Gross C3 assimilation at Ci (umol m-2 s-1): the co-limited Wc and Wj.
template <class N>
N c3_gross(N Ci, const C3Biochemistry<N>& l) {
  const C3Limits<N> w = c3_limits(Ci, l);
  return co_limited(w.Wc, w.Wj);
}

// Potential electron transport (umol m-2 s-1): the non-rectangular
// hyperbola of curvature theta in Jmax and the partitioned light I2, given
// 4 theta and 2 theta.
template <class N>
N electron_transport(N Jmax, N I2, N four_theta, N two_theta) {
  return (Jmax + I2 - sqrt_of((Jmax + I2) * (Jmax + I2) - four_theta * Jmax * I2)) / two_theta;
}

// The same hyperbola with theta 0.9 as Kattge and Knorr (2007) write it.
template <class N>
N electron_transport_theta_09(N Jmax, N I2) {
  return (Jmax + I2 - sqrt_of((Jmax + I2) * (Jmax + I2) - 3.6 * I2 * Jmax)) * 0.5555555555555556;
}

// Ci = Ca - (gsc + gbc) A / (gsc gbc) (ppm); Ca when either conductance is 0
// (a leaf without capacity and intercept then converges to A = 0).
// A double takes a branch, so that a leaf that returns Ca computes no
// division; lanes compute both and select.
template <class N>
N intercellular_co2(N Ca, N A, N gsc, N gbc) {
  if constexpr (std::is_same_v<N, double>) {
    if (gsc == 0.0 || gbc == 0.0) return Ca;
    return Ca - (gsc + gbc) * A / (gsc * gbc);
  } else {
    const N zero = splat<N>(0.0);
    return select(either(equal(gsc, zero), equal(gbc, zero)), Ca,
                  Ca - (gsc + gbc) * A / (gsc * gbc));
  }
}

// Water vapour flux through stomata and boundary layer in series (mg m-2
// s-1): gs (mol m-2 s-1), 1 / molar aerodynamic conductance (m2 s mol-1),
// molar air density (mol m-3), mixing-ratio difference leaf - air (--),
// air density (kg m-3).
template <class N>
N transpiration(N gs, N inv_ga_m, N rho_m, N dw, N rho) {
  return 1e6 * (1.0 / (1.0 / gs + inv_ga_m)) / rho_m * dw * rho;
}

// The stomatal state that goes with an assimilation A (umol m-2 s-1): the
// conductances for water vapour and CO2 (mol m-2 s-1) and Ci (ppm).
template <class N>
struct StomatalState {
  N gs, gsc, Ci;
};

// The leaf's stomatal surroundings: Ca (ppm), CO2 boundary-layer
// conductance gbc (mol m-2 s-1), stomatal slope m (--) and intercept b (mol
// m-2 s-1), humidity factor f_h (--), and the compensation point (ppm) of a
// stomatal model that reads it.
template <class N>
struct StomatalLeaf {
  N Ca, gbc, m, b, f_h, Gamma_ppm;
};

// Model: a stomatal model's structure (stomatal_models.h).
template <class Model, class N>
StomatalState<N> stomatal_state(N A, N Cs, const StomatalLeaf<N>& s) {
  StomatalState<N> r;
  r.gs = Model::conductance(s.m, A, s.f_h, Cs, s.Gamma_ppm, s.b);
  r.gsc = r.gs / stomata::kStomatalDiffusivityRatio;
  r.Ci = intercellular_co2(s.Ca, A, r.gsc, s.gbc);
  return r;
}

// One pass of the fixed point on Ci of a C3 leaf: the net assimilation at
// the current Ci, its surface CO2 and stomatal state, the new Ci. Returns
// the mask of the leaves whose Ci moved less than the tolerance
// (converged); `previous_Ci` becomes the new Ci.
template <class N>
struct C3PassState {
  N Ci, previous_Ci, A, gs;
};

// Inlined into every fixed-point loop: a call per pass, with the leaf passed
// in memory, costs as much as the pass.
template <class Model, class N>
inline __attribute__((always_inline)) auto c3_pass(const C3Biochemistry<N>& l,
                                                   const StomatalLeaf<N>& s, C3PassState<N>& x) {
  x.A = c3_gross(x.Ci, l) - l.Rd;
  const StomatalState<N> st = stomatal_state<Model>(x.A, s.Ca - x.A / s.gbc, s);
  x.gs = st.gs;
  x.Ci = st.Ci;
  const auto converged = less(abs_of(x.Ci - x.previous_Ci), splat<N>(kCiTolerance));
  x.previous_Ci = x.Ci;
  return converged;
}

// The forward form's Ci test: Ci < 0 or Ci / Ca above 1.5. A double
// divides only when Ci is not negative.
template <class N>
auto forward_ci_rejected(N Ci, N Ca) {
  if constexpr (std::is_same_v<N, double>) {
    return Ci < 0.0 || Ci / Ca > kMaxForwardCiRatio;
  } else {
    return either(less(Ci, splat<N>(0.0)), greater(Ci / Ca, splat<N>(kMaxForwardCiRatio)));
  }
}

// The analytical C3 solution: alpha e A^3 + p A^2 + q A + r = 0 (A in mol
// m-2 s-1) of the Farquhar, stomatal and diffusion equations for one
// limitation (Rubisco: V = Vcmax, e = 1, Kp = Km in ppm; electron
// transport: V = J, e = 4, Kp = 8 Gamma* in ppm). Its stomatal terms depend
// on m, b, f_h, Ca and gb only, and are shared by both limitations.
template <class N>
struct StomatalCubicTerms {
  N alpha, beta, theta, gamma;
};

// CaCa_gb = Ca Ca gb.
template <class N>
StomatalCubicTerms<N> stomatal_cubic_terms(N m, N b, N f_h, N Ca, N gb, N CaCa_gb) {
  const N mf = m * f_h;
  StomatalCubicTerms<N> s;
  s.alpha = select(not_equal(gb, splat<N>(0.0)), b / gb + stomata::kStomatalDiffusivityRatio - mf,
                   splat<N>(0.0));
  s.beta = ((mf - stomata::kStomatalDiffusivityRatio) * gb - 2.0 * b) * Ca;
  s.theta = mf * gb - b;
  s.gamma = CaCa_gb * b;
  return s;
}

// The cubic's coefficients: ae = alpha e, p, q, r, and a3 = p / (3 ae);
// base = a3^2 - q / (3 ae), whose 3/2 power is Q3.
template <class N>
struct CubicCoefficients {
  N ae, p, q, r, a3, base;
};

// eK = Kp / Ca + e, Gp_Ca_minus_1 = Gp / Ca - 1 (Gp = Gamma* in ppm).
template <class N>
CubicCoefficients<N> c3_cubic_coefficients(const StomatalCubicTerms<N>& s, N V, double e, N Kp,
                                           N eK, N Gp, N Gp_Ca_minus_1, N Rd) {
  CubicCoefficients<N> c;
  c.p = 1e-6 * ((e * Rd - V) * s.alpha + s.theta * Kp + e * s.beta);
  c.q = 1e-12 * ((s.theta * Gp - s.beta) * V + (s.theta * Kp + e * s.beta) * Rd + eK * s.gamma);
  c.r = 1e-18 * (Gp_Ca_minus_1 * V + eK * Rd) * s.gamma;
  c.ae = s.alpha * e;
  c.a3 = c.p / (3.0 * c.ae);
  c.base = c.a3 * c.a3 - c.q / (3.0 * c.ae);
  return c;
}

// The cosine of the root's angle, x = cos(3 phi), for Q3 = base^(3/2).
template <class N>
N c3_cubic_x(const CubicCoefficients<N>& c, N Q3) {
  return -(c.r / c.ae - c.p * c.q / (3.0 * (c.ae * c.ae)) +
           2.0 * (c.p * c.p * c.p) / (27.0 * (c.ae * c.ae * c.ae))) /
         (2.0 * Q3);
}

// C4 (Collatz et al. 1992): the smooth minimum M (umol m-2 s-1) of the
// light limit aI = alpha I and the Rubisco capacity Vm.
template <class N>
N c4_light_rubisco_minimum(N aI, N Vm) {
  return ((aI + Vm) -
          sqrt_of((aI + Vm) * (aI + Vm) - 4.0 * photosynthesis::kC4Curvature * aI * Vm)) *
         0.6024096385542169;
}

// The C4 cubic A^3 + a A^2 + ... coupled with the stomatal equation, in the
// trigonometric form's a, Q and R: M and Rd in mol m-2 s-1, k the initial
// slope (mol m-2 s-1), rho_c = 1 / (Ca 1e-6).
template <class N>
struct C4Cubic {
  N a, Q, R;
};

template <class N>
C4Cubic<N> c4_cubic(N M, N Rd, N k, N m, N b, N f_h, N rho_c) {
  using photosynthesis::kC4CurvatureAp;
  const N mh = m * f_h;
  const N p = mh * M;
  const double g = stomata::kStomatalDiffusivityRatio;
  const N A4 = kC4CurvatureAp * mh * rho_c;
  const N B4 = g * k - p * rho_c - mh * k + kC4CurvatureAp * b - kC4CurvatureAp * mh * Rd * rho_c;
  const N C4 = (p - g * Rd) * k - g * M * k + mh * Rd * k + p * Rd * rho_c - M * b - k * b / rho_c;
  const N D4 = M * b * k / rho_c + g * M * Rd * k - p * Rd * k;
  C4Cubic<N> c;
  c.a = B4 / A4;
  c.Q = (c.a * c.a - 3.0 * C4 / A4) / 9.0;
  c.R = (2.0 * (c.a * c.a * c.a) - 9.0 * c.a * C4 / A4 + 27.0 * D4 / A4) * 0.018518518518518517;
  return c;
}

// The inverse form's state of an observed assimilation A (umol m-2 s-1) at
// surface CO2 Cs: stomatal state, transpiration (mg m-2 s-1), and its Ci
// test (Ci < 0, or A > 0 and Ci above Ca).
template <class N>
struct ObservedState {
  StomatalState<N> stomata;
  N E;
  decltype(less(N{}, N{})) ci_rejected;
};

template <class Model, class N>
ObservedState<N> observed_state(N A, N Cs, const StomatalLeaf<N>& s, N inv_ga_m, N rho_m, N dw,
                                N rho) {
  ObservedState<N> o;
  o.stomata = stomatal_state<Model>(A, Cs, s);
  o.E = transpiration(o.stomata.gs, inv_ga_m, rho_m, dw, rho);
  if constexpr (std::is_same_v<N, double>) {
    // A double divides only when the sign tests leave the ratio deciding.
    o.ci_rejected = o.stomata.Ci < 0.0 || (A > 0.0 && o.stomata.Ci / s.Ca > 1.0);
  } else {
    const N zero = splat<N>(0.0);
    o.ci_rejected = either(less(o.stomata.Ci, zero),
                           both(greater(A, zero), greater(o.stomata.Ci / s.Ca, splat<N>(1.0))));
  }
  return o;
}

// The two-leaf split: a leaf class's share w of the canopy's capacity
// scales Vcmax25, Jmax25 and b; m is not scaled.
template <class N>
struct ScaledLeaf {
  N Vcmax25, Jmax25, b;
};

template <class N>
ScaledLeaf<N> scaled_leaf(N w, N Vcmax25, N Jmax25, N b) {
  return {w * Vcmax25, w * Jmax25, w * b};
}

}  // namespace FLUXCANOPY_KERNEL_TARGET
}  // namespace FLUXCANOPY_KERNEL_PARENT

#endif  // FLUXCANOPY_PHYSIOLOGY_LEAF_KERNELS_H_
