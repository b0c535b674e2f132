#include "io/output_file.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>

#include "core/missing_value.h"

namespace fluxcanopy {

double cell(double value) { return std::isfinite(value) ? value : MISSING_VALUE; }

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  temporary_path_ = path_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
  file_ = std::fopen(temporary_path_.c_str(), "wb");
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
  if (std::vfprintf(file_, format, args) < 0) failed_ = true;
  va_end(args);
}

bool OutputFile::commit() {
  if (file_ == nullptr) return false;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    std::remove(temporary_path_.c_str());
    return false;
  }
  return true;
}

}  // namespace fluxcanopy
