// Helpers of the importer tests: the shipped fixture files as lines, stamp
// rewriting, an in-process run of the importer, and a reader of the
// converted file by column name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/importer.h"
#include "import/time_stamps.h"
#include "support/temp_dir.h"

namespace fluxcanopy::testing {

inline constexpr const char* kFluxnetFixture = "FLX_CH-Cha_FLUXNET2015_FULLSET_HH_first6.csv";
inline constexpr const char* kAmerifluxFixture = "AMF_US-CRT_BASE_HH_first6.csv";

// Lines of a fixture, each without its line feed (a carriage return stays).
inline std::vector<std::string> fixture_lines(const std::string& name) {
  std::istringstream in(read_file(FLUXCANOPY_SOURCE_DIR "/tests/import/fixtures/" + name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Replaces the first occurrence of `from` in `line`.
inline void replace_in(std::string& line, const std::string& from, const std::string& to) {
  const std::size_t at = line.find(from);
  if (at != std::string::npos) line.replace(at, from.size(), to);
}

inline std::string stamp_text(importer::Minutes t) {
  const importer::CivilTime c = importer::to_civil(t);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", c.year, c.month, c.day, c.hour,
                c.minute);
  return text;
}

// Rewrites TIMESTAMP_START and TIMESTAMP_END (the first two fields) of the
// lines from `first` on: `start` (YYYYMMDDHHMM) and every `step` minutes on.
inline void set_stamps(std::vector<std::string>& lines, std::size_t first, const std::string& start,
                       int step) {
  importer::Minutes t = *importer::parse_stamp(start);
  for (std::size_t i = first; i < lines.size(); ++i, t += step) {
    std::string& line = lines[i];
    const std::size_t second_comma = line.find(',', line.find(',') + 1);
    line = stamp_text(t) + "," + stamp_text(t + step) + line.substr(second_comma);
  }
}

struct ImportRun {
  int status;
  std::string out;
  std::string err;
};

inline ImportRun run_importer(const std::vector<std::string>& arguments) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = importer::run_import(arguments);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

// A converted flux data file: the column names of its first line and its
// records as text fields.
struct ConvertedFile {
  std::vector<std::string> columns;
  std::string units;
  std::vector<std::vector<std::string>> records;

  explicit ConvertedFile(const std::string& path) {
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    columns = split(line);
    std::getline(in, units);
    while (std::getline(in, line)) records.push_back(split(line));
  }
  // The field `column` of the record whose day of year reads `doy`.
  std::string at(const std::string& doy, const std::string& column) const {
    std::size_t c = 0;
    while (c < columns.size() && columns[c] != column) ++c;
    for (const auto& record : records)
      if (record[0] == doy) return c < record.size() ? record[c] : "(no field)";
    return "(no record " + doy + ")";
  }
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
  }
};

}  // namespace fluxcanopy::testing
