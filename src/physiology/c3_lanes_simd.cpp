// The lanes of c3_lanes.h, written once with Highway's portable vectors and
// compiled once per instruction set: Highway's foreach_target re-includes
// this file for each target (SSE4, AVX2 and AVX3 = AVX-512 on x86, NEON on
// Arm, and the portable EMU128, or SCALAR, one lane a vector, where Highway
// does not trust the compiler's EMU128, as with g++ before 12.3), and
// HWY_DYNAMIC_DISPATCH calls the best one this processor has. The leaf
// kernels are compiled for each target in a namespace of that target
// (kernels::N_AVX2, ...), with the number type Number: a vector of
// doubles, one leaf a lane.
//
// Every header this file and the kernels need is included here, before the
// targets' attributes apply: a standard function first seen under an
// instruction set's attribute could stand in for the rest of the program's.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "physiology/c3_lanes.h"
#include "physiology/leaf_constants.h"

// Scalable vectors (SVE, RVV) have no size known at compile time and cannot
// be members of the kernels' structures. SSSE3 adds no double arithmetic
// to SSE2: a processor with SSSE3 but not SSE4 runs the portable target.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "physiology/c3_lanes_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace fluxcanopy::kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Tag = hn::ScalableTag<double>;

// The kernels' number type: one vector of doubles, and its mask. Every
// operation is the lanes' IEEE operation (no fused multiply-add, no
// approximate reciprocal), so a lane gives a double's bits.
struct Flag {
  hn::Mask<Tag> raw;
};

struct Number {
  hn::Vec<Tag> raw;
  Number() : raw(hn::Zero(Tag())) {}
  Number(hn::Vec<Tag> v) : raw(v) {}  // NOLINT: implicit from a vector
};

inline Number operator+(Number a, Number b) { return hn::Add(a.raw, b.raw); }
inline Number operator-(Number a, Number b) { return hn::Sub(a.raw, b.raw); }
inline Number operator*(Number a, Number b) { return hn::Mul(a.raw, b.raw); }
inline Number operator/(Number a, Number b) { return hn::Div(a.raw, b.raw); }
inline Number operator-(Number a) { return hn::Neg(a.raw); }
inline Number operator+(Number a, double b) { return hn::Add(a.raw, hn::Set(Tag(), b)); }
inline Number operator-(Number a, double b) { return hn::Sub(a.raw, hn::Set(Tag(), b)); }
inline Number operator*(Number a, double b) { return hn::Mul(a.raw, hn::Set(Tag(), b)); }
inline Number operator/(Number a, double b) { return hn::Div(a.raw, hn::Set(Tag(), b)); }
inline Number operator+(double a, Number b) { return hn::Add(hn::Set(Tag(), a), b.raw); }
inline Number operator-(double a, Number b) { return hn::Sub(hn::Set(Tag(), a), b.raw); }
inline Number operator*(double a, Number b) { return hn::Mul(hn::Set(Tag(), a), b.raw); }
inline Number operator/(double a, Number b) { return hn::Div(hn::Set(Tag(), a), b.raw); }

inline Number sqrt_of(Number x) { return hn::Sqrt(x.raw); }
inline Number abs_of(Number x) { return hn::Abs(x.raw); }
// Ordered comparisons (false where either is NaN), as a double's < > ==;
// not_equal is true where either is NaN, as a double's !=.
inline Flag less(Number a, Number b) { return {hn::Lt(a.raw, b.raw)}; }
inline Flag greater(Number a, Number b) { return {hn::Gt(a.raw, b.raw)}; }
inline Flag equal(Number a, Number b) { return {hn::Eq(a.raw, b.raw)}; }
inline Flag not_equal(Number a, Number b) { return {hn::Not(hn::Eq(a.raw, b.raw))}; }
inline Flag either(Flag a, Flag b) { return {hn::Or(a.raw, b.raw)}; }
inline Flag both(Flag a, Flag b) { return {hn::And(a.raw, b.raw)}; }
inline Number select(Flag mask, Number if_true, Number if_false) {
  return hn::IfThenElse(mask.raw, if_true.raw, if_false.raw);
}

}  // namespace fluxcanopy::kernels::HWY_NAMESPACE

// The kernels of this target in fluxcanopy::kernels::N_<target> (their
// inline namespace `lanes`).
#undef FLUXCANOPY_KERNEL_PARENT
#undef FLUXCANOPY_KERNEL_TARGET
#define FLUXCANOPY_KERNEL_PARENT fluxcanopy::kernels::HWY_NAMESPACE
#define FLUXCANOPY_KERNEL_TARGET lanes
#include "physiology/leaf_kernels.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy::kernels::HWY_NAMESPACE {
template <>
inline Number splat<Number>(double x) {
  return hn::Set(Tag(), x);
}
}  // namespace fluxcanopy::kernels::HWY_NAMESPACE

namespace fluxcanopy::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace lk = kernels::HWY_NAMESPACE;
using lk::Flag;
using lk::Number;
using Tag = lk::Tag;

constexpr std::size_t kWidth = hn::MaxLanes(Tag());  // leaves a vector
// Vectors of leaves in flight: at least sixteen leaves, so that the
// passes' chains of divisions overlap.
constexpr std::size_t kGroups = kWidth >= 16 ? 1 : 16 / kWidth;
constexpr std::size_t kLanes = kWidth * kGroups;
static_assert(kLanes <= 32, "the lanes' bits are one 32-bit word");

// Not a mask and a mask; a mask's lanes as the bits of a word (bit i:
// lane i).
inline Flag negation(Flag a) { return {hn::Not(a.raw)}; }
inline std::uint32_t bits_of(Flag a) {
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(Tag(), a.raw, bytes);
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < (kWidth + 7) / 8; ++i) bits |= std::uint32_t{bytes[i]} << (8 * i);
  return bits;
}

// Finite: neither infinite nor NaN (|x| < inf is false for both).
inline Flag finite(Number x) {
  return lk::less(lk::abs_of(x), lk::splat<Number>(std::numeric_limits<double>::infinity()));
}

// a <= b, false where either is NaN.
inline Flag at_most(Number a, Number b) { return lk::either(lk::less(a, b), lk::equal(a, b)); }

// The records k .. k + count - 1 (count at most kWidth) of a batch's
// arrays: a full vector is loaded and stored in place; the last, shorter
// one goes through a local buffer (its other lanes 0), so that nothing
// past the batch's end is read or written.
struct Slice {
  std::size_t k, count;
  Number load(const double* p) const {
    if (count == kWidth) return hn::LoadU(Tag(), p + k);
    alignas(64) double buffer[kWidth] = {};
    for (std::size_t i = 0; i < count; ++i) buffer[i] = p[k + i];
    return hn::Load(Tag(), buffer);
  }
  void store(Number v, double* p) const {
    if (count == kWidth) {
      hn::StoreU(v.raw, Tag(), p + k);
      return;
    }
    alignas(64) double buffer[kWidth];
    hn::Store(v.raw, Tag(), buffer);
    for (std::size_t i = 0; i < count; ++i) p[k + i] = buffer[i];
  }
};

// The state of the leaves in flight, lane by lane.
struct Lanes {
  alignas(64) double P[kLanes], Gamma_star[kLanes], two_Gamma_star[kLanes], Km[kLanes];
  alignas(64) double Vcmax[kLanes], J[kLanes], Rd[kLanes], Ca[kLanes], gbc[kLanes];
  alignas(64) double f_h[kLanes], Gamma_ppm[kLanes], m[kLanes], b[kLanes];
  alignas(64) double Ci[kLanes], previous_Ci[kLanes], A[kLanes], gs[kLanes], passes[kLanes];
  std::size_t leaf[kLanes];
};

inline void load_leaf(const C3FixedPointBatch& in, std::size_t k, Lanes& l, std::size_t lane) {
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

// One pass of the vector of lanes from `g`; returns the lanes that are done
// (bit i: lane g + i) and, in `converged`, those of them that converged.
template <class Model>
inline std::uint32_t pass(const C3FixedPointBatch& in, Lanes& l, std::size_t g,
                          std::uint32_t& converged) {
  const Tag d;
  const auto at = [g, d](const double* p) { return Number(hn::Load(d, p + g)); };
  const lk::C3Biochemistry<Number> bio{
      at(l.P), at(l.Gamma_star), at(l.two_Gamma_star), at(l.Km), at(l.Vcmax), at(l.J), at(l.Rd)};
  const lk::StomatalLeaf<Number> stomata{at(l.Ca), at(l.gbc), at(l.m),
                                         at(l.b),  at(l.f_h), at(l.Gamma_ppm)};
  lk::C3PassState<Number> x{at(l.Ci), at(l.previous_Ci), Number(), Number()};
  // Converged when Ci moved less than the tolerance; else the next pass
  // compares with this Ci, and the solve stops after max_passes passes.
  const Flag done_converging = lk::c3_pass<Model>(bio, stomata, x);
  const Number passes = at(l.passes) + 1.0;
  const Flag out_of_passes =
      negation(lk::less(passes, lk::splat<Number>(in.max_passes)));  // passes >= max_passes
  hn::Store(x.A.raw, d, l.A + g);
  hn::Store(x.gs.raw, d, l.gs + g);
  hn::Store(x.Ci.raw, d, l.Ci + g);
  hn::Store(x.previous_Ci.raw, d, l.previous_Ci + g);
  hn::Store(passes.raw, d, l.passes + g);
  converged = bits_of(done_converging);
  return bits_of(lk::either(done_converging, out_of_passes));
}

template <class Model>
void run(const C3FixedPointBatch& in) {
  Lanes l;
  std::size_t next = 0;
  std::uint32_t occupied = 0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    // Lanes without a leaf repeat the first leaf's numbers, which are
    // ordinary ones, and their results are never read.
    load_leaf(in, next < in.count ? next : 0, l, lane);
    if (next < in.count) {
      occupied |= 1u << lane;
      ++next;
    }
  }
  constexpr std::uint32_t kVectorBits =
      kWidth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << kWidth) - 1u;
  while (occupied != 0) {
    std::uint32_t done = 0;
    std::uint32_t converged = 0;
    for (std::size_t group = 0; group < kGroups; ++group) {
      const std::size_t first = kWidth * group;
      if (((occupied >> first) & kVectorBits) == 0) continue;
      std::uint32_t group_converged = 0;
      done |= pass<Model>(in, l, first, group_converged) << first;
      converged |= group_converged << first;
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
        load_leaf(in, next++, l, static_cast<std::size_t>(lane));
      } else {
        occupied &= ~(1u << lane);
      }
    }
  }
}

// The results of the converged leaves as the objective model writes them,
// a vector of leaves at a time: the gross assimilation at the final Ci and
// the transpiration at the final gs, each the missing marker when not
// finite, the transpiration also when Ci is rejected.
void finish(const C3FixedPointBatch& in) {
  const Number missing = lk::splat<Number>(in.missing);
  for (std::size_t k = 0; k < in.count; k += kWidth) {
    const Slice s{k, in.count - k < kWidth ? in.count - k : kWidth};
    const Number Ci = s.load(in.Ci);
    // Net assimilation with Rd = 0.
    const lk::C3Biochemistry<Number> bio{
        s.load(in.P),     s.load(in.Gamma_star), s.load(in.two_Gamma_star), s.load(in.Km),
        s.load(in.Vcmax), s.load(in.J),          lk::splat<Number>(0.0)};
    const Number A = lk::c3_gross(Ci, bio) - 0.0;
    s.store(A, in.gross);
    if (in.model_A == nullptr) continue;
    const Number E = lk::transpiration(s.load(in.gs), s.load(in.inv_ga_m), s.load(in.rho_m),
                                       s.load(in.dw), s.load(in.rho));
    const Flag rejected = lk::forward_ci_rejected(Ci, s.load(in.Ca));
    s.store(lk::select(finite(A), A, missing), in.model_A);
    s.store(lk::select(lk::both(negation(rejected), finite(E)), E, missing), in.model_E);
  }
}

// The sign test of one analytical solution (as the scalar transpiration
// stage's, whose comment gives the error bounds) for a vector of records:
// whether the root is surely below `limit` or surely not (no root: the
// `missing` marker); a lane in neither mask is undecided. e is 1 (Rubisco)
// or 4 (electron transport).
struct SignTest {
  Flag below, above;
};

SignTest root_below(double limit, double missing, Number rate, double e, Number Kp, Number eK,
                    Number Gp, Number Gp_Ca_minus_1, Number Rd,
                    const lk::StomatalCubicTerms<Number>& s) {
  using lk::both;
  using lk::either;
  using lk::greater;
  using lk::less;
  using lk::select;
  const auto constant = [](double x) { return lk::splat<Number>(x); };
  const lk::CubicCoefficients<Number> k =
      lk::c3_cubic_coefficients(s, rate, e, Kp, eK, Gp, Gp_Ca_minus_1, Rd);
  const Number a3 = k.a3;
  const Number base = k.base;
  Flag ok = greater(base, constant(0.0));
  const Number R = lk::sqrt_of(base);
  const Number Q3 = base * R;
  ok = both(ok, finite(Q3));
  const Number x = lk::c3_cubic_x(k, Q3);
  // No root: below when the missing marker is.
  const Number ax = lk::abs_of(x);
  const Flag none = both(ok, greater(ax, constant(1.0 + 1e-12)));
  ok = both(ok, at_most(ax, constant(1.0 - 1e-12)));
  const Number half_inv_R = 0.5 / R;
  const Number c_L = (limit * 1e-6 + a3) * half_inv_R;
  const Number tol_c = 1e-9 * (R + lk::abs_of(a3)) * half_inv_R;
  ok = both(ok, both(finite(c_L), finite(tol_c)));
  const Flag near = greater(ax, constant(1.0 - 1e-6));
  // Near |x| = 1: c within w of the interval's end on the side of x's sign.
  const Number w = lk::sqrt_of(2.0 * (1.0 - ax) + 1e-14) * (1.001 / 3.0) + 1e-12;
  const Flag positive = greater(x, constant(0.0));
  const Number low = select(positive, constant(-0.5 - 1e-12), 0.5 - w);
  const Number high = select(positive, -0.5 + w, constant(0.5 + 1e-12));
  const Flag near_below = less(high + tol_c, c_L);
  const Flag near_above = greater(low - tol_c, c_L);
  // Elsewhere: the sign of g at c_L clamped to [-1/2, 1/2] as std::clamp does.
  const Number lowest = constant(-0.5);
  const Number highest = constant(0.5);
  const Number c = select(less(c_L, lowest), lowest, select(less(highest, c_L), highest, c_L));
  const Number g = 4.0 * c * c * c - 3.0 * c - x;
  const Flag far_below = less(g, -4.0 * tol_c);
  const Flag far_above = greater(g, 4.0 * tol_c);
  const Flag below = both(ok, either(both(near, near_below), both(negation(near), far_below)));
  const Flag above = both(ok, either(both(near, near_above), both(negation(near), far_above)));
  if (missing < limit) return {either(below, none), above};
  return {below, either(above, none)};
}

template <class Model>
void transpiration(const C3TranspirationBatch& in) {
  const Number m = lk::splat<Number>(in.m);
  const Number b = lk::splat<Number>(in.b);
  for (std::size_t k = 0; k < in.count; k += kWidth) {
    const Slice r{k, in.count - k < kWidth ? in.count - k : kWidth};
    const Number A = r.load(in.A_obs);
    const Number Ca = r.load(in.Ca);
    const Number gbc = r.load(in.gbc);
    const Number f_h = r.load(in.f_h);
    // The stomatal state of the observed assimilation and its transpiration.
    const lk::StomatalLeaf<Number> leaf{Ca, gbc, m, b, f_h, r.load(in.Gamma_ppm)};
    const lk::ObservedState<Number> o =
        lk::observed_state<Model>(A, r.load(in.Cs_obs), leaf, r.load(in.inv_ga_m),
                                     r.load(in.rho_m), r.load(in.dw), r.load(in.rho));
    // The stomatal terms of the cubic, shared by both limiting rates.
    const lk::StomatalCubicTerms<Number> s =
        lk::stomatal_cubic_terms(m, b, f_h, Ca, gbc, r.load(in.CaCa_gbc));
    const Number Rd = r.load(in.Rd);
    const Number Gp = r.load(in.Gp);
    const Number Gp_Ca_minus_1 = r.load(in.Gp_Ca_minus_1);
    const SignTest rubisco =
        root_below(in.min_rate, in.missing, r.load(in.Vcmax), 1.0, r.load(in.Kp_rubisco),
                   r.load(in.eK_rubisco), Gp, Gp_Ca_minus_1, Rd, s);
    const SignTest electron =
        root_below(in.min_rate, in.missing, r.load(in.J), 4.0, r.load(in.Kp_electron),
                   r.load(in.eK_electron), Gp, Gp_Ca_minus_1, Rd, s);
    // Rejected by Ci, or by the Rubisco rate, or (the Rubisco rate not
    // below) by the electron-transport rate; accepted when neither rate is.
    const Flag rejected = lk::either(
        o.ci_rejected, lk::either(rubisco.below, lk::both(rubisco.above, electron.below)));
    const Flag accepted =
        lk::both(negation(o.ci_rejected), lk::both(rubisco.above, electron.above));
    const Number value = lk::select(rejected, lk::splat<Number>(in.rejected_value),
                                    lk::select(finite(o.E), o.E, lk::splat<Number>(in.missing)));
    r.store(value, in.E);
    const std::uint32_t decided = bits_of(lk::either(rejected, accepted));
    for (std::size_t lane = 0; lane < r.count; ++lane) {
      in.undecided[k + lane] = ((decided >> lane) & 1u) == 0 ? 1 : 0;
    }
  }
}

// The entry points of this target.
void FixedPoints(const C3FixedPointBatch& batch) {
  lk::with_stomatal_model(batch.stomatal_model, [&]<class Model>() { run<Model>(batch); });
  finish(batch);
}

void Transpiration(const C3TranspirationBatch& batch) {
  lk::with_stomatal_model(batch.stomatal_model,
                          [&]<class Model>() { transpiration<Model>(batch); });
}

std::int64_t Target() { return HWY_TARGET; }

}  // namespace fluxcanopy::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fluxcanopy {

HWY_EXPORT(FixedPoints);
HWY_EXPORT(Transpiration);
HWY_EXPORT(Target);

void c3_fixed_points_lanes(const C3FixedPointBatch& batch) {
  if (batch.count == 0) return;
  HWY_DYNAMIC_DISPATCH(FixedPoints)(batch);
}

void c3_transpiration_lanes(const C3TranspirationBatch& batch) {
  if (batch.count == 0) return;
  HWY_DYNAMIC_DISPATCH(Transpiration)(batch);
}

std::vector<LaneTarget> c3_lane_targets() {
  // The processor's own list, taken before any target is forced.
  static const std::vector<LaneTarget> targets = [] {
    std::vector<LaneTarget> list;
    for (const std::int64_t id : hwy::SupportedAndGeneratedTargets()) {
      list.push_back({hwy::TargetName(id), static_cast<long long>(id)});
    }
    return list;
  }();
  return targets;
}

void use_c3_lane_target(long long id) {
  c3_lane_targets();  // the processor's list, before the choice narrows it
  hwy::SetSupportedTargetsForTest(static_cast<std::int64_t>(id));
}

std::string c3_lane_target_in_use() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(Target)()); }

}  // namespace fluxcanopy
#endif  // HWY_ONCE
