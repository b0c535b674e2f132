#include "import/conversions.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/missing_value.h"

namespace fluxcanopy::importer {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\"");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\"") - first + 1);
}

}  // namespace

ArchiveValue parse_archive_value(const std::string& text) {
  const std::string field = trimmed(text);
  if (field.empty() || strcasecmp(field.c_str(), "NA") == 0 ||
      strcasecmp(field.c_str(), "#N/A") == 0) {
    return {MISSING_VALUE, false};
  }
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return {MISSING_VALUE, true};
  if (*end != '\0') return {MISSING_VALUE, true};
  if (!std::isfinite(value) || value == kArchiveMissingCode) return {MISSING_VALUE, false};
  return {value, false};
}

double magnus_saturation_vapour_pressure(double t_air) {
  return 6.112 * std::exp(17.62 * t_air / (243.12 + t_air));
}

double relative_humidity_from_vpd(double vpd, double t_air) {
  if (is_missing(vpd) || is_missing(t_air)) return MISSING_VALUE;
  const double rh = 100.0 * (1.0 - vpd / magnus_saturation_vapour_pressure(t_air));
  if (!std::isfinite(rh)) return MISSING_VALUE;
  return std::fmin(100.0, std::fmax(0.0, rh));
}

double hpa_from_kpa(double pressure_kpa) {
  return is_missing(pressure_kpa) ? MISSING_VALUE : pressure_kpa * kHpaPerKpa;
}

double ppfd_from_shortwave(double sw_in) {
  return is_missing(sw_in) ? MISSING_VALUE : sw_in * kPpfdPerShortwave;
}

std::vector<double> growth_temperature(const std::vector<double>& t_air, std::size_t window) {
  std::vector<double> result(t_air.size(), MISSING_VALUE);
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < t_air.size(); ++i) {
    if (!is_missing(t_air[i])) {
      sum += t_air[i];
      ++count;
    }
    if (i >= window && !is_missing(t_air[i - window])) {
      sum -= t_air[i - window];
      --count;
    }
    if (count > 0) result[i] = sum / static_cast<double>(count);
  }
  return result;
}

std::string format_value(double value) {
  if (is_missing(value) || !std::isfinite(value)) return "#N/A";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::size_t length = std::strlen(text);
  while (text[length - 1] == '0') --length;
  if (text[length - 1] == '.') --length;
  // A small negative value rounds to "-0".
  if (length == 2 && text[0] == '-' && text[1] == '0') return std::string(1, '0');
  return std::string(text, length);
}

}  // namespace fluxcanopy::importer
