// Output files written whole or not at all: the text goes to a temporary file
// beside the final one and is renamed over it only when complete, so a failed
// or interrupted run never leaves a truncated table in place of a good one.
#pragma once

#include <cstdio>
#include <string>

namespace fluxcanopy {

// A value fit for an output cell: non-finite values become MISSING_VALUE, so
// no "nan" or "inf" ever reaches a file.
double cell(double value);

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return file_ != nullptr; }

  // printf-style write; pass reals through cell().
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Flushes, closes and renames the temporary file over the final path.
  // Returns false (and leaves the final path untouched) on any write error.
  bool commit();

  // Why the file could not be opened or written ("No space left on device").
  std::string failure_reason() const;

 private:
  std::string path_;
  std::string temporary_path_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // entry of the temporary file in the termination handler's table
  bool failed_ = false;
  int error_ = 0;     // errno of the first failure
  std::string line_;  // the text of one print, reused
};

// Prints the writer's message text (such as "Output file could not
// opened.") on standard output and the reason on standard error, naming the
// file; returns false.
bool report_output_failure(const OutputFile& file, const std::string& path, const char* text);

// Makes the process leave no temporary file behind when it is stopped by
// SIGTERM, SIGINT or SIGHUP: the handler removes the temporary files of the
// open OutputFiles, then ends the process by the same signal (so the parent
// sees it). A signal the process was started with ignored stays ignored.
// SIGXFSZ is ignored, so a write past a file-size limit fails with "File too
// large" and is reported like a full disk instead of killing the run.
void remove_temporary_files_on_termination();

}  // namespace fluxcanopy
