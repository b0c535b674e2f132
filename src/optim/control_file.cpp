#include "optim/control_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/messages.h"
#include "core/missing_value.h"
#include "io/text_lines.h"

namespace fluxcanopy {

namespace {

constexpr int kMaxPopulation = 1320;  // largest population ngs * npg
constexpr int kMaxSubcomplex = 50;    // largest subcomplex nps
// Most fitted parameters: the default subcomplex (nopt + 1 points) must fit
// the largest subcomplex.
constexpr int kMaxFitted = kMaxSubcomplex - 1;
// Largest magnitude of a bound: the optimizer sums the squares of up to
// kMaxPopulation points inside the bounds for their spread, which must stay
// finite (1320 x 1e300 < 1.8e308).
constexpr double kMaxBoundMagnitude = 1e150;
constexpr int kDefaultKstop = 5;
constexpr int kMaxKstop = 19;

// The file as one text with line feeds, read the way C formatted input and
// line reads consume a stream: numbers skip any white space before them, a
// trailing white-space directive swallows line breaks and blank lines, and a
// line read takes the rest of the current line with its line feed.
class ControlText {
 public:
  explicit ControlText(std::string text) : text_(std::move(text)) {}

  bool at_end() const { return pos_ >= text_.size(); }

  // Rest of the current line, line feed included; false at the end.
  bool read_line(std::string& line) {
    if (at_end()) return false;
    const std::size_t end = text_.find('\n', pos_);
    const std::size_t stop = end == std::string::npos ? text_.size() : end + 1;
    line = text_.substr(pos_, stop - pos_);
    pos_ = stop;
    return true;
  }

  void skip_space() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // "%d": false (value untouched) on end of input or text that is no number.
  bool scan_int(int& value) {
    skip_space();
    if (at_end()) return false;
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(start, &end, 10);
    if (end == start) return false;
    pos_ += static_cast<std::size_t>(end - start);
    value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    return true;
  }

  // "%lf": as scan_int; a non-finite value is recorded.
  bool scan_double(double& value) {
    skip_space();
    if (at_end()) return false;
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return false;
    pos_ += static_cast<std::size_t>(end - start);
    value = v;
    if (!std::isfinite(v) && non_finite_.empty())
      non_finite_.assign(start, static_cast<std::size_t>(end - start));
    return true;
  }

  const std::string& non_finite_text() const { return non_finite_; }

  // Line (from 1) of the current position.
  int line_number() const {
    return 1 + static_cast<int>(std::count(
                   text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::string non_finite_;
};

// One formatted read of integers, ended by the line-break directive: the
// conversions stop at the first failure, and only a complete read swallows
// the white space that follows.
bool scan_ints(ControlText& text, std::initializer_list<int*> fields) {
  for (int* field : fields) {
    if (!text.scan_int(*field)) return false;
  }
  text.skip_space();
  return true;
}

// Splits a parameter or index line: leading blanks (space, tab, 0x81, 0x40)
// are removed, then each token runs up to the next space, or is the whole
// rest of the line (line feed included) when no space follows. Only a space
// separates tokens: a tab stays inside a token, where the conversion stops.
// Tokens are taken by position, so a line of any length is split in one pass.
template <typename Convert>
void split_line(const std::string& text, Convert convert) {
  std::size_t start = 0;
  const auto skip_blanks = [&] {
    while (start < text.size() && is_blank_byte(text[start])) ++start;
  };
  skip_blanks();
  while (start < text.size() && text.compare(start, std::string::npos, "\n") != 0) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string::npos) {
      convert(text.substr(start));
      start = text.size();
    } else {
      convert(text.substr(start, space - start));
      start = space;
    }
    skip_blanks();
  }
}

struct ParsedControl {
  int maxn = 0, kstop = 0;
  double pcento = 0.0;
  int ngs = 0, nopt = 0, ideflt = 0;
  int npg = 0, nps = 0, nspl = 0, mings = 0, iniflg = 0, iprint = 0;
  int objective_kind = 0;
  int synthetic = 0;
  std::vector<double> a, bl, bu;
  std::vector<int> bound_lines;  // file line of each bound line
  std::vector<double> parameter_line;
  std::vector<int> index_list;
  std::string non_finite;
};

std::string format_line(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// First reason why the control values cannot drive a search, or "".
std::string rejection_reason(const ParsedControl& c) {
  if (!c.non_finite.empty()) return "non-finite number in the control file: " + c.non_finite;
  if (c.nopt < 1 || c.a.empty()) return format_line("no parameter line (nopt = %d)", c.nopt);
  if (c.ngs < 1) return format_line("ngs = %d: at least one complex is needed", c.ngs);
  for (std::size_t j = 0; j < c.bl.size(); ++j) {
    const int number = static_cast<int>(j) + 1;
    if (c.bl[j] > c.bu[j]) {
      return format_line("parameter %d: lower bound %g is above upper bound %g", number, c.bl[j],
                         c.bu[j]);
    }
    if (!std::isfinite(c.bu[j] - c.bl[j])) {
      return format_line("parameter %d: the difference of the bounds %g and %g overflows", number,
                         c.bl[j], c.bu[j]);
    }
    if (std::fabs(c.bl[j]) > kMaxBoundMagnitude || std::fabs(c.bu[j]) > kMaxBoundMagnitude) {
      return format_line(
          "parameter %d: the bounds %g .. %g lie beyond +-1e150, where the spread of the "
          "population overflows",
          number, c.bl[j], c.bu[j]);
    }
    if (c.iniflg == 1 && !(c.bl[j] <= c.a[j] && c.a[j] <= c.bu[j])) {
      return format_line("parameter %d: initial value %g is outside its bounds %g .. %g", number,
                         c.a[j], c.bl[j], c.bu[j]);
    }
  }
  if (c.index_list.size() < static_cast<std::size_t>(c.nopt)) {
    return format_line("the index list holds %d entries for %d fitted parameters",
                       static_cast<int>(c.index_list.size()), c.nopt);
  }
  const int length = static_cast<int>(c.parameter_line.size());
  for (int index : c.index_list) {
    if (index < 1 || index > length) {
      return format_line("index %d is outside 1..%d (the length of the parameter line)", index,
                         length);
    }
  }
  if (c.nps > c.npg) {
    return format_line("nps = %d exceeds npg = %d: no subcomplex can be drawn", c.nps, c.npg);
  }
  return "";
}

void apply_defaults_of_ideflt(ParsedControl& c) {
  c.npg = 2 * c.nopt + 1;
  c.nps = c.nopt + 1;
  c.nspl = 2 * c.nopt + 1;
  c.mings = c.ngs;
  c.iniflg = 0;
  c.iprint = 0;
}

// Checks 2 to 7 of the control values, in this order.
void apply_checks(ParsedControl& c) {
  if (c.kstop < 1 || c.kstop > kMaxKstop) c.kstop = kDefaultKstop;
  if (c.mings < 2 || c.mings > c.ngs) c.mings = c.ngs;
  if (c.npg < 2 || c.npg > kMaxPopulation / std::max(c.ngs, 1)) c.npg = 2 * c.nopt + 1;
  if (c.nps < 2 || c.nps > c.npg || c.nps > kMaxSubcomplex) c.nps = c.nopt + 1;
  if (c.nspl < 1) c.nspl = c.npg;
  if (static_cast<long long>(c.ngs) * c.npg > kMaxPopulation) {
    c.ngs = 2;
    c.npg = 2 * c.nopt + 1;
    c.nps = c.nopt + 1;
    c.nspl = 2 * c.nopt + 1;
  }
}

std::string read_whole_file(std::istream& in) {
  LineReader reader(in);
  std::string text;
  std::string line;
  bool had_newline = false;
  while (reader.next(line, had_newline)) {
    text += line;
    if (had_newline) text += '\n';
  }
  return text;
}

}  // namespace

namespace {

// Parses the control file's text into `c`, starting from the optimizer's
// current control values (fields a failed conversion does not reach keep
// them). Returns the rejection reason, empty when the file is usable.
std::string parse_control(const std::string& contents, const SceUaOptimizer& optimizer,
                          ParsedControl& c) {
  ControlText text(contents);
  // Fields a failed conversion does not reach keep their current values.

  c.maxn = optimizer.maxn;
  c.kstop = optimizer.kstop;
  c.pcento = optimizer.pcento;
  c.ngs = optimizer.ngs;
  c.nopt = optimizer.nopt;
  c.npg = optimizer.npg;
  c.nps = optimizer.nps;
  c.nspl = optimizer.nspl;
  c.mings = optimizer.mings;
  c.iniflg = optimizer.iniflg;
  c.iprint = optimizer.iprint;
  c.objective_kind = optimizer.objective_kind;
  std::string line;
  text.read_line(line);
  {
    // maxn kstop pcento ngs nopt ideflt
    bool ok = text.scan_int(c.maxn) && text.scan_int(c.kstop) && text.scan_double(c.pcento) &&
              text.scan_int(c.ngs) && text.scan_int(c.nopt) && text.scan_int(c.ideflt);
    if (ok) text.skip_space();
  }
  // nopt sizes every later read and the population (2 nopt + 1 points per
  // complex): outside 1..kMaxFitted nothing more is read, so a huge value
  // costs neither time nor memory and 2 nopt + 1 cannot overflow.
  if (c.nopt < 1) return format_line("no parameter line (nopt = %d)", c.nopt);
  if (c.nopt > kMaxFitted) {
    return format_line("nopt = %d: at most %d parameters can be fitted", c.nopt, kMaxFitted);
  }
  text.read_line(line);
  if (c.ideflt == 1) {
    scan_ints(text, {&c.npg, &c.nps, &c.nspl, &c.mings, &c.iniflg, &c.iprint});
  } else {
    text.read_line(line);
  }
  text.read_line(line);

  double initial = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  for (int j = 0; j < c.nopt && !text.at_end(); ++j) {
    text.skip_space();
    c.bound_lines.push_back(text.line_number());
    if (text.scan_double(initial) && text.scan_double(lower) && text.scan_double(upper)) {
      text.skip_space();
    }
    c.a.push_back(initial);
    c.bl.push_back(lower);
    c.bu.push_back(upper);
  }
  if (c.ideflt != 1) apply_defaults_of_ideflt(c);

  text.read_line(line);
  int unused = 0;
  scan_ints(text, {&unused, &unused, &unused, &c.objective_kind, &c.synthetic});
  text.read_line(line);
  if (text.read_line(line)) {
    split_line(line, [&](const std::string& token) {
      const double value = std::strtod(token.c_str(), nullptr);
      if (!std::isfinite(value) && c.non_finite.empty()) c.non_finite = token;
      c.parameter_line.push_back(value);
    });
  }
  text.read_line(line);
  if (text.read_line(line)) {
    split_line(line,
               [&](const std::string& token) { c.index_list.push_back(parse_integer(token)); });
  }
  if (c.non_finite.empty()) c.non_finite = text.non_finite_text();
  apply_checks(c);

  return rejection_reason(c);
}

}  // namespace

ControlFileProbe probe_control_file(const std::string& path) {
  ControlFileProbe probe;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    probe.open_failure = system_reason();
    return probe;
  }
  probe.opened = true;
  const SceUaOptimizer defaults(MISSING_VALUE);
  ParsedControl c;
  probe.rejection = parse_control(read_whole_file(file), defaults, c);
  probe.nopt = c.nopt;
  probe.parameter_count = c.parameter_line.size();
  probe.lower = c.bl;
  probe.upper = c.bu;
  probe.bound_lines = c.bound_lines;
  probe.index_list = c.index_list;
  return probe;
}

ControlFileStatus scein(const std::string& path, SceUaOptimizer& optimizer, InversionData& data,
                        const CanopyModelCallback& synthetic_model) {
  if (!quiet()) std::fputs("ENTER THE SCEIN SUBROUTINE --- \n", stdout);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const std::string reason = system_reason();
    std::fputs("Input file could not opened.\n", stdout);
    print_error("cannot open control file", path, reason);
    return ControlFileStatus::kNotOpened;
  }
  ParsedControl c;
  const std::string reason = parse_control(read_whole_file(file), optimizer, c);
  if (!reason.empty()) {
    std::fputs("error in sce_setting_input.\n", stdout);
    std::printf("%s\n", reason.c_str());
    print_error("control file rejected", path, reason);
    return ControlFileStatus::kRejected;
  }

  optimizer.maxn = c.maxn;
  optimizer.kstop = c.kstop;
  optimizer.pcento = c.pcento;
  optimizer.ngs = c.ngs;
  optimizer.nopt = c.nopt;
  optimizer.npg = c.npg;
  optimizer.nps = c.nps;
  optimizer.nspl = c.nspl;
  optimizer.mings = c.mings;
  optimizer.iniflg = c.iniflg;
  optimizer.iprint = c.iprint;
  optimizer.objective_kind = c.objective_kind;
  optimizer.a = c.a;
  optimizer.bl = c.bl;
  optimizer.bu = c.bu;
  optimizer.bl_file = c.bl;
  optimizer.bu_file = c.bu;
  data.parameter_line = c.parameter_line;
  data.index_list = c.index_list;

  if (c.synthetic != 0 && data.model_inputs.size() > 0 && synthetic_model) {
    ModelOutput output;
    output.assimilation.assign(data.model_inputs.size(), 0.0);
    output.transpiration.assign(data.model_inputs.size(), 0.0);
    synthetic_model(data.parameter_line, data.model_inputs, output);
    data.observations[0] = output.assimilation;
    data.observations[1] = output.transpiration;
  }
  return ControlFileStatus::kRead;
}

}  // namespace fluxcanopy
