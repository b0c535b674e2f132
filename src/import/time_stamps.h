// Time stamps of the flux archives and the day-of-year field of the converted
// file. Stamps are `YYYYMMDDHHMM` in the site's local standard time (no
// daylight saving); they are handled as whole minutes since 1970-01-01 00:00
// of that clock, with no time zone attached.
#pragma once

#include <optional>
#include <string>

namespace fluxcanopy::importer {

using Minutes = long long;  // minutes since 1970-01-01 00:00, local clock

inline constexpr int kMinutesPerDay = 1440;

struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
};

// Minutes since the epoch of a calendar date and clock time (proleptic
// Gregorian calendar).
Minutes to_minutes(const CivilTime& time);
CivilTime to_civil(Minutes minutes);

// A 12-digit `YYYYMMDDHHMM` stamp; nothing when the text is not exactly twelve
// digits or names no real date and time (month 13, 31 April, 24:00 ...).
std::optional<Minutes> parse_stamp(const std::string& text);

// A date `YYYY-MM-DD` or `YYYYMMDD`, at 00:00.
std::optional<Minutes> parse_date(const std::string& text);

// Day of the year, 1 on 1 January.
int day_of_year(const CivilTime& time);

// First field of a converted record: the day of year of the interval's start
// plus the time of day of the interval's mid-point as a fraction of a day, so
// that the fraction times 24 is the local standard time at which the sun's
// position is reckoned. An interval 00:00-00:30 on 1 January gives 1.0104167.
double decimal_day_of_year(Minutes start, int step_minutes);

// Standard meridian of the time zone that the run reckons from the site's
// longitude: the nearest multiple of 15 degrees (ties toward zero), with the
// longitude's sign. Degrees east.
double standard_meridian(double longitude);

// Offset from UTC in hours of the zone of standard_meridian().
int zone_offset_hours(double longitude);

// `2011-08-01 00:00` for messages.
std::string format_stamp(Minutes minutes);

}  // namespace fluxcanopy::importer
