// Unit conversions and derived quantities of the importer: the archives'
// missing code, kPa to hPa, relative humidity from the vapour pressure
// deficit, PPFD from shortwave radiation, and the growth temperature. Each
// function works on plain numbers with MISSING_VALUE for a missing value.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fluxcanopy::importer {

inline constexpr double kHpaPerKpa = 10.0;  // hPa kPa-1
// Photon flux of PAR per watt of global radiation, umol J-1 (the factor of the
// project's converted measured data sets).
inline constexpr double kPpfdPerShortwave = 2.11;
inline constexpr int kGrowthTemperatureDays = 30;  // days of the growth-temperature mean

struct ArchiveValue {
  double value;     // MISSING_VALUE when missing
  bool unreadable;  // the text was neither a number nor a missing code
};

// One field of an archive record: -9999 in any spelling (-9999, -9999.0,
// -9.999e3), an empty field, `NaN`/`NA` and non-finite numbers are missing;
// text that is not a number is missing and flagged unreadable.
ArchiveValue parse_archive_value(const std::string& text);

// Saturation vapour pressure over water, hPa, of the air temperature T in
// degree C: Magnus form with the coefficients of Sonntag (1990),
// es = 6.112 exp(17.62 T / (243.12 + T)).
double magnus_saturation_vapour_pressure(double t_air);

// Relative humidity, %, from the vapour pressure deficit (hPa) and the air
// temperature (degree C): RH = 100 (1 - VPD / es(T)), clipped to 0..100.
double relative_humidity_from_vpd(double vpd, double t_air);

// Air pressure in hPa from kPa.
double hpa_from_kpa(double pressure_kpa);

// PPFD (umol m-2 s-1) from incoming shortwave radiation (W m-2).
double ppfd_from_shortwave(double sw_in);

// Growth temperature: for every record, the mean air temperature over the
// `window` records ending at and including it (the mean of all records so far
// while fewer exist), missing values skipped; MISSING_VALUE when the window
// holds no value.
std::vector<double> growth_temperature(const std::vector<double>& t_air, std::size_t window);

// Text of a value in the converted file: `#N/A` for a missing value, else the
// number with four decimals, trailing zeros removed ("982.23", "0", "-3.2533").
std::string format_value(double value);

}  // namespace fluxcanopy::importer
