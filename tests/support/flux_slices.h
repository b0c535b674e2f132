// Slices of a flux data file for the end-to-end tests: its lines, and the
// two header lines with the records of chosen days.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fluxcanopy::testing {

// The real site-years beside the repository (../shared/data/real).
inline std::filesystem::path real_sets() {
  return std::filesystem::path(FLUXCANOPY_SOURCE_DIR) / ".." / "shared" / "data" / "real";
}
inline std::filesystem::path dk_fou() {
  return real_sets() / "DK-Fou_2005_PLUMBER2-FLUXNET2015.csv";
}
inline std::filesystem::path de_tha() {
  return real_sets() / "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv";
}
inline std::filesystem::path at_neu() {
  return real_sets() / "AT-Neu_2010-07_bigleaf-FLUXNET2015.csv";
}

// Their site facts as settings lines: DK-Fou (Foulum, Denmark), DE-Tha
// (Tharandt, Germany), AT-Neu (Neustift, Austria).
inline constexpr const char* kDkFouSite =
    "Latitude 56.4842\nLongitude 9.5872\nElevation 51\nCanopyHeight 1.0\nMeasurementHeight 3.0\n";
inline constexpr const char* kDeThaSite =
    "Latitude 50.9626\nLongitude 13.5651\nElevation 385\nCanopyHeight 26.5\n"
    "MeasurementHeight 42.0\n";
inline constexpr const char* kAtNeuSite =
    "Latitude 47.1167\nLongitude 11.3175\nElevation 970\nCanopyHeight 0.5\n"
    "MeasurementHeight 2.5\n";

inline std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The two header lines of a flux file and the records of days first..last
// (1-based, 48 records a day).
inline std::string flux_slice(const std::filesystem::path& file, int first, int last) {
  constexpr std::size_t kRecordsPerDay = 48;
  const std::vector<std::string> lines = lines_of(read_file(file.string()));
  std::string text = lines[0] + "\n" + lines[1] + "\n";
  const std::size_t begin = 2 + static_cast<std::size_t>(first - 1) * kRecordsPerDay;
  const std::size_t end =
      std::min(lines.size(), 2 + static_cast<std::size_t>(last) * kRecordsPerDay);
  for (std::size_t i = begin; i < end; ++i) text += lines[i] + "\n";
  return text;
}

}  // namespace fluxcanopy::testing
