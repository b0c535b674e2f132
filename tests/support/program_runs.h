// Runs a built program of this project through the shell, as a user would,
// and keeps its exit status, standard output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace fluxcanopy::testing {

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// `arguments` is shell text appended to the program's path; the program runs
// in `directory`.
inline ProgramRun run_program(const std::string& program, const std::string& arguments,
                              const std::string& directory) {
  TempDir streams;
  const std::string out = streams.file("out.txt");
  const std::string err = streams.file("err.txt");
  const std::string command = "cd '" + directory + "' && '" + program + "' " + arguments + " >'" +
                              out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

}  // namespace fluxcanopy::testing
