#include "app/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/missing_value.h"
#include "optim/control_file.h"

namespace fluxcanopy {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fitted parameters by model position, named as the diagnostics table
// names them and as the control file defines them (the second is the ratio
// Jmax25/Vcmax25, not Jmax25).
constexpr std::pair<const char*, const char*> kParameterNames[] = {
    {"Vcmax25", "Vcmax25"},
    {"Jmax25", "Jmax25/Vcmax25"},
    {"Omega", "Omega"},
    {"m", "m"},
    {"B", "b"},
    {"D0", "D0"},
};

// "Jmax25:lower" -> "Jmax25/Vcmax25:lower".
std::string control_file_name(const std::string& bound) {
  const std::size_t colon = bound.find(':');
  const std::string name = bound.substr(0, colon);
  for (const auto& [table, control] : kParameterNames)
    if (name == table) return control + bound.substr(colon);
  return bound;
}

// A pair of fitted parameters (control-file names) and the fitted days on
// which their correlation at the optimum exceeds kTradeOffCorrelation.
using TradeOffs = std::map<std::pair<std::string, std::string>, long>;

// |r| above which two parameters are said to trade off: the data then
// determine mainly a combination of the two.
constexpr double kTradeOffCorrelation = 0.9;

// The control file's name of a parameter as the standard-error columns name
// it ("Jmax25_Vcmax25" -> "Jmax25/Vcmax25", "B" -> "b").
std::string control_name_of_column(const std::string& column) {
  if (column == "Jmax25_Vcmax25") return "Jmax25/Vcmax25";
  if (column == "B") return "b";
  return column;
}

TradeOffs count_trade_offs(const std::vector<DayDiagnostics>& days) {
  TradeOffs trade_offs;
  for (const DayDiagnostics& day : days) {
    if (!day.reason.empty() || is_missing(day.corr_max)) continue;
    if (!(std::fabs(day.corr_max) > kTradeOffCorrelation)) continue;
    const std::size_t colon = day.corr_pair.find(':');
    if (colon == std::string::npos) continue;
    ++trade_offs[{control_name_of_column(day.corr_pair.substr(0, colon)),
                  control_name_of_column(day.corr_pair.substr(colon + 1))}];
  }
  return trade_offs;
}

// One line for each pair that trades off on more than a quarter of the
// fitted days.
void print_trade_offs(const TradeOffs& trade_offs, long fitted) {
  for (const auto& [pair, count] : trade_offs) {
    if (4 * count <= fitted) continue;
    print_note(pair.first + " and " + pair.second + " trade off on " + std::to_string(count) +
               " of " + std::to_string(fitted) +
               " fitted days (correlation beyond +-0.9 at the optimum, diagnostics column "
               "Corr_max): the data determine a combination of the two better than either");
  }
}

// The parameter that `name` (control-file name) trades off with on most
// fitted days, or "" when it trades off with none.
std::string partner_of(const std::string& name, const TradeOffs& trade_offs) {
  std::string partner;
  long most = 0;
  for (const auto& [pair, count] : trade_offs) {
    if (count <= most) continue;
    if (pair.first == name) {
      partner = pair.second;
      most = count;
    } else if (pair.second == name) {
      partner = pair.first;
      most = count;
    }
  }
  return partner;
}

std::string value_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// One line for each bound that more than a quarter of the fitted days end
// at. Widening is advised only while the widened range stays inside the
// plausible range of the plant type; at (or beyond) a plausible limit the
// line says that the data do not determine the parameter here, names the
// parameter it trades off with and the value to fix it at.
void print_bound_advice(const std::map<std::string, long>& bounds, long fitted,
                        const std::string& control_path, const Plausibility& plausibility,
                        const TradeOffs& trade_offs) {
  if (fitted == 0) return;
  const ControlFileProbe probe = probe_control_file(control_path);
  const std::string file = std::filesystem::path(control_path).filename().string();
  const PlantType& type = plausibility.type != nullptr ? *plausibility.type : widest_plant_type();
  const std::string for_type = plausibility.type != nullptr
                                   ? std::string("for ") + type.code
                                   : std::string("over all plant types (no PlantType set)");
  for (const auto& [bound, count] : bounds) {
    if (4 * count <= fitted) continue;
    const std::size_t colon = bound.find(':');
    const std::string side = bound.substr(colon + 1);
    std::size_t j = 0;
    while (j < std::size(kParameterNames) && bound.substr(0, colon) != kParameterNames[j].first)
      ++j;
    if (j == std::size(kParameterNames)) continue;
    const std::string name = kParameterNames[j].second;
    std::string line =
        std::to_string(count) + " of " + std::to_string(fitted) + " fitted days end at ";
    if (j == 2) {
      line += "the " + side + " bound of Omega (its fitted range is the setting Omega +- 0.06)";
      print_note(line);
      continue;
    }
    if (!(j < probe.bound_lines.size() && j < probe.lower.size() && j < probe.upper.size())) {
      print_note(line + "the " + side + " bound of " + name + " in " + control_path);
      continue;
    }
    const bool lower = side == "lower";
    const double value = lower ? probe.lower[j] : probe.upper[j];
    const std::string bound_line = std::to_string(probe.bound_lines[j]);
    line += "line " + bound_line + " of " + file + ": " + side + " bound " + value_text(value) +
            " of " + name;
    const PlausibleParameter plausible =
        plausible_parameter(type, static_cast<int>(j), plausibility.canopy_structure,
                            plausibility.kn_setting, plausibility.lai);
    const std::string range = value_text(plausible.range.lower) + " to " +
                              value_text(plausible.range.upper) + " " + for_type + ", " +
                              plausible.range_source;
    const double limit = lower ? plausible.range.lower : plausible.range.upper;
    // The recommended control file prints its bounds with 4 significant
    // digits: a bound within that rounding of the limit is at the limit.
    const double rounding = 5e-4 * std::abs(limit);
    const bool room = lower ? value > limit + rounding : value < limit - rounding;
    if (!plausible.known) {
      line += "; widen that range in " + control_path;
    } else if (room) {
      line += "; widen it " + std::string(lower ? "down" : "up") + " to " + value_text(limit) +
              " at most (plausible range " + range + ") in " + control_path;
    } else {
      line += ", at or beyond the plausible " + side + " limit (" + range +
              "): not determined here: fix it at " + value_text(plausible.fix) + " (" +
              plausible.fix_source + ") by equal bounds on line " + bound_line;
      const std::string partner = partner_of(name, trade_offs);
      if (!partner.empty()) line += "; it trades off with " + partner;
      // The canopy's photosynthesis scales with its leaf area: a Vcmax25
      // piled at a leaf limit may be the LAI's error, not the leaves'.
      if (j == 0) {
        line += "; or the LAI is off: too " + std::string(lower ? "large" : "small") + " an LAI (" +
                value_text(plausibility.lai.low) + " to " + value_text(plausibility.lai.high) +
                " m2 m-2 here, 5th to 95th percentile) pushes Vcmax25 to its " + side + " limit";
      }
    }
    print_note(line);
  }
}

}  // namespace

std::string clock_text(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string fixed(double value, int decimals) {
  if (is_missing(value) || value == NO_RESULT_VALUE) return "missing";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void OutputLog::print() const {
  for (const std::string& path : written_) print_note("wrote " + path);
  for (const std::string& path : failed_) print_note("could not write " + path);
}

void DayProgress::operator()(std::size_t day, std::size_t days, const DayDiagnostics& diagnostics) {
  days_.push_back(diagnostics);
  const double elapsed = seconds_since(start_);
  const double left = elapsed / static_cast<double>(day + 1) * static_cast<double>(days - day - 1);
  std::string line = "day " + std::to_string(day + 1) + " of " + std::to_string(days) + ": ";
  if (diagnostics.reason.empty()) {
    line += "Vcmax25 " + fixed(diagnostics.Vcmax25, 2) + ", fit GPP " +
            fixed(diagnostics.fit_photosynthesis, 4) + ", fit Ec " +
            fixed(diagnostics.fit_transpiration, 4);
  } else {
    line += "not fitted (" + diagnostics.reason + ")";
  }
  line += "; " + clock_text(elapsed) + " elapsed, about " + clock_text(left) + " left";
  print_progress(line);
}

long DayProgress::fitted_days() const {
  return static_cast<long>(std::count_if(days_.begin(), days_.end(),
                                         [](const DayDiagnostics& d) { return d.reason.empty(); }));
}

void DayProgress::print_summary(const std::string& control_path,
                                const Plausibility& plausibility) const {
  std::map<std::string, long> reasons;
  std::map<std::string, long> bounds;
  long fitted = 0;
  long at_bound = 0;
  for (const DayDiagnostics& day : days_) {
    if (day.reason.empty()) {
      ++fitted;
    } else {
      ++reasons[day.reason];
    }
    if (!day.at_bound.empty()) ++at_bound;
    for (const std::string& bound : day.at_bound) ++bounds[bound];
  }
  std::string line =
      std::to_string(fitted) + " of " + std::to_string(days_.size()) + " days fitted";
  if (fitted < static_cast<long>(days_.size())) {
    line += "; not fitted: ";
    bool first = true;
    for (const auto& [reason, count] : reasons) {
      line += (first ? "" : ", ") + std::to_string(count) + " " + reason;
      first = false;
    }
  }
  print_note(line);
  const TradeOffs trade_offs = count_trade_offs(days_);
  if (at_bound > 0) {
    line = std::to_string(at_bound) + " days with a parameter at a bound of the control file: ";
    bool first = true;
    for (const auto& [bound, count] : bounds) {
      line += (first ? "" : ", ") + std::to_string(count) + " " + control_file_name(bound);
      first = false;
    }
    print_note(line);
    print_bound_advice(bounds, fitted, control_path, plausibility, trade_offs);
  }
  print_trade_offs(trade_offs, fitted);
}

namespace {

// Mean daytime GPP (umol m-2 s-1) at or above which a day counts as part
// of the growing season.
constexpr double kGrowingSeasonGpp = 3.0;

double median_of(std::vector<double> values) {
  if (values.empty()) return MISSING_VALUE;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

void print_growing_season_values(const FluxDataSet& flux, const DailyDataSet& daily,
                                 const std::vector<DayDiagnostics>& days, int records_per_day,
                                 const Plausibility& plausibility,
                                 const std::string& settings_source) {
  if (records_per_day < 1) return;
  const auto per_day = static_cast<std::size_t>(records_per_day);
  std::vector<double> canopy_v, canopy_j, leaf_v, leaf_j, slope;
  const auto add = [](std::vector<double>& to, const Column& column, std::size_t d) {
    if (d < column.size() && !is_missing(column[d]) && std::isfinite(column[d]))
      to.push_back(column[d]);
  };
  long season = 0;
  for (std::size_t d = 0; d < days.size(); ++d) {
    if (!days[d].reason.empty()) continue;
    double sum = 0.0;
    long count = 0;
    for (std::size_t r = d * per_day; r < (d + 1) * per_day && r < flux.size(); ++r) {
      if (!(flux.PPFD[r] > 0.0) || is_missing(flux.GPP[r])) continue;
      sum += flux.GPP[r];
      ++count;
    }
    if (count == 0 || sum / static_cast<double>(count) < kGrowingSeasonGpp) continue;
    ++season;
    add(canopy_v, daily.Vcmax25, d);
    add(canopy_j, daily.Jmax25, d);
    add(leaf_v, daily.vcmax25_leaf, d);
    add(leaf_j, daily.jmax25_leaf, d);
    add(slope, daily.m_leaf, d);
  }
  if (season == 0) {
    print_note("growing season: no fitted day with a mean daytime GPP of at least 3 umol m-2 s-1");
    return;
  }
  const bool layered = plausibility.canopy_structure >= 2;
  const std::string basis =
      layered ? "per leaf area, top of the canopy" : "per ground area, whole canopy";
  const double v_top = median_of(leaf_v);
  const double m = median_of(slope);
  print_note("growing season (" + std::to_string(season) +
             " fitted days with a mean daytime GPP of at least 3 umol m-2 s-1), medians: "
             "Vcmax25 " +
             fixed(median_of(canopy_v), 1) + " and Jmax25 " + fixed(median_of(canopy_j), 1) +
             " umol m-2 s-1 (" + basis + "); top-leaf Vcmax25 " + fixed(v_top, 1) + " and Jmax25 " +
             fixed(median_of(leaf_j), 1) + " umol m-2 s-1 (per leaf area, top of the canopy); m " +
             fixed(m, 2));
  if (plausibility.type == nullptr) return;
  const PlantType& type = *plausibility.type;
  const auto warn = [&](const std::string& what, double value, const ParameterRange& range,
                        const char* source, const std::string& unit) {
    if (is_missing(value) || range.contains(value)) return;
    print_warning("PlantType " + std::string(type.code), settings_source,
                  "the growing-season median " + what + " " + fixed(value, 2) + unit +
                      " is outside the plausible range " + value_text(range.lower) + " to " +
                      value_text(range.upper) + " for " + type.code + " (" + source + ")");
  };
  warn("top-leaf Vcmax25", v_top, type.Vcmax25, type.Vcmax25_source,
       " umol m-2 s-1 (per leaf area, top of the canopy)");
  warn("m", m, type.m, type.m_source, "");
}

}  // namespace fluxcanopy
