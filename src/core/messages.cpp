#include "core/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fluxcanopy {

namespace {

std::string program_name = "fluxcanopy";
bool quiet_progress = false;
int error_count = 0;
int warning_count = 0;

void print_problem(const char* kind, std::string_view what, std::string_view subject,
                   std::string_view reason) {
  std::string line = program_name + ": " + kind + ": " + std::string(what);
  if (!subject.empty()) line += ": " + std::string(subject);
  if (!reason.empty()) line += ": " + std::string(reason);
  line += '\n';
  std::fflush(stdout);  // keep the order of standard output and error lines
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void set_program_name(std::string_view name) { program_name = name; }
void set_quiet(bool quiet) { quiet_progress = quiet; }
bool quiet() { return quiet_progress; }

void print_error(std::string_view what, std::string_view subject, std::string_view reason) {
  ++error_count;
  print_problem("error", what, subject, reason);
}

void print_warning(std::string_view what, std::string_view subject, std::string_view reason) {
  ++warning_count;
  print_problem("warning", what, subject, reason);
}

void print_progress(std::string_view text) {
  if (!quiet_progress) print_note(text);
}

void print_note(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", program_name.c_str(), static_cast<int>(text.size()),
               text.data());
}

int errors_printed() { return error_count; }
int warnings_printed() { return warning_count; }

std::string system_reason() {
  const int code = errno;
  return code != 0 ? std::strerror(code) : "cannot be opened";
}

}  // namespace fluxcanopy
