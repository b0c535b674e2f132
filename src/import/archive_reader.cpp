#include "import/archive_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "core/missing_value.h"
#include "import/conversions.h"
#include "io/text_lines.h"

namespace fluxcanopy::importer {

namespace {

constexpr const char* kStartColumn = "TIMESTAMP_START";
constexpr const char* kEndColumn = "TIMESTAMP_END";
// Longest gap between two records (minutes). The archives' files hold every
// interval of their period, so a larger leap is a mistyped stamp (2105 for
// 2005), which would otherwise spread the records over a grid of a century
// of empty site-years.
constexpr Minutes kLongestGap = 366LL * kMinutesPerDay;

// Variables without which no run of fluxcanopy can use the file. Humidity
// and radiation each need one of two variables.
constexpr Variable kRequired[] = {Variable::TA, Variable::PA, Variable::WS, Variable::USTAR,
                                  Variable::CO2};
struct Alternatives {
  const char* quantity;
  Variable first;
  Variable second;
};
constexpr Alternatives kRequiredEither[] = {
    {"humidity", Variable::RH, Variable::VPD},
    {"incoming radiation", Variable::PPFD_IN, Variable::SW_IN},
};

std::string trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\"");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\"") - first + 1));
}

void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(line.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) return;
    from = comma + 1;
  }
}

bool is_blank_line(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

std::string line_text(long line) { return "line " + std::to_string(line); }

// Text of a comment line: after '#', without the padding commas that
// spreadsheet tools append.
std::string comment_text(const std::string& line) {
  std::string text = line.substr(line.find('#') + 1);
  while (!text.empty() && (text.back() == ',' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return trim(text);
}

int column_index(const ArchiveHeader& header, const char* name) {
  for (std::size_t i = 0; i < header.columns.size(); ++i)
    if (header.columns[i] == name) return static_cast<int>(i);
  return -1;
}

std::string no_column(Variable v, ArchiveLayout layout) {
  return std::string(variable_name(v)) + " (looked for " + looked_for(v, layout) + ")";
}

// Chooses every variable's column and checks the required ones; returns a
// problem for each column named with --column that the header lacks and for
// each required variable it lacks, so that one run lists them all.
std::vector<Problem> choose_columns(ArchiveTable& table, const ReadOptions& options) {
  std::vector<Problem> problems;
  for (std::size_t i = 0; i < kVariableCount; ++i) {
    const Variable v = static_cast<Variable>(i);
    const auto named = options.columns.find(v);
    std::optional<std::string> override_name;
    if (named != options.columns.end()) override_name = named->second;
    table.columns[i] = choose_column(table.header, table.layout, v, override_name);
    if (override_name && table.columns[i].index < 0) {
      problems.push_back({"column", table.path,
                          "the header has no column '" + *override_name + "' (named for " +
                              variable_name(v) + ")"});
    }
  }
  const auto has = [&](Variable v) {
    return table.columns[static_cast<std::size_t>(v)].index >= 0 ||
           options.columns.count(v) > 0;  // a named column that is absent is reported above
  };
  const std::string layout = " in this " + describe(table.kind) + " file";
  for (Variable v : kRequired) {
    if (!has(v)) {
      problems.push_back({"required column", table.path,
                          "no column for " + no_column(v, table.layout) + layout +
                              "; name one with --column " + variable_name(v) + "=NAME"});
    }
  }
  for (const Alternatives& a : kRequiredEither) {
    if (!has(a.first) && !has(a.second)) {
      problems.push_back({"required column", table.path,
                          std::string("no column for the ") + a.quantity + ": " +
                              no_column(a.first, table.layout) + " or " +
                              no_column(a.second, table.layout) + layout +
                              "; name one with --column " + variable_name(a.first) +
                              "=NAME or --column " + variable_name(a.second) + "=NAME"});
    }
  }
  return problems;
}

bool looks_gap_filled(const std::string& name) {
  const auto ends = [&](const std::string& tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends("_F") || ends("_F_MDS") || name.compare(0, 4, "GPP_") == 0;
}

void measured_only_warnings(ArchiveTable& table) {
  if (table.layout == ArchiveLayout::kAmeriflux) {
    table.warnings.push_back({"--measured-only", table.path,
                              "AmeriFlux BASE values are not gap-filled and carry no QC flag; "
                              "they are taken as they are"});
    return;
  }
  for (const ColumnChoice& c : table.columns) {
    if (c.index >= 0 && c.qc_index < 0 && looks_gap_filled(c.name)) {
      table.warnings.push_back(
          {c.name, table.path,
           "no QC column " + (c.name.compare(0, 4, "GPP_") == 0 ? "for its NEE" : c.name + "_QC") +
               "; with --measured-only its values are taken as they are"});
    }
  }
}

struct StampCheck {
  int start_index;
  int end_index;  // -1 without TIMESTAMP_END
  Minutes previous = 0;
  long previous_line = 0;
  bool first = true;
};

std::optional<Problem> check_stamp(ArchiveTable& table, StampCheck& check,
                                   const std::vector<std::string_view>& fields, long line) {
  const std::string start_text = trim(fields[static_cast<std::size_t>(check.start_index)]);
  const std::optional<Minutes> start = parse_stamp(start_text);
  if (!start) {
    return Problem{"time stamp", table.path,
                   line_text(line) + ": " + kStartColumn + " '" + start_text +
                       "' is not a YYYYMMDDHHMM date and time"};
  }
  if (check.end_index >= 0) {
    const std::string end_text = trim(fields[static_cast<std::size_t>(check.end_index)]);
    const std::optional<Minutes> end = parse_stamp(end_text);
    if (!end) {
      return Problem{"time stamp", table.path,
                     line_text(line) + ": " + kEndColumn + " '" + end_text +
                         "' is not a YYYYMMDDHHMM date and time"};
    }
    const Minutes step = *end - *start;
    if (check.first) table.step_minutes = static_cast<int>(step);
    if (step != 30 && step != 60) {
      return Problem{"time step", table.path,
                     line_text(line) + ": " + std::to_string(step) + " minutes from " +
                         kStartColumn + " to " + kEndColumn +
                         "; only half-hourly (30) and hourly (60) files are read"};
    }
    if (step != table.step_minutes) {
      return Problem{"time step", table.path,
                     line_text(line) + ": a step of " + std::to_string(step) +
                         " minutes in a file of " + std::to_string(table.step_minutes) +
                         "-minute steps"};
    }
  }
  if (!check.first) {
    if (*start == check.previous) {
      return Problem{"duplicate stamp", table.path,
                     line_text(line) + ": " + kStartColumn + " " + start_text +
                         " repeats that of line " + std::to_string(check.previous_line)};
    }
    if (*start < check.previous) {
      return Problem{"stamps not increasing", table.path,
                     line_text(line) + ": " + kStartColumn + " " + start_text +
                         " comes before that of line " + std::to_string(check.previous_line)};
    }
    if (*start - check.previous > kLongestGap) {
      return Problem{"time stamp", table.path,
                     line_text(line) + ": " + kStartColumn + " " + start_text +
                         " is more than a year after that of line " +
                         std::to_string(check.previous_line) +
                         " (a mistyped year?); import the parts before and after the gap "
                         "separately"};
    }
  }
  table.starts.push_back(*start);
  check.previous = *start;
  check.previous_line = line;
  check.first = false;
  return std::nullopt;
}

// Without TIMESTAMP_END the step is the smallest difference of consecutive
// stamps; every stamp must lie on that step's grid of the day.
std::optional<Problem> check_step(ArchiveTable& table, const std::vector<long>& lines) {
  if (table.step_minutes == 0) {
    Minutes smallest = 0;
    for (std::size_t i = 1; i < table.starts.size(); ++i) {
      const Minutes d = table.starts[i] - table.starts[i - 1];
      if (smallest == 0 || d < smallest) smallest = d;
    }
    if (smallest == 0) {
      return Problem{
          "time step", table.path,
          std::string("one record and no ") + kEndColumn + " column: the time step cannot be told"};
    }
    table.step_minutes = static_cast<int>(smallest);
    if (smallest != 30 && smallest != 60) {
      return Problem{"time step", table.path,
                     std::to_string(smallest) + " minutes between the stamps of " +
                         line_text(lines[0]) +
                         " onwards; only half-hourly (30) and hourly "
                         "(60) files are read"};
    }
  }
  for (std::size_t i = 0; i < table.starts.size(); ++i) {
    const Minutes minute_of_day =
        ((table.starts[i] % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
    if (minute_of_day % table.step_minutes != 0) {
      return Problem{"time stamp", table.path,
                     line_text(lines[i]) + ": " + format_stamp(table.starts[i]) +
                         " is not on the " + std::to_string(table.step_minutes) +
                         "-minute grid of the day"};
    }
  }
  return std::nullopt;
}

struct Unreadable {
  long count = 0;
  long first_line = 0;
};

// Reads the comment lines before the header and the header's column names;
// false when the file holds no header line.
bool read_header(LineReader& reader, ArchiveHeader& header) {
  std::string line;
  while (reader.next(line)) {
    if (is_blank_line(line)) continue;
    if (trim(line).front() == '#') {
      header.comments.push_back(comment_text(line));
      continue;
    }
    std::vector<std::string_view> fields;
    split_fields(line, fields);
    for (std::string_view f : fields) header.columns.push_back(trim(f));
    header.header_line = reader.line_number();
    return true;
  }
  return false;
}

// The first record's start stamp and, from its end stamp, the time step.
FirstRecord first_record(const ArchiveHeader& header, const std::string& line) {
  FirstRecord first;
  std::vector<std::string_view> fields;
  split_fields(line, fields);
  const auto field = [&](int index) {
    return index >= 0 && static_cast<std::size_t>(index) < fields.size()
               ? trim(fields[static_cast<std::size_t>(index)])
               : std::string();
  };
  const int start = column_index(header, kStartColumn);
  first.stamp = field(start >= 0 ? start : column_index(header, "TIMESTAMP"));
  const std::optional<Minutes> from = parse_stamp(first.stamp);
  const std::optional<Minutes> to = parse_stamp(field(column_index(header, kEndColumn)));
  if (from && to && (*to - *from == 30 || *to - *from == 60))
    first.step_minutes = static_cast<int>(*to - *from);
  return first;
}

// One warning per column with fields that are not numbers, and one for the
// gap-filled values that --measured-only blanked.
void add_value_warnings(ArchiveTable& table,
                        const std::array<Unreadable, kVariableCount>& unreadable,
                        const std::array<long, kVariableCount>& not_measured) {
  std::string dropped;
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    const ColumnChoice& c = table.columns[v];
    if (unreadable[v].count > 0) {
      table.warnings.push_back(
          {c.name, table.path,
           std::to_string(unreadable[v].count) + " fields are not numbers (first at " +
               line_text(unreadable[v].first_line) + "); they are written as #N/A"});
    }
    if (not_measured[v] > 0) {
      dropped += (dropped.empty() ? "" : ", ") + c.name + " " + std::to_string(not_measured[v]);
    }
  }
  if (!dropped.empty()) {
    table.warnings.push_back({"--measured-only", table.path,
                              "gap-filled values (QC not 0) written as #N/A: " + dropped});
  }
}

}  // namespace

ArchiveRead read_archive(const std::string& path, const ReadOptions& options) {
  ArchiveRead result;
  ArchiveTable& table = result.table;
  table.path = path;
  const auto failed = [&result](Problem problem) {
    result.errors.push_back(std::move(problem));
    return std::move(result);
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed({"input file", path, std::strerror(errno)});
  LineReader reader(in);
  std::string line;
  if (!read_header(reader, table.header)) {
    return failed({"header", path, "no header line (the file is empty or all comments)"});
  }
  read_site_facts(table.header);

  // The first record tells the time step, and in the archives' aggregates the
  // form of their stamps; it is read before the file is identified.
  std::string first_line;
  long first_line_number = 0;
  while (first_line_number == 0 && reader.next(first_line))
    if (!is_blank_line(first_line)) first_line_number = reader.line_number();
  const FirstRecord first =
      first_line_number > 0 ? first_record(table.header, first_line) : FirstRecord{};
  std::vector<std::string_view> fields;
  table.kind = identify_file(table.header, hints_from_file_name(path), options.format, first);
  table.layout = table.kind.layout;
  if (const std::string reason = unusable_reason(table.kind); !reason.empty()) {
    return failed({"file layout", path, reason});
  }

  StampCheck check{column_index(table.header, kStartColumn),
                   column_index(table.header, kEndColumn)};
  if (check.start_index < 0) {
    result.errors.push_back({"required column", path,
                             std::string("no column ") + kStartColumn + " in the header (" +
                                 line_text(table.header.header_line) + ")"});
  }
  for (Problem& problem : choose_columns(table, options))
    result.errors.push_back(std::move(problem));
  if (!result.errors.empty()) return result;
  if (options.measured_only) measured_only_warnings(table);

  std::array<Unreadable, kVariableCount> unreadable;
  std::array<long, kVariableCount> not_measured{};
  std::vector<long> lines;
  const std::size_t width = table.header.columns.size();
  const auto read_record = [&](std::string_view text, long number) -> std::optional<Problem> {
    split_fields(text, fields);
    if (fields.size() != width) {
      return Problem{"record", path,
                     line_text(number) + ": " + std::to_string(fields.size()) +
                         " fields, the header has " + std::to_string(width)};
    }
    if (auto error = check_stamp(table, check, fields, number)) return error;
    lines.push_back(number);
    for (std::size_t v = 0; v < kVariableCount; ++v) {
      const ColumnChoice& c = table.columns[v];
      if (c.index < 0) continue;
      ArchiveValue value =
          parse_archive_value(std::string(fields[static_cast<std::size_t>(c.index)]));
      if (value.unreadable && unreadable[v].count++ == 0) unreadable[v].first_line = number;
      if (options.measured_only && c.qc_index >= 0 && !is_missing(value.value)) {
        const ArchiveValue qc =
            parse_archive_value(std::string(fields[static_cast<std::size_t>(c.qc_index)]));
        if (qc.value != 0.0) {
          value.value = MISSING_VALUE;
          ++not_measured[v];
        }
      }
      table.values[v].push_back(value.value);
    }
    return std::nullopt;
  };
  if (first_line_number > 0) {
    if (auto error = read_record(first_line, first_line_number)) return failed(*error);
  }
  while (reader.next(line)) {
    if (is_blank_line(line)) continue;
    if (auto error = read_record(line, reader.line_number())) return failed(*error);
  }
  if (table.starts.empty()) {
    return failed({"data", path,
                   "no data rows after the header (" + line_text(table.header.header_line) + ")"});
  }
  if (auto error = check_step(table, lines)) return failed(*error);
  add_value_warnings(table, unreadable, not_measured);
  return result;
}

}  // namespace fluxcanopy::importer
