#include "import/archive_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace fluxcanopy::importer {

namespace {

struct VariableNames {
  Variable variable;
  const char* name;
  std::vector<const char*> fluxnet;  // FLUXNET candidates, gap-filled first
};

const std::array<VariableNames, kVariableCount>& variable_table() {
  static const std::array<VariableNames, kVariableCount> kTable = {{
      {Variable::TA, "TA", {"TA_F", "TA_F_MDS", "TA"}},
      {Variable::VPD, "VPD", {"VPD_F", "VPD_F_MDS", "VPD"}},
      {Variable::RH, "RH", {"RH"}},
      {Variable::PA, "PA", {"PA_F", "PA"}},
      {Variable::P, "P", {"P_F", "P"}},
      {Variable::WS, "WS", {"WS_F", "WS"}},
      {Variable::SW_IN, "SW_IN", {"SW_IN_F", "SW_IN_F_MDS", "SW_IN"}},
      {Variable::PPFD_IN, "PPFD_IN", {"PPFD_IN"}},
      {Variable::PPFD_OUT, "PPFD_OUT", {"PPFD_OUT"}},
      {Variable::NETRAD, "NETRAD", {"NETRAD"}},
      {Variable::G, "G", {"G_F_MDS", "G"}},
      {Variable::H, "H", {"H_F_MDS", "H"}},
      {Variable::LE, "LE", {"LE_F_MDS", "LE"}},
      {Variable::CO2, "CO2", {"CO2_F_MDS", "CO2"}},
      {Variable::USTAR, "USTAR", {"USTAR"}},
      {Variable::GPP, "GPP", {"GPP_NT_VUT_REF"}},
      {Variable::LAI, "LAI", {"LAI"}},
  }};
  return kTable;
}

const VariableNames& names_of(Variable variable) {
  return variable_table()[static_cast<std::size_t>(variable)];
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// `NAME_<H>_<V>_<R>` (position) or `NAME_<n>` (layer aggregate) of AmeriFlux
// BASE. Other suffixes (`_SD`, `_N`, `_PI`, `_F`, `_IU`) are other quantities.
bool is_qualified(const std::string& column, const std::string& base) {
  if (column.size() <= base.size() + 1 || column.compare(0, base.size(), base) != 0 ||
      column[base.size()] != '_') {
    return false;
  }
  std::vector<std::string> parts;
  std::size_t from = base.size() + 1;
  while (true) {
    const std::size_t underscore = column.find('_', from);
    parts.push_back(column.substr(from, underscore - from));
    if (underscore == std::string::npos) break;
    from = underscore + 1;
  }
  if (parts.size() != 1 && parts.size() != 3) return false;
  return std::all_of(parts.begin(), parts.end(), is_digits);
}

int index_of(const ArchiveHeader& header, const std::string& name) {
  const auto it = std::find(header.columns.begin(), header.columns.end(), name);
  return it == header.columns.end() ? -1 : static_cast<int>(it - header.columns.begin());
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> number_in(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The QC column of a FLUXNET variable. Partitioned GPP has none of its own:
// its quality is that of the NEE it was partitioned from.
std::string qc_name_for(const std::string& column) {
  for (const char* prefix : {"GPP_NT_", "GPP_DT_"}) {
    const std::string p(prefix);
    if (column.compare(0, p.size(), p) == 0) return "NEE_" + column.substr(p.size()) + "_QC";
  }
  return column + "_QC";
}

}  // namespace

const char* layout_name(ArchiveLayout layout) {
  return layout == ArchiveLayout::kFluxnet ? "FLUXNET2015/ONEFlux" : "AmeriFlux BASE";
}

const char* variable_name(Variable variable) { return names_of(variable).name; }

std::optional<Variable> variable_from_name(const std::string& name) {
  for (const VariableNames& entry : variable_table())
    if (name == entry.name) return entry.variable;
  return std::nullopt;
}

void read_site_facts(ArchiveHeader& header) {
  for (const std::string& comment : header.comments) {
    const std::size_t colon = comment.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = lower(trim(comment.substr(0, colon)));
    const std::string value = trim(comment.substr(colon + 1));
    if (key == "site" || key == "site_id") {
      header.site = value;
    } else if (key == "latitude" || key == "location_lat") {
      header.latitude = number_in(value);
    } else if (key == "longitude" || key == "location_long") {
      header.longitude = number_in(value);
    } else if (key == "elevation" || key == "location_elev") {
      header.elevation = number_in(value);
    }
  }
}

ArchiveLayout detect_layout(const ArchiveHeader& header) {
  if (!header.comments.empty()) return ArchiveLayout::kAmeriflux;
  for (const std::string& column : header.columns) {
    if (ends_with(column, "_F") || ends_with(column, "_F_MDS") || ends_with(column, "_QC")) {
      return ArchiveLayout::kFluxnet;
    }
  }
  return ArchiveLayout::kAmeriflux;
}

std::string looked_for(Variable variable, ArchiveLayout layout) {
  const VariableNames& names = names_of(variable);
  if (layout == ArchiveLayout::kAmeriflux) {
    const std::string base = names.name;
    return base + ", " + base + "_<H>_<V>_<R>, " + base + "_<n>";
  }
  std::string text;
  for (const char* name : names.fluxnet) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

ColumnChoice choose_column(const ArchiveHeader& header, ArchiveLayout layout, Variable variable,
                           const std::optional<std::string>& override_name) {
  ColumnChoice choice;
  if (override_name) {
    choice.index = index_of(header, *override_name);
  } else if (layout == ArchiveLayout::kFluxnet) {
    for (const char* name : names_of(variable).fluxnet) {
      choice.index = index_of(header, name);
      if (choice.index >= 0) break;
    }
  } else {
    const std::string base = variable_name(variable);
    choice.index = index_of(header, base);
    for (std::size_t i = 0; choice.index < 0 && i < header.columns.size(); ++i)
      if (is_qualified(header.columns[i], base)) choice.index = static_cast<int>(i);
  }
  if (choice.index < 0) return choice;
  choice.name = header.columns[static_cast<std::size_t>(choice.index)];
  if (layout == ArchiveLayout::kFluxnet) {
    const std::string qc = qc_name_for(choice.name);
    choice.qc_index = index_of(header, qc);
    if (choice.qc_index >= 0) choice.qc_name = qc;
  }
  return choice;
}

}  // namespace fluxcanopy::importer
