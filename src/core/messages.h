// The lines a program of this project writes to standard error beside the
// fixed message texts of standard output: one line per problem,
//   <program>: error: <what>: <path or key>: <reason>
//   <program>: warning: <what>: <path or key>: <reason>
// and progress lines, which `set_quiet` silences. Computations never print;
// readers and the run driver do.
#pragma once

#include <string>
#include <string_view>

namespace fluxcanopy {

// Name printed before every line ("fluxcanopy" unless set).
void set_program_name(std::string_view name);
// Silences progress lines (errors and warnings still print).
void set_quiet(bool quiet);
bool quiet();

// "<program>: error: <what>: <subject>: <reason>"; an empty subject is left
// out with its separator.
void print_error(std::string_view what, std::string_view subject, std::string_view reason);
void print_warning(std::string_view what, std::string_view subject, std::string_view reason);
// "<program>: <text>" unless quiet.
void print_progress(std::string_view text);
// "<program>: <text>" always (what a run read, wrote and could not do).
void print_note(std::string_view text);

// Number of error and warning lines printed so far.
int errors_printed();
int warnings_printed();

// The system's reason for the last failed file operation (errno), such as
// "No such file or directory".
std::string system_reason();

}  // namespace fluxcanopy
