// A synthetic but physically consistent period of half-hourly flux and
// weather data in the flux data file format, for the shipped example and for
// tests that need a whole year of plausible input.
//
// The weather (clouds, air temperature, humidity, rain, pressure, wind, CO2)
// is drawn from a seeded generator with day-to-day persistence around a
// boreal-forest climate; the fluxes follow from it: net radiation from the
// solar geometry and a longwave balance, latent heat from the Penman-Monteith
// equation with a Jarvis-type canopy conductance, sensible heat as the
// residual of the energy balance, and GPP from a light and temperature
// response scaled by leaf area. The same seed always gives the same bytes:
// the random numbers come from our own generator and transforms, not from
// the implementation-defined standard distributions.
#pragma once

#include <cstdint>
#include <string>

namespace fluxcanopy {

// Site of the synthetic data: by default a boreal forest in interior Alaska,
// the site of the built-in run settings.
struct SyntheticSite {
  double latitude = 64.866;           // degrees north
  double longitude = -147.8555306;    // degrees east (west negative)
  double standard_meridian = -150.0;  // degrees east; local standard time UTC-10
  double elevation = 166.0;           // m
  double canopy_height = 3.0;         // m
  double measurement_height = 6.0;    // m, height of the wind and flux measurements
};

struct SyntheticYearOptions {
  std::uint64_t seed = 20260101;  // seed of the random generator
  int days = 365;                 // days written, 48 records each; day 366 wraps to day 1
  SyntheticSite site;
};

// The whole flux data file: the line of column names, the line of units
// (18 commas, so field 18 is the flag) and one line per half-hour. The
// decimal day of year marks the end of each half-hour: d.0208333 is the
// first record of day d and (d+1).0000000 its last. Missing cells are "#N/A".
std::string make_synthetic_year(const SyntheticYearOptions& options);

}  // namespace fluxcanopy
