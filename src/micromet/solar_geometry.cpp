#include "micromet/solar_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"

namespace fluxcanopy {

namespace {

constexpr double kHalfPi = 1.570796326795;       // rad
constexpr double kSolarConstant = 1367.0;        // W m-2
constexpr double kPotentialVisibleBeam = 600.0;  // W m-2, Weiss and Norman (1985)
constexpr double kVisibleExtinction = 0.185;     // optical thickness of the visible band (--)
constexpr double kDiffuseShare = 0.4;            // share of the unabsorbed beam scattered down (--)
constexpr double kJoulesPerPhoton = 0.2183406113537118;  // 1/4.58, J umol-1
constexpr double kMaxClearness = 0.99;                   // --
constexpr double kSolarPerPhoton = 2.2222222222222223;   // 1/0.45: PAR is 45 % of solar radiation
constexpr double kNearInfraredShare = 0.55;              // --

}  // namespace

double standard_meridian(double longitude) {
  const double r = std::fmod(longitude, 15.0);
  double meridian = 0.0;
  if (std::abs(r) > 7.5) {
    meridian = std::abs(longitude) + (15.0 - std::abs(r));
  } else {
    meridian = std::abs(longitude) - std::abs(r);
  }
  return longitude < 0.0 ? -meridian : meridian;
}

double stamp_meridian(double longitude, std::optional<double> utc_offset) {
  constexpr double kDegreesPerHour = 15.0;
  return utc_offset ? kDegreesPerHour * *utc_offset : standard_meridian(longitude);
}

SolarPosition solar_position(double doy, double latitude_radians, double longitude,
                             double meridian) {
  const double pi = kSolarPi;
  const double day = std::trunc(doy);
  const double hour = (doy - day) * 24.0;  // local standard time (h)
  const double declination = -0.13 * pi * std::cos((day + 10.0) * pi / 182.5);
  const double gamma = pi * std::trunc(doy - 1.0) / 182.5;
  // Equation of time (min), Spencer (1971).
  const double equation_of_time = 0.017 + 0.4281 * std::cos(gamma) - 7.351 * std::sin(gamma) -
                                  3.349 * std::cos(2.0 * gamma) - 9.3712 * std::sin(2.0 * gamma);
  const double hour_angle =
      (pi / 12.0) * (hour - 12.0 - (4.0 * (meridian - longitude) - equation_of_time) / 60.0);
  SolarPosition sun;
  sun.sin_elevation = std::cos(hour_angle) * std::cos(declination) * std::cos(latitude_radians) +
                      std::sin(declination) * std::sin(latitude_radians);
  // Rounding can carry the product a hair beyond 1 at the subsolar point.
  sun.elevation = std::asin(std::clamp(sun.sin_elevation, -1.0, 1.0));
  sun.zenith_degrees = (kHalfPi - sun.elevation) * 180.0 / pi;
  sun.day_angle = gamma;
  return sun;
}

ClearSkyVisible clear_sky_visible(const SolarPosition& sun, double Ta, double elevation) {
  const double pressure_ratio = std::pow(1.0 - 0.0065 * elevation / (Ta + 273.15), 5.258);
  const double cos_zenith = sun.sin_elevation;
  ClearSkyVisible sky;
  if (!(sun.elevation < 0.0)) {
    sky.beam = kPotentialVisibleBeam * cos_zenith *
               std::exp(-kVisibleExtinction * pressure_ratio / cos_zenith);
    sky.diffuse = kDiffuseShare * (kPotentialVisibleBeam - sky.beam) * cos_zenith;
  }
  return sky;
}

RadiationPartition partition_radiation(const SolarPosition& sun, double PPFD, double Ta,
                                       double elevation) {
  RadiationPartition out;
  out.ppfd = PPFD < 0.0 ? 0.0 : PPFD;
  const double gamma = sun.day_angle;
  // Eccentricity correction of the sun-earth distance, Spencer (1971).
  const double eccentricity = 1.00011 + 0.034221 * std::cos(gamma) + 0.00128 * std::sin(gamma) +
                              0.000719 * std::cos(2.0 * gamma) + 0.000077 * std::sin(2.0 * gamma);
  out.Rs_toa = kSolarConstant * eccentricity * sun.sin_elevation;
  if (out.Rs_toa < 0.0) out.Rs_toa = 0.0;

  // Potential direct and diffuse visible radiation under a clear sky (W m-2).
  const ClearSkyVisible sky = clear_sky_visible(sun, Ta, elevation);
  const double beam = sky.beam;
  const double visible = sky.beam + sky.diffuse;

  double clearness = 0.0;
  if (physical::kPhotonsPerJoule * visible != 0.0) {
    clearness = out.ppfd / (physical::kPhotonsPerJoule * visible);
    if (clearness > kMaxClearness) clearness = kMaxClearness;
    if (clearness < 0.0) clearness = 0.0;
  }

  double f_par = 0.0;
  double f_nir = 0.0;
  if (visible != 0.0) {
    // Both bands scale the visible beam share R_DV/R_V, evaluated as
    // ((1 - w) R_DV) / R_V.
    if (clearness > 0.9) {
      f_par = beam / visible;
    } else {
      const double w = std::pow((0.9 - clearness) / 0.7, 2.0 / 3.0);
      f_par = (w > 1.0) ? 0.0 : (1.0 - w) * beam / visible;
    }
    if (clearness > 0.88) {
      f_nir = f_par;
    } else {
      const double w = std::pow((0.88 - clearness) / 0.68, 2.0 / 3.0);
      f_nir = (w > 1.0) ? f_par : (1.0 - w) * beam / visible;
    }
  }
  out.direct = f_par * out.ppfd;
  out.diffuse = out.ppfd - out.direct;
  out.f_nir = f_nir;
  out.solar_photons = out.ppfd * kSolarPerPhoton;
  out.nir_beam = f_nir * kNearInfraredShare * out.solar_photons * kJoulesPerPhoton;
  out.nir_diffuse = (1.0 - f_nir) * kNearInfraredShare * out.solar_photons * kJoulesPerPhoton;
  return out;
}

}  // namespace fluxcanopy
