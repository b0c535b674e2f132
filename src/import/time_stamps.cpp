#include "import/time_stamps.h"

#include <cmath>
#include <cstdio>

namespace fluxcanopy::importer {

namespace {

constexpr double kZoneWidth = 15.0;  // degrees of longitude per hour of time zone

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
long long days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

bool all_digits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

int digits_value(const std::string& text, std::size_t from, std::size_t count) {
  return std::stoi(text.substr(from, count));
}

std::optional<Minutes> checked_minutes(const CivilTime& t) {
  if (t.month < 1 || t.month > 12) return std::nullopt;
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  if (t.hour > 23 || t.minute > 59) return std::nullopt;
  return to_minutes(t);
}

}  // namespace

Minutes to_minutes(const CivilTime& t) {
  return days_from_civil(t.year, t.month, t.day) * kMinutesPerDay + t.hour * 60 + t.minute;
}

CivilTime to_civil(Minutes minutes) {
  long long days = minutes / kMinutesPerDay;
  long long rest = minutes % kMinutesPerDay;
  if (rest < 0) {
    rest += kMinutesPerDay;
    --days;
  }
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 60);
  t.minute = static_cast<int>(rest % 60);
  return t;
}

std::optional<Minutes> parse_stamp(const std::string& text) {
  if (text.size() != 12 || !all_digits(text)) return std::nullopt;
  return checked_minutes({digits_value(text, 0, 4), digits_value(text, 4, 2),
                          digits_value(text, 6, 2), digits_value(text, 8, 2),
                          digits_value(text, 10, 2)});
}

std::optional<Minutes> parse_date(const std::string& text) {
  if (text.size() == 8 && all_digits(text)) {
    return checked_minutes(
        {digits_value(text, 0, 4), digits_value(text, 4, 2), digits_value(text, 6, 2), 0, 0});
  }
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4)) &&
      all_digits(text.substr(5, 2)) && all_digits(text.substr(8, 2))) {
    return checked_minutes(
        {digits_value(text, 0, 4), digits_value(text, 5, 2), digits_value(text, 8, 2), 0, 0});
  }
  return std::nullopt;
}

int day_of_year(const CivilTime& t) {
  return static_cast<int>(days_from_civil(t.year, t.month, t.day) - days_from_civil(t.year, 1, 1)) +
         1;
}

double decimal_day_of_year(Minutes start, int step_minutes) {
  const CivilTime t = to_civil(start);
  const double minute_of_day = t.hour * 60 + t.minute + 0.5 * step_minutes;
  return day_of_year(t) + minute_of_day / kMinutesPerDay;
}

double standard_meridian(double longitude) {
  const double r = std::fabs(std::fmod(longitude, kZoneWidth));
  const double magnitude =
      r > kZoneWidth / 2 ? std::fabs(longitude) + (kZoneWidth - r) : std::fabs(longitude) - r;
  return longitude < 0 ? -magnitude : magnitude;
}

int zone_offset_hours(double longitude) {
  return static_cast<int>(std::lround(standard_meridian(longitude) / kZoneWidth));
}

std::string format_stamp(Minutes minutes) {
  const CivilTime t = to_civil(minutes);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

}  // namespace fluxcanopy::importer
