#include "io/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/messages.h"
#include "core/missing_value.h"

namespace fluxcanopy {

double cell(double value) { return std::isfinite(value) ? value : MISSING_VALUE; }

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  temporary_path_ = path_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
  file_ = std::fopen(temporary_path_.c_str(), "wb");
  if (file_ == nullptr) error_ = errno;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_path_.c_str());
  }
}

void OutputFile::print(const char* format, ...) {
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  if (std::vfprintf(file_, format, args) < 0 && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  va_end(args);
}

bool OutputFile::commit() {
  if (file_ == nullptr) return false;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_;
  if (!written && error_ == 0) error_ = errno;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && error_ == 0) error_ = errno;
  file_ = nullptr;
  if (!written || !closed || std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    if (error_ == 0) error_ = errno;
    std::remove(temporary_path_.c_str());
    return false;
  }
  return true;
}

std::string OutputFile::failure_reason() const {
  return error_ != 0 ? std::strerror(error_) : "the file could not be written";
}

bool report_output_failure(const OutputFile& file, const std::string& path, const char* text) {
  std::fputs(text, stdout);
  print_error("cannot write output file", path, file.failure_reason());
  return false;
}

}  // namespace fluxcanopy
