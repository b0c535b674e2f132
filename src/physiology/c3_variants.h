// The C3 temperature-response variants (PhotosynthesisFunctions 0 to 5),
// each one structure with two parts:
//   - terms(T, P, Tg): everything that depends on the leaf temperature T
//     (K), pressure P (hPa) and growth temperature Tg (degree C) but not on
//     the parameters, computed once per record (libm allowed): the factors
//     that turn Vcmax25 and Jmax25 into rates at T, the kinetic constants,
//     the electron-transport curvature;
//   - compensation_point(T, P): Gamma* (Pa), also read by the Leuning
//     stomatal equation;
//   - light(terms, I): the light the electron transport sees for PPFD I on
//     the leaf (umol m-2 s-1);
//   - rates(terms, Vcmax25, Jmax25, I2): Vcmax, Rd, Jmax and J at T, a
//     kernel over the number type (see leaf_kernels.h), given by the
//     variant's RateForm (which factors of the terms it applies).
// Every path (the per-record biochemistry of leaf_photosynthesis, the
// per-window objective models) reaches a variant only through the table
// C3VariantTable and with_c3_variant, so adding a variant is one structure
// here, one entry in the table and its number in PhotosynthesisVariant
// (model_choices.h).
#pragma once

#include <tuple>

#include "physiology/leaf_constants.h"
#include "physiology/leaf_kernels.h"
#include "physiology/model_choices.h"

namespace fluxcanopy {

// The parameter-free terms of one leaf at its temperature: Vcmax = ((Vcmax25
// v1) v2) / v3, Rd = ((r0 Vcmax25) r1) / r2, Jmax = ((Jmax25 j1) j2) / j3,
// each variant applying only its own factors (its rates say which).
struct C3Terms {
  double v1 = 1.0, v2 = 1.0, v3 = 1.0;               // --
  double r1 = 1.0, r2 = 1.0;                         // --
  double j1 = 1.0, j2 = 1.0, j3 = 1.0;               // --
  double Kc = 0.0, Ko = 0.0;                         // Michaelis constants of CO2 and O2 (Pa)
  double Gamma_star = 0.0;                           // CO2 compensation point without Rd (Pa)
  double four_theta = 4.0 * photosynthesis::kTheta;  // 4 theta of the J curve (--)
  double two_theta = 2.0 * photosynthesis::kTheta;   // 2 theta (--)
  double phi = 0.0;                                  // quantum yield, B2001 (--)
};

// Vcmax, Rd, Jmax and J of a leaf (umol m-2 s-1).
template <class N>
struct C3Rates {
  N Vcmax, Rd, Jmax, J;
};

namespace c3 {

// Shared temperature responses (T in K).
// exp(Ea (T - 298.15) / (R T 298.15)), Ea in J mol-1.
double arrhenius_factor(double Ea, double T);
// exp(c - dHa 1000 / (R T)), dHa in kJ mol-1 (Bernacchi et al. 2001).
double scaled_exponential_factor(double c, double dHa, double T);
// Q10^((T - 273.15 - 25) / 10).
double q10_factor(double Q10, double T);

// The light partition of most variants: I (1 - f) / 2.
template <class N>
N half_light(N I) {
  return I * photosynthesis::kSpectralCorrection * 0.5;
}

// Which factors of C3Terms a variant's rates apply: Vcmax = Vcmax25 v1
// [v2] [/ v3], Rd = r0 Vcmax25 r1 [/ r2], Jmax = Jmax25 j1 [j2 / j3] (or,
// jmax_from_vcmax, Jmax25 / Vcmax25 Vcmax, Jmax25 j1 at Vcmax25 = 0), J of
// the hyperbola with the terms' curvature (or theta 0.9).
struct RateForm {
  double r0 = photosynthesis::kDarkRespirationRatio;  // Rd25 / Vcmax25 (--)
  bool v2 = false, v3 = false, r2 = false, j23 = false;
  bool jmax_from_vcmax = false, theta_09 = false;
};

template <RateForm kForm, class N>
C3Rates<N> rates_of(const C3Terms& t, N Vcmax25, N Jmax25, N I2) {
  using kernels::splat;
  C3Rates<N> r;
  r.Vcmax = Vcmax25 * t.v1;
  if constexpr (kForm.v2) r.Vcmax = r.Vcmax * t.v2;
  if constexpr (kForm.v3) r.Vcmax = r.Vcmax / t.v3;
  r.Rd = kForm.r0 * Vcmax25 * t.r1;
  if constexpr (kForm.r2) r.Rd = r.Rd / t.r2;
  r.Jmax = Jmax25 * t.j1;
  if constexpr (kForm.j23) r.Jmax = r.Jmax * t.j2 / t.j3;
  if constexpr (kForm.jmax_from_vcmax) {
    r.Jmax = kernels::select(kernels::not_equal(Vcmax25, splat<N>(0.0)),
                             (Jmax25 / Vcmax25) * r.Vcmax, r.Jmax);
  }
  if constexpr (kForm.theta_09) {
    r.J = kernels::electron_transport_theta_09(r.Jmax, I2);
  } else {
    r.J = kernels::electron_transport(r.Jmax, I2, splat<N>(t.four_theta), splat<N>(t.two_theta));
  }
  return r;
}

// A variant: its number, rate form and light are here, its terms and
// compensation point in c3_variants.cpp.
template <PhotosynthesisVariant kNumber, RateForm kForm>
struct VariantBase {
  static constexpr PhotosynthesisVariant kVariant = kNumber;
  static double light(const C3Terms&, double I) { return half_light(I); }
  template <class N>
  static C3Rates<N> rates(const C3Terms& t, N Vcmax25, N Jmax25, N I2) {
    return rates_of<kForm>(t, Vcmax25, Jmax25, I2);
  }
};

// de Pury and Farquhar (1997).
struct DePuryFarquhar1997
    : VariantBase<PhotosynthesisVariant::kDePuryFarquhar1997, RateForm{.j23 = true}> {
  static constexpr const char* kTag = "dPF1997";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);  // Gamma* (Pa)
};

// Bernacchi et al. (2001), scaled-exponential form; theta and the quantum
// yield phi depend on leaf temperature (Bernacchi et al. 2003).
struct Bernacchi2001 : VariantBase<PhotosynthesisVariant::kBernacchi2001, RateForm{}> {
  static constexpr const char* kTag = "B2001";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);
  static double light(const C3Terms& t, double I) {
    return I * t.phi * photosynthesis::kSpectralCorrection * 0.5;
  }
};

// von Caemmerer (2009): the dPF1997 forms with its own constants.
struct VonCaemmerer2009
    : VariantBase<PhotosynthesisVariant::kVonCaemmerer2009, RateForm{.j23 = true}> {
  static constexpr const char* kTag = "vC2009";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);
  static double light(const C3Terms&, double I) {
    return I * photosynthesis::kSpectralCorrection * 0.425;
  }
};

// Collatz et al. (1991), Q10 form with high-temperature inhibition.
struct Collatz1991
    : VariantBase<PhotosynthesisVariant::kCollatz1991, RateForm{.v3 = true, .r2 = true}> {
  static constexpr const char* kTag = "C1991";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);
};

// Kosugi et al. (2003). Jmax carries the ratio Jmax25/Vcmax25 to T; with
// Vcmax25 = 0 the ratio is undefined and its limit Jmax25 j1 (j1 the
// temperature factor of Vcmax) is used.
struct Kosugi2003 : VariantBase<PhotosynthesisVariant::kKosugi2003,
                                RateForm{.v3 = true, .jmax_from_vcmax = true}> {
  static constexpr const char* kTag = "K2003";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);
};

// Kattge and Knorr (2007), acclimated to the growth temperature; Rd and the
// kinetic constants of Bernacchi et al. (2001); J with theta 0.9.
struct KattgeKnorr2007
    : VariantBase<PhotosynthesisVariant::kKattgeKnorr2007,
                  RateForm{.r0 = 0.01, .v2 = true, .v3 = true, .j23 = true, .theta_09 = true}> {
  static constexpr const char* kTag = "KK2007";  // in output file names
  static C3Terms terms(double T, double P, double Tg);
  static double compensation_point(double T, double P);
  static double light(const C3Terms&, double I) { return 0.3 * I; }
};

}  // namespace c3

// The variants, in the order of their PhotosynthesisFunctions number.
using C3VariantTable = std::tuple<c3::DePuryFarquhar1997, c3::Bernacchi2001, c3::VonCaemmerer2009,
                                  c3::Collatz1991, c3::Kosugi2003, c3::KattgeKnorr2007>;

// The C3 variants are PhotosynthesisFunctions 0 .. kC3VariantCount - 1.
inline constexpr int kC3VariantCount = static_cast<int>(std::tuple_size_v<C3VariantTable>);

namespace c3 {

// Calls f with the table's variant kIndex, if the table has one.
template <std::size_t kIndex, class F>
inline __attribute__((always_inline)) bool call_variant(F& f) {
  if constexpr (kIndex < std::tuple_size_v<C3VariantTable>) {
    using Variant = std::tuple_element_t<kIndex, C3VariantTable>;
    static_assert(static_cast<std::size_t>(Variant::kVariant) == kIndex,
                  "C3VariantTable lists the variants in the order of their numbers");
    f.template operator()<Variant>();
    return true;
  } else {
    return false;
  }
}

}  // namespace c3

// Calls f.template operator()<Variant>() for the C3 variant `variant` and
// returns true; false (f not called) for the C4 model. A
// switch inlined into its caller, so that the leaf loops that call it per
// leaf take one jump and no call.
template <class F>
inline __attribute__((always_inline)) bool with_c3_variant(PhotosynthesisVariant variant, F&& f) {
  static_assert(std::tuple_size_v<C3VariantTable> <= 8, "with_c3_variant: add cases");
  switch (static_cast<int>(variant)) {
    case 0:
      return c3::call_variant<0>(f);
    case 1:
      return c3::call_variant<1>(f);
    case 2:
      return c3::call_variant<2>(f);
    case 3:
      return c3::call_variant<3>(f);
    case 4:
      return c3::call_variant<4>(f);
    case 5:
      return c3::call_variant<5>(f);
    case 6:
      return c3::call_variant<6>(f);
    case 7:
      return c3::call_variant<7>(f);
    default:
      return false;
  }
}

// The tag of C3 variant `number` in output file names; "" for a number
// without a variant.
inline const char* c3_variant_tag(int number) {
  const char* tag = "";
  if (number >= 0 && number < kC3VariantCount) {
    with_c3_variant(static_cast<PhotosynthesisVariant>(number),
                    [&]<class Variant>() { tag = Variant::kTag; });
  }
  return tag;
}

}  // namespace fluxcanopy
