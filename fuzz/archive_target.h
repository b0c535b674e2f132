// Shared by the two importer fuzz targets: reads the bytes as an archive file
// of one layout and converts the records to the flux data columns, checking
// the promises of the reader and of the conversion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "import/archive_layout.h"
#include "import/archive_reader.h"
#include "import/record_grid.h"

namespace fluxcanopy::fuzz {

inline void fuzz_archive(const std::uint8_t* data, std::size_t size,
                         importer::ArchiveLayout layout) {
  using namespace fluxcanopy::importer;
  const std::string path = input_file(data, size);
  ReadOptions options;
  options.format = layout;
  options.measured_only = size % 2 == 1;  // both ways of reading the QC flags
  const ArchiveRead read = read_archive(path, options);
  if (!read.errors.empty()) {
    for (const Problem& error : read.errors) require(!error.reason.empty(), "an error says why");
    return;
  }
  const ArchiveTable& table = read.table;
  const std::size_t records = table.starts.size();
  require(records > 0, "a table read without error holds records");
  require(std::adjacent_find(table.starts.begin(), table.starts.end(),
                             [](Minutes a, Minutes b) { return a >= b; }) == table.starts.end(),
          "time stamps increase");
  require(table.step_minutes == 30 || table.step_minutes == 60, "the step is 30 or 60 minutes");
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    const std::vector<double>& values = table.values[v];
    require(values.empty() == (table.columns[v].index < 0),
            "a variable has values exactly when it has a column");
    require(values.empty() || values.size() == records, "one value per record");
    for (double value : values) require(is_finite(value), "no nan or inf is stored");
  }

  const ConvertedRecords converted = convert_records(table, GridOptions{});
  require(converted.size() > 0 && converted.size() % converted.records_per_day() == 0,
          "the converted records fill whole days");
  for (const std::vector<double>& field : converted.fields) {
    require(field.size() == converted.size(), "every field holds one value per record");
    for (double value : field) require(is_finite(value), "no nan or inf is converted");
  }
}

}  // namespace fluxcanopy::fuzz
