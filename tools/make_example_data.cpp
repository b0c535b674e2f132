// Writes the synthetic half-hourly example year (see io/synthetic_year.h) in
// the flux data file format, to standard output or to a file.
//
//   make_example_data [--seed N] [--days N] [--standard-meridian DEG] [--output PATH]
//
// The shipped example/example_site.csv is the output with the defaults.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/output_file.h"
#include "synthetic_year.h"

namespace {

constexpr int kMaximumDays = 100 * 365;

void print_usage(std::FILE* stream) {
  std::fprintf(stream,
               "usage: make_example_data [--seed N] [--days N] [--standard-meridian DEG]"
               " [--output PATH]\n"
               "  --seed N                 seed of the random generator (default 20260101)\n"
               "  --days N                 number of days of 48 half-hours (default 365)\n"
               "  --standard-meridian DEG  meridian of the local standard time, degrees east\n"
               "                           (default -150, UTC-10)\n"
               "  --output PATH            file to write (default: standard output)\n");
}

// Parses a whole decimal number in [low, high]; false on any other text.
bool parse_whole(const char* text, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Parses a finite decimal number in [low, high]; false on any other text.
bool parse_real(const char* text, double low, double high, double& value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  fluxcanopy::SyntheticYearOptions options;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long number = 0;
    double real = 0.0;
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    } else if (arg == "--seed" && parse_whole(value, 0, ~0ULL, number)) {
      options.seed = number;
    } else if (arg == "--days" && parse_whole(value, 1, kMaximumDays, number)) {
      options.days = static_cast<int>(number);
    } else if (arg == "--standard-meridian" && parse_real(value, -180.0, 180.0, real)) {
      options.site.standard_meridian = real;
    } else if (arg == "--output" && value != nullptr && *value != '\0') {
      output = value;
    } else {
      std::fprintf(stderr, "make_example_data: invalid argument '%s'%s%s\n", arg.c_str(),
                   value != nullptr ? " " : "", value != nullptr ? value : "");
      print_usage(stderr);
      return 2;
    }
    ++i;
  }

  const std::string text = fluxcanopy::make_synthetic_year(options);
  if (output.empty()) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  fluxcanopy::OutputFile file(output);
  if (!file.is_open()) {
    std::fprintf(stderr, "make_example_data: cannot write %s\n", output.c_str());
    return 1;
  }
  file.print("%s", text.c_str());
  if (!file.commit()) {
    std::fprintf(stderr, "make_example_data: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
