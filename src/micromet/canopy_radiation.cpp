#include "micromet/canopy_radiation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "core/missing_value.h"
#include "core/physical_constants.h"
#include "physiology/canopy_models.h"

namespace fluxcanopy {

namespace {

constexpr double kDiffuseExtinction = 0.719;        // kd of PAR for a spherical canopy (--)
constexpr double kScatteredBeamFactor = 0.46;       // k'b = 0.46 / sin(beta) (--)
constexpr double kNirDiffuseFactor = 0.35;          // kdN = 0.35 sqrt(1 - sigmaN) (--)
constexpr double kNightSoilShare = 0.01;            // share of Rn reaching the soil at night (--)
constexpr double kDefaultCapacityExtinction = 0.2;  // kn when Kn is not positive (--)
constexpr double kNightPhotonLimit = 1.0;  // PPFD below which the night share holds (umol m-2 s-1)

// --- Leaf projection -------------------------------------------------------

constexpr int kProjectionRows = 181;  // whole degrees 0..180

// Projection of a unit leaf at inclination leaf (rad) on a plane normal to a
// beam at zenith angle zenith (rad), averaged over leaf azimuth (Ross 1981).
double leaf_projection_kernel(double zenith, double leaf) {
  const double cos_product = std::cos(zenith) * std::cos(leaf);
  const double sin_product = std::sin(zenith) * std::sin(leaf);
  if (leaf <= std::numbers::pi / 2.0 - zenith) return cos_product;
  const double psi = std::acos(std::clamp(cos_product / sin_product, -1.0, 1.0));
  return cos_product * (1.0 - 2.0 * psi / std::numbers::pi) +
         2.0 / std::numbers::pi * sin_product * std::sin(psi);
}

// de Wit's leaf-inclination densities over 0..pi/2 (rad-1).
double leaf_angle_density(LeafAngleDistribution shape, double leaf) {
  switch (shape) {
    case LeafAngleDistribution::kPlanophile:
      return 2.0 / std::numbers::pi * (1.0 + std::cos(2.0 * leaf));
    case LeafAngleDistribution::kErectophile:
      return 2.0 / std::numbers::pi * (1.0 - std::cos(2.0 * leaf));
    case LeafAngleDistribution::kSpherical:
      break;
  }
  return std::sin(leaf);
}

double simpson(const std::function<double(double)>& f, double a, double b, double fa, double fm,
               double fb, double whole, double tolerance, int depth) {
  const double m = (a + b) / 2.0;
  const double lm = (a + m) / 2.0;
  const double rm = (m + b) / 2.0;
  const double flm = f(lm);
  const double frm = f(rm);
  const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm);
  const double right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
  const double delta = left + right - whole;
  if (depth <= 0 || std::abs(delta) <= 15.0 * tolerance) return left + right + delta / 15.0;
  return simpson(f, a, m, fa, flm, fm, left, tolerance / 2.0, depth - 1) +
         simpson(f, m, b, fm, frm, fb, right, tolerance / 2.0, depth - 1);
}

// Adaptive Simpson quadrature of f over [a, b] to an absolute tolerance.
double integrate(const std::function<double(double)>& f, double a, double b) {
  if (b <= a) return 0.0;
  constexpr double kTolerance = 1e-13;
  constexpr int kMaxDepth = 40;
  const double fa = f(a);
  const double fb = f(b);
  const double fm = f((a + b) / 2.0);
  const double whole = (b - a) / 6.0 * (fa + 4.0 * fm + fb);
  return simpson(f, a, b, fa, fm, fb, whole, kTolerance, kMaxDepth);
}

// G over the inclinations 0..pi/2, split at the kink of the kernel where the
// leaf starts to be seen partly from below (inclination pi/2 - zenith).
double integrate_projection(LeafAngleDistribution shape, double zenith) {
  const auto integrand = [shape, zenith](double leaf) {
    return leaf_projection_kernel(zenith, leaf) * leaf_angle_density(shape, leaf);
  };
  const double kink = std::clamp(std::numbers::pi / 2.0 - zenith, 0.0, std::numbers::pi / 2.0);
  return integrate(integrand, 0.0, kink) + integrate(integrand, kink, std::numbers::pi / 2.0);
}

using ProjectionColumn = std::array<double, kProjectionRows>;

// Planophile and erectophile columns, rows 0..180 (row 180 - k = row k).
const std::array<ProjectionColumn, 2>& projection_table() {
  static const std::array<ProjectionColumn, 2> table = [] {
    std::array<ProjectionColumn, 2> t{};
    const LeafAngleDistribution shapes[2] = {LeafAngleDistribution::kPlanophile,
                                             LeafAngleDistribution::kErectophile};
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k <= 90; ++k) {
        const double zenith = k * std::numbers::pi / 180.0;
        t[s][k] = integrate_projection(shapes[s], zenith);
        t[s][kProjectionRows - 1 - k] = t[s][k];
      }
    }
    return t;
  }();
  return table;
}

// --- Two-leaf partition ----------------------------------------------------

// Reflection coefficient of a canopy of horizontal leaves with scattering sigma (--).
double horizontal_leaf_reflection(double sigma) {
  const double root = std::sqrt(1.0 - sigma);
  return (1.0 - root) / (1.0 + root);
}

// The extinction terms of one record's canopy along the beam: L omega and
// the sunlit fractions of the beam, diffuse, scattered-beam and doubled
// beam paths (--), with the coefficients they come from.
struct CanopyPaths {
  double L, omega, sigma_p, kb, kb1, kd, rho_cb, rho_cd;
  double sun_beam, sun_diffuse, sun_scattered, sun_double;
};

CanopyPaths canopy_paths(double L, double omega, double sigma_p, double kb, double kb1,
                         double rho_cb, double rho_cd) {
  CanopyPaths c{L, omega, sigma_p, kb, kb1, kDiffuseExtinction, rho_cb, rho_cd, 0.0, 0.0, 0.0, 0.0};
  const double kd = c.kd;
  c.sun_beam = 1.0 - std::exp(-kb * L * omega);
  c.sun_diffuse = 1.0 - std::exp(-(kb + kd) * L * omega);
  c.sun_scattered = 1.0 - std::exp(-(kb1 + kb) * L * omega);
  c.sun_double = 1.0 - std::exp(-2.0 * kb * L * omega);
  return c;
}

// PAR absorbed by the sunlit and the shaded leaves (umol m-2 s-1) from the
// beam Ib and the diffuse Id, before the soil's reflection.
struct AbsorbedPar {
  double sun, shade;
};

AbsorbedPar leaves_absorbed_par(const CanopyPaths& c, double Ib, double Id) {
  const double L = c.L, omega = c.omega, sigma_p = c.sigma_p;
  const double kb = c.kb, kb1 = c.kb1, kd = c.kd, rho_cb = c.rho_cb, rho_cd = c.rho_cd;
  // Sunlit leaves: beam, diffuse and scattered beam.
  double scattered_sun = 0.0;
  if (kb != 0.0) {
    scattered_sun = Ib * omega *
                    ((1.0 - rho_cb) * kb1 * c.sun_scattered / (kb1 + kb) -
                     (1.0 - sigma_p) * c.sun_double / 2.0);
  }
  const double I_sun = Ib * (1.0 - sigma_p) * c.sun_beam +
                       Id * (1.0 - rho_cd) * kd * omega * c.sun_diffuse / (kb + kd) + scattered_sun;
  // Shaded leaves: diffuse and scattered beam.
  double scattered_shade = 0.0;
  if (kb != 0.0) {
    scattered_shade =
        std::max(0.0, Ib * ((1.0 - rho_cb) * ((1.0 - std::exp(-kb1 * L * omega)) -
                                              kb1 * omega * c.sun_scattered / (kb1 + kb)) -
                            (1.0 - sigma_p) * (c.sun_beam - omega * c.sun_double / 2.0)));
  }
  const double I_shade =
      Id * (1.0 - rho_cd) *
          ((1.0 - std::exp(-kd * L * omega)) - kd * omega * c.sun_diffuse / (kb + kd)) +
      scattered_shade;
  return {I_sun, I_shade};
}

// PPFD absorbed by the shaded leaves (umol m-2 s-1) as the UseAPAR mode
// takes it: from the measured PPFD (0), less the reflected PPFD (1), times
// fAPAR (2), less the canopy's reflection (4), or modelled with the PAR
// the soil reflects back to the canopy (3).
double shaded_ppfd(const CanopyRadiationInput& in, int use_apar, const CanopyPaths& c,
                   double PPFD_sun, double I_shade, double beam_transmission, double soil_p,
                   double absorbable) {
  const double P = in.PPFD;
  switch (use_apar) {
    case 0:
      return is_missing(P) ? MISSING_VALUE : std::max(0.0, P - PPFD_sun);
    case 1:
      if (is_missing(P) || is_missing(in.PPFD_out) || is_missing(PPFD_sun)) return MISSING_VALUE;
      return std::max(0.0, P - in.PPFD_out - PPFD_sun);
    case 2:
      // A missing PPFD or fAPAR has no product to take the sunlit part from
      // (the measured-light modes 0, 2 and 4 all need the measured PPFD).
      if (is_missing(P) || is_missing(in.fAPAR)) return MISSING_VALUE;
      return std::max(0.0, P * in.fAPAR - PPFD_sun);
    case 4: {
      if (is_missing(P)) return MISSING_VALUE;
      // Without a beam (night) the beam term is 0: just below the horizon
      // k'b is a large negative number, e^(-k'b L) overflows and 0 * inf
      // would make the whole value undefined.
      const double Ib = in.light.direct;
      const double beam_reflected =
          Ib == 0.0 ? 0.0 : Ib * c.rho_cb * (1.0 - std::exp(-c.kb1 * c.L));
      const double reflected =
          beam_reflected + in.light.diffuse * c.rho_cd * (1.0 - std::exp(-c.kd * c.L));
      return std::max(0.0, P - PPFD_sun - reflected);
    }
    default:
      return I_shade + (1.0 - beam_transmission) * soil_p * (absorbable - (I_shade + PPFD_sun));
  }
}

// Net radiation absorbed by the soil (W m-2): a fixed share at night, else
// the PAR and near-infrared the canopy leaves to the soil, as a share of
// the solar irradiance. `absorbable` is the PAR the canopy can absorb
// (umol m-2 s-1).
double soil_net_radiation(const CanopyRadiationInput& in, const RunSettings& settings,
                          const CanopyPaths& c, const CanopyRadiation& out, double absorbable) {
  const double sigma_n = settings.leaf_scatter_NIR;
  const double soil_p = settings.soil_reflectance_PAR;
  const double soil_n = settings.soil_reflectance_NIR;
  const double rho_hn = horizontal_leaf_reflection(sigma_n);
  const double L = c.L, omega = c.omega, kb = c.kb;
  const double kbn = std::sqrt(1.0 - sigma_n) * kb;
  const double kdn = kNirDiffuseFactor * std::sqrt(1.0 - sigma_n);
  // Near infrared (W m-2).
  const double Inb = in.light.nir_beam;
  const double Ind = in.light.nir_diffuse;
  const double rho_cbn = 1.0 - std::exp(-2.0 * rho_hn * kb / (1.0 + kb));
  const double rho_cbn1 = 1.0 - std::exp(-2.0 * rho_hn * kbn / (1.0 + kbn));
  double nir_scattered_sun = 0.0;
  if (kbn != 0.0) {
    nir_scattered_sun =
        Inb * omega *
        ((1.0 - rho_cbn) * kbn * (1.0 - std::exp(-(kbn + kb) * L * omega)) / (kbn + kb) -
         (1.0 - sigma_n) * c.sun_double / 2.0);
  }
  const double N_sun = Inb * (1.0 - sigma_n) * c.sun_beam +
                       Ind * (1.0 - rho_cbn1) * kdn * omega *
                           (1.0 - std::exp(-(kb + kdn) * L * omega)) / (kb + kdn) +
                       nir_scattered_sun;
  const double N_canopy = Inb * (1.0 - rho_cbn) * (1.0 - std::exp(-kbn * L * omega)) +
                          Ind * (1.0 - rho_cbn1) * (1.0 - std::exp(-kdn * L * omega));
  const double N_shade = std::max(0.0, N_canopy - N_sun);

  if (is_missing(in.Rn)) return MISSING_VALUE;
  if (in.light.ppfd < kNightPhotonLimit) return in.Rn * kNightSoilShare;
  if (is_missing(out.PPFD_sun) || is_missing(out.PPFD_shade)) return MISSING_VALUE;
  const double soil_share =
      ((absorbable - (out.PPFD_shade + out.PPFD_sun)) * (1.0 - soil_p) /
           physical::kPhotonsPerJoule +
       ((1.0 - rho_cbn1) * Ind + (1.0 - sigma_n) * Inb - (N_sun + N_shade)) * (1.0 - soil_n)) /
      in.light.solar_photons;
  return finite_or_missing(in.Rn * soil_share);
}

}  // namespace

std::optional<double> leaf_projection(double zenith_degrees, int shape) {
  if (!std::isfinite(zenith_degrees)) return std::nullopt;
  const double whole = std::trunc(zenith_degrees);
  if (whole < 0.0 || whole > 180.0) return std::nullopt;
  const int k = static_cast<int>(whole);
  switch (shape) {
    case 0:
      return 0.5;
    case 1:
      return projection_table()[0][k];
    case 2:
      return projection_table()[1][k];
    default:
      return std::nullopt;
  }
}

CanopyRadiation sun_shade_radiation(const CanopyRadiationInput& in, const RunSettings& settings) {
  CanopyRadiation out;
  const double sigma_p = settings.leaf_scatter_PAR;
  const double soil_p = settings.soil_reflectance_PAR;
  const double omega = settings.Omega;
  const double kn = settings.Kn > 0.0 ? settings.Kn : kDefaultCapacityExtinction;
  const double rho_hp = horizontal_leaf_reflection(sigma_p);
  const double kd = kDiffuseExtinction;

  double kb = in.G / in.sin_elevation;
  if (kb < 0.0) kb = 0.0;
  const double kb1 = kScatteredBeamFactor / in.sin_elevation;
  out.kb = kb;
  out.kb_prime = kb1;
  out.rho_cb = 1.0 - std::exp(-2.0 * rho_hp * kb / (1.0 + kb));
  out.rho_cd = 1.0 - std::exp(-2.0 * rho_hp * kd / (1.0 + kd));

  const double L = in.LAI;
  if (is_missing(L)) {
    // Without a leaf area there is no partition (APAR included).
    out.LAI_sun = out.LAI_shade = out.Weight_sun = out.Weight_shade = MISSING_VALUE;
    out.PPFD_sun = out.PPFD_shade = out.APAR = out.Rn_soil = MISSING_VALUE;
    return out;
  }

  out.Weight_sun = canopy::sunlit_capacity_share(omega, kb, L, kn);
  out.Weight_shade = is_missing(out.Weight_sun) ? MISSING_VALUE : 1.0 - out.Weight_sun;
  out.LAI_sun = (kb == 0.0) ? 0.0 : (1.0 - std::exp(-kb * L * omega)) / kb;
  out.LAI_shade = L - out.LAI_sun;

  const CanopyPaths c = canopy_paths(L, omega, sigma_p, kb, kb1, out.rho_cb, out.rho_cd);
  const double Ib = in.light.direct;
  const double Id = in.light.diffuse;
  const AbsorbedPar I = leaves_absorbed_par(c, Ib, Id);

  // PAR reflected by the soil and absorbed again by the canopy.
  const double beam_transmission = std::exp(-kb * L * omega);
  const double absorbable = (1.0 - sigma_p) * Ib + (1.0 - out.rho_cd) * Id;
  out.PPFD_sun = I.sun + beam_transmission * soil_p * (absorbable - (I.shade + I.sun));
  out.PPFD_shade = shaded_ppfd(in, settings.UseAPAR, c, out.PPFD_sun, I.shade, beam_transmission,
                               soil_p, absorbable);
  out.PPFD_sun = finite_or_missing(out.PPFD_sun);
  out.PPFD_shade = finite_or_missing(out.PPFD_shade);
  out.APAR = (is_missing(out.PPFD_sun) || is_missing(out.PPFD_shade))
                 ? MISSING_VALUE
                 : out.PPFD_sun + out.PPFD_shade;
  out.Rn_soil = soil_net_radiation(in, settings, c, out, absorbable);
  return out;
}

void radiation_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings) {
  const std::size_t n = flux.size();
  const double meridian = stamp_meridian(settings.Longitude, settings.UtcOffset);
  const double latitude = settings.Latitude * kSolarPi / 180.0;
  double G = 0.5;  // kept from the previous record when Shape has no table
  for (std::size_t i = 0; i < n; ++i) {
    const SolarPosition sun = solar_position(flux.doy[i], latitude, settings.Longitude, meridian);
    if (const std::optional<double> g = leaf_projection(sun.zenith_degrees, settings.Shape)) G = *g;
    CanopyRadiationInput in;
    in.light = partition_radiation(sun, flux.PPFD[i], flux.Ta[i], settings.Elevation);
    in.LAI = flux.LAI[i];
    in.PPFD = flux.PPFD[i];
    in.PPFD_out = flux.PPFD_out[i];
    in.fAPAR = flux.fAPAR[i];
    in.Rn = flux.Rn[i];
    in.sin_elevation = sun.sin_elevation;
    in.G = G;
    flux.Rs_toa[i] = in.light.Rs_toa;
    flux.PPFD_direct[i] = in.light.direct;
    flux.PPFD_diffuse[i] = in.light.diffuse;

    const CanopyRadiation out = sun_shade_radiation(in, settings);
    flux.kb[i] = finite_or_missing(out.kb);
    flux.kb_prime[i] = finite_or_missing(out.kb_prime);
    flux.rho_cb[i] = finite_or_missing(out.rho_cb);
    flux.rho_cd[i] = out.rho_cd;
    flux.LAI_sun[i] = finite_or_missing(out.LAI_sun);
    flux.LAI_shade[i] = finite_or_missing(out.LAI_shade);
    flux.Weight_sun[i] = finite_or_missing(out.Weight_sun);
    flux.Weight_shade[i] = finite_or_missing(out.Weight_shade);
    flux.PPFD_sun[i] = out.PPFD_sun;
    flux.PPFD_shade[i] = out.PPFD_shade;
    flux.Rn_soil[i] = out.Rn_soil;
    if (settings.UseAPAR == 3) flux.APAR[i] = out.APAR;
  }

  // Daily FPAR and sun/shade means over the records with light on both leaf
  // classes; a trailing incomplete day appends nothing.
  const std::size_t per_day = static_cast<std::size_t>(settings.RunPerDay);
  double absorbed = 0.0;
  double incident = 0.0;
  double weight_sun = 0.0;
  double weight_shade = 0.0;
  double lai_sun = 0.0;
  double lai_shade = 0.0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (flux.PPFD[i] > 0.0 && flux.PPFD_sun[i] > 0.0 && flux.PPFD_shade[i] > 0.0) {
      absorbed += flux.PPFD_sun[i] + flux.PPFD_shade[i];
      incident += flux.PPFD[i];
      if (flux.Weight_sun[i] != 0.0 && flux.Weight_shade[i] != 0.0) {
        weight_sun += flux.Weight_sun[i];
        weight_shade += flux.Weight_shade[i];
        lai_sun += flux.LAI_sun[i];
        lai_shade += flux.LAI_shade[i];
        ++count;
      }
    }
    if (i % per_day != per_day - 1) continue;
    daily.FPAR.push_back(incident == 0.0 ? 0.0 : absorbed / incident);
    daily.Weight_sun.push_back(count == 0 ? MISSING_VALUE : weight_sun / count);
    daily.Weight_shade.push_back(count == 0 ? MISSING_VALUE : weight_shade / count);
    daily.LAI_sun.push_back(count == 0 ? MISSING_VALUE : lai_sun / count);
    daily.LAI_shade.push_back(count == 0 ? MISSING_VALUE : lai_shade / count);
    absorbed = incident = weight_sun = weight_shade = lai_sun = lai_shade = 0.0;
    count = 0;
  }
}

}  // namespace fluxcanopy
