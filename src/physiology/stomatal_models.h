// The stomatal models, one structure each, and the dispatcher from the run's
// StomatalModel to its structure. A structure holds everything about its
// model that depends on the parameters, as kernels over the number type N
// (double, or the vector lanes' type; see leaf_kernels.h):
//   - kNeedsCompensationPoint: whether its conductance reads Gamma*;
//   - kReadsD0: whether its humidity factor reads the deficit parameter D0
//     (the sixth entry of a parameter vector); a factor that reads no
//     parameter is computed once per record of a window;
//   - humidity_factor(surface, D0): the factor f_h (0..1) of the stomatal
//     equation from the parameter-free humidity terms at the leaf surface;
//   - conductance(m, A, f_h, Cs, Gamma_ppm, b): stomatal conductance for
//     water vapour (mol m-2 s-1), never below the intercept b.
// Every path (the per-record leaf solver, the per-window objective models,
// the vector lanes) reaches a stomatal model only through with_stomatal_model,
// so adding a model is one structure here, one line in the dispatcher and
// the range of its setting.
//
// Like leaf_kernels.h, everything lives in the namespace of the instruction
// set the file is compiled for, and the lanes' file includes it once per
// instruction set (the guard toggles with HWY_TARGET_TOGGLE there).
#if defined(FLUXCANOPY_PHYSIOLOGY_STOMATAL_MODELS_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef FLUXCANOPY_PHYSIOLOGY_STOMATAL_MODELS_H_
#undef FLUXCANOPY_PHYSIOLOGY_STOMATAL_MODELS_H_
#else
#define FLUXCANOPY_PHYSIOLOGY_STOMATAL_MODELS_H_
#endif

#include "physiology/leaf_kernels.h"
#include "physiology/model_choices.h"

namespace FLUXCANOPY_KERNEL_PARENT {
inline namespace FLUXCANOPY_KERNEL_TARGET {

// The humidity terms at the leaf surface that depend on no parameter.
template <class N>
struct LeafSurfaceHumidity {
  N h_s;  // relative humidity at the leaf surface (--)
  N Ds;   // vapour pressure deficit at the leaf surface, >= 0 (hPa)
};

// x clamped to [0, 1] (0 for x <= 0, 1 for x > 1; a nan stays a nan).
template <class N>
N clamp_to_unit(N x) {
  const N zero = splat<N>(0.0);
  const N one = splat<N>(1.0);
  const N not_positive = select(either(less(x, zero), equal(x, zero)), zero, x);
  return select(greater(not_positive, one), one, not_positive);
}

// gs, or the intercept b where gs is below it (mol m-2 s-1).
template <class N>
N at_least_intercept(N gs, N b) {
  return select(less(gs, b), b, gs);
}

// Ball, Woodrow and Berry (1987): gs = m A h_s / Cs + b, with the relative
// humidity h_s at the leaf surface as the humidity factor.
struct BallBerry {
  static constexpr StomatalModel kModel = StomatalModel::kBallBerry;
  static constexpr bool kNeedsCompensationPoint = false;
  static constexpr bool kReadsD0 = false;

  template <class N>
  static N humidity_factor(const LeafSurfaceHumidity<N>& surface, double /*D0*/) {
    return clamp_to_unit(surface.h_s);
  }

  // A (umol m-2 s-1), Cs (ppm); Gamma_ppm is not read.
  template <class N>
  static N conductance(N m, N A, N f_h, N Cs, N /*Gamma_ppm*/, N b) {
    return at_least_intercept(m * A * f_h / Cs + b, b);
  }
};

// Leuning (1995): gs = m A f_h / (Cs - Gamma*) + b with the deficit factor
// f_h = 1 / (1 + Ds / D0) (D0 in hPa; D0 <= 0, or missing, gives f_h = 0).
struct Leuning {
  static constexpr StomatalModel kModel = StomatalModel::kLeuning;
  static constexpr bool kNeedsCompensationPoint = true;
  static constexpr bool kReadsD0 = true;

  template <class N>
  static N humidity_factor(const LeafSurfaceHumidity<N>& surface, double D0) {
    // The missing marker is negative: the same case as D0 <= 0.
    if (D0 <= 0.0) return splat<N>(0.0);
    return clamp_to_unit(1.0 / (1.0 + surface.Ds / D0));
  }

  // A (umol m-2 s-1), Cs and the compensation point Gamma_ppm (ppm).
  template <class N>
  static N conductance(N m, N A, N f_h, N Cs, N Gamma_ppm, N b) {
    return at_least_intercept(m * A * f_h / (Cs - Gamma_ppm) + b, b);
  }
};

// Calls f.template operator()<Model>() with the structure of `model` and
// returns its result: Ball-Berry for a number without a structure (the
// settings reject those). A switch inlined into its caller, so that a leaf
// loop that dispatches per pass takes one jump and no call.
template <class F>
inline __attribute__((always_inline)) decltype(auto) with_stomatal_model(StomatalModel model,
                                                                         F&& f) {
  switch (model) {
    case StomatalModel::kLeuning:
      return f.template operator()<Leuning>();
    default:
      return f.template operator()<BallBerry>();
  }
}

// Whether the stomatal model reads the compensation point Gamma*.
inline bool needs_compensation_point(StomatalModel model) {
  return with_stomatal_model(model, []<class Model>() { return Model::kNeedsCompensationPoint; });
}

// Whether the stomatal model reads the deficit parameter D0.
inline bool reads_d0(StomatalModel model) {
  return with_stomatal_model(model, []<class Model>() { return Model::kReadsD0; });
}

}  // namespace FLUXCANOPY_KERNEL_TARGET
}  // namespace FLUXCANOPY_KERNEL_PARENT

#endif  // FLUXCANOPY_PHYSIOLOGY_STOMATAL_MODELS_H_
