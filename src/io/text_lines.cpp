#include "io/text_lines.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/missing_value.h"

namespace fluxcanopy {

bool is_blank_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == 0x20 || b == 0x09 || b == 0x81 || b == 0x40;
}

void strip_leading_blanks(std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_byte(text[i])) ++i;
  text.erase(0, i);
}

bool LineReader::next(std::string& line, bool& had_newline) {
  line.clear();
  if (!std::getline(in_, line)) return false;
  had_newline = !in_.eof();
  if (line_number_ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_number_;
  return true;
}

double parse_number(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return MISSING_VALUE;
  return value;
}

int parse_integer(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace fluxcanopy
