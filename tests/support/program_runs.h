// Runs a built program of this project through the shell, as a user would,
// and keeps its exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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

// A program started in the background, for tests that stop it while it runs
// or measure what it used. Its standard output and error go to files of its
// own temporary directory; standard input is /dev/null.
class StartedProgram {
 public:
  // `in_child` runs in the child just before the program starts (to set a
  // resource limit, for example).
  StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, const std::function<void()>& in_child = nullptr) {
    const std::string out = streams_.file("out.txt");
    const std::string err = streams_.file("err.txt");
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in_fd = open("/dev/null", O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(directory.c_str()) != 0) _exit(127);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      if (in_child) in_child();
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // True until the program has ended (it is not reaped: wait() still works).
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  void send(int signal_number) const { kill(pid_, signal_number); }

  // Waits for the end of the program. `status` is the exit status, or -1
  // when a signal ended it (then `signal` names it).
  ProgramRun wait() {
    int raw = 0;
    rusage usage{};
    wait4(pid_, &raw, 0, &usage);
    finished_ = true;
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    peak_memory_ = static_cast<long>(usage.ru_maxrss) * 1024;
    run.out = read_file(streams_.file("out.txt"));
    run.err = read_file(streams_.file("err.txt"));
    return run;
  }
  // The signal that ended the program (0: it exited), after wait().
  int signal() const { return signal_; }
  // Largest resident memory of the program (bytes), after wait().
  long peak_memory() const { return peak_memory_; }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  bool finished_ = false;
  int signal_ = 0;
  long peak_memory_ = 0;
};

}  // namespace fluxcanopy::testing
