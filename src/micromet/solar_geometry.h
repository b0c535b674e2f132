// Where the sun stands for a half-hourly record, the solar irradiance at the
// top of the atmosphere, and the split of the measured photon flux into a
// direct-beam and a diffuse part (Weiss and Norman 1985), together with the
// near-infrared beam and diffuse irradiances the canopy radiation needs.
#pragma once

#include <optional>

namespace fluxcanopy {

// The value of pi used by the solar geometry (--).
inline constexpr double kSolarPi = 3.14159265359;

// Standard meridian of the site's time zone (degrees east, the sign of the
// longitude): the multiple of 15 degrees nearest to the longitude.
double standard_meridian(double longitude);

// Meridian (degrees east) of the clock the time stamps are read in: 15 x
// `utc_offset` (hours east of UTC) when the offset is given, else the
// standard meridian of the longitude.
double stamp_meridian(double longitude, std::optional<double> utc_offset);

struct SolarPosition {
  double sin_elevation = 0.0;   // sin of the solar elevation beta (--)
  double elevation = 0.0;       // solar elevation beta (rad)
  double zenith_degrees = 0.0;  // zenith angle (degrees)
  double day_angle = 0.0;       // 2 pi (N - 1) / 365 (rad)
};

// Solar position of a record at decimal day of year `doy` (local standard
// time in the fraction), latitude phi (rad), longitude and standard meridian
// (degrees east).
SolarPosition solar_position(double doy, double latitude_radians, double longitude,
                             double meridian);

struct RadiationPartition {
  double ppfd = 0.0;           // incident PPFD, negative and missing counted as 0 (umol m-2 s-1)
  double Rs_toa = 0.0;         // solar irradiance at the top of the atmosphere (W m-2)
  double direct = 0.0;         // direct-beam PPFD (umol m-2 s-1)
  double diffuse = 0.0;        // diffuse PPFD (umol m-2 s-1)
  double f_nir = 0.0;          // direct-beam fraction of the near infrared (--)
  double nir_beam = 0.0;       // near-infrared beam irradiance (W m-2)
  double nir_diffuse = 0.0;    // near-infrared diffuse irradiance (W m-2)
  double solar_photons = 0.0;  // total solar radiation, PPFD / 0.45 (umol m-2 s-1 equivalents)
};

// Potential visible radiation under a clear sky (Weiss and Norman 1985) at
// air temperature Ta (degree C) and elevation (m): the direct beam and the
// diffuse part (W m-2), both 0 while the sun is below the horizon.
struct ClearSkyVisible {
  double beam = 0.0;     // W m-2
  double diffuse = 0.0;  // W m-2
};
ClearSkyVisible clear_sky_visible(const SolarPosition& sun, double Ta, double elevation);

// Partition of the record's PPFD (umol m-2 s-1) at air temperature Ta
// (degree C, stands in the pressure ratio) and elevation (m).
RadiationPartition partition_radiation(const SolarPosition& sun, double PPFD, double Ta,
                                       double elevation);

}  // namespace fluxcanopy
