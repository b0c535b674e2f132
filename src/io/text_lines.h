// Line-by-line reading shared by every text reader: lines are read whole,
// a trailing carriage return is dropped with the line feed, and a UTF-8
// byte-order mark at the very start of the file is ignored.
#pragma once

#include <istream>
#include <string>

namespace fluxcanopy {

// The blank bytes removed from settings values and from the start of record
// lines: space, tab, and the two bytes of the Shift_JIS ideographic space.
bool is_blank_byte(char c);

// Removes leading blank bytes.
void strip_leading_blanks(std::string& text);

class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}

  // Reads the next line without its line ending. `had_newline` tells whether
  // a line feed ended it (false only for a last line without one).
  bool next(std::string& line, bool& had_newline);
  bool next(std::string& line) {
    bool had_newline = false;
    return next(line, had_newline);
  }
  long line_number() const { return line_number_; }

 private:
  std::istream& in_;
  long line_number_ = 0;
};

// C `atof`/`atoi` semantics (text that is not a number gives 0), except that
// a non-finite result (nan, inf, overflow) is returned as MISSING_VALUE by
// parse_number.
double parse_number(const std::string& text);
// `atoi` semantics with the value held in range of int.
int parse_integer(const std::string& text);

}  // namespace fluxcanopy
