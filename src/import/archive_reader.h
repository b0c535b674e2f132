// Reader of one archive file: the header, the choice of columns, the time
// stamps with their checks, and the chosen variables' values record by record.
// Nothing is printed: the result carries the errors (what, file, reason) or
// the table with its warnings, and the caller reports them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "import/archive_layout.h"
#include "import/time_stamps.h"

namespace fluxcanopy::importer {

// One error or warning: printed as `<what>: <file>: <reason>`.
struct Problem {
  std::string what;    // "required column", "time step", a column name ...
  std::string file;    // path as given
  std::string reason;  // with the line or column
};

struct ReadOptions {
  std::optional<ArchiveLayout> format;      // absent: from the header
  std::map<Variable, std::string> columns;  // variable -> column name chosen by the user
  bool measured_only = false;               // keep gap-filled values only where QC is 0
};

struct ArchiveTable {
  std::string path;
  ArchiveLayout layout = ArchiveLayout::kFluxnet;
  FileKind kind;  // layout, product and time step, for the messages
  ArchiveHeader header;
  std::array<ColumnChoice, kVariableCount> columns;  // index -1 where no column
  int step_minutes = 0;                              // 30 or 60
  std::vector<Minutes> starts;                       // TIMESTAMP_START of each record
  // Per variable one value per record (MISSING_VALUE where missing, filtered
  // by QC with measured_only); empty where the variable has no column.
  std::array<std::vector<double>, kVariableCount> values;
  std::vector<Problem> warnings;
};

// Either a table or the errors that stop the conversion: one, or every
// missing column of the header at once.
struct ArchiveRead {
  ArchiveTable table;
  std::vector<Problem> errors;
};

ArchiveRead read_archive(const std::string& path, const ReadOptions& options);

}  // namespace fluxcanopy::importer
