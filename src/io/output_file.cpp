#include "io/output_file.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>

#include "core/messages.h"
#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

// The temporary files of the open OutputFiles, for the termination handler:
// a fixed table, so the handler neither allocates nor locks. A slot is
// claimed (1) while its path is copied in and usable (2) once complete; the
// handler removes only usable ones.
constexpr int kTemporarySlots = 16;
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 usable
  char path[PATH_MAX];
};
TemporarySlot g_temporary_slots[kTemporarySlots];

int claim_temporary_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // such a path cannot be opened either
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = 0;
    if (!g_temporary_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    path.copy(g_temporary_slots[i].path, path.size());
    g_temporary_slots[i].path[path.size()] = '\0';
    g_temporary_slots[i].state.store(2);
    return i;
  }
  return -1;
}

void release_temporary_slot(int slot) {
  if (slot >= 0) g_temporary_slots[slot].state.store(0);
}

// Async-signal-safe: unlink, signal and raise only.
extern "C" void remove_temporary_files_and_stop(int signal_number) {
  for (TemporarySlot& slot : g_temporary_slots)
    if (slot.state.load() == 2) unlink(slot.path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void remove_temporary_files_on_termination() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_temporary_files_and_stop;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

double cell(double value) { return std::isfinite(value) ? value : MISSING_VALUE; }

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  // Unique per process, so two runs writing into one directory never share
  // a temporary file. Registered before it exists, so no moment leaves it
  // unknown to the termination handler.
  temporary_path_ = path_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
  slot_ = claim_temporary_slot(temporary_path_);
  file_ = std::fopen(temporary_path_.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = errno;
    release_temporary_slot(slot_);
    slot_ = -1;
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_path_.c_str());
  }
  release_temporary_slot(slot_);
}

namespace {

// True when `format` holds only literal text, %% and the conversions %lf,
// %f, %d, %ld and %s, which write_plain formats.
bool plain_format(const char* format) {
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c != '%') continue;
    ++c;
    if (*c == 'l') ++c;
    if (*c != 'f' && *c != 'd' && *c != 's' && *c != '%') return false;
    if (*c == '%' && c[-1] == 'l') return false;
  }
  return true;
}

// printf(format, args...) for a plain format into `out`; false when a real
// is not finite (left to printf). std::to_chars writes a real in fixed
// notation with 6 decimals exactly as printf's %f does (the correctly
// rounded decimal, ties to even) and an integer as %d.
bool write_plain(const char* format, va_list args, std::string& out) {
  char number[400];  // the longest %f of a double is 317 characters
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c != '%') {
      out.push_back(*c);
      continue;
    }
    ++c;
    const bool is_long = *c == 'l';
    if (is_long) ++c;
    std::to_chars_result written{number, std::errc()};
    switch (*c) {
      case '%':
        out.push_back('%');
        continue;
      case 's':
        out.append(va_arg(args, const char*));
        continue;
      case 'd':
        written = is_long ? std::to_chars(number, number + sizeof number, va_arg(args, long))
                          : std::to_chars(number, number + sizeof number, va_arg(args, int));
        break;
      default: {
        const double value = va_arg(args, double);
        if (!std::isfinite(value)) return false;
        written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 6);
        break;
      }
    }
    if (written.ec != std::errc()) return false;
    out.append(number, written.ptr);
  }
  return true;
}

}  // namespace

void OutputFile::print(const char* format, ...) {
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  int result = 0;
  if (plain_format(format)) {
    va_list plain;
    va_copy(plain, args);
    line_.clear();
    const bool done = write_plain(format, plain, line_);
    va_end(plain);
    if (done) {
      result = std::fwrite(line_.data(), 1, line_.size(), file_) == line_.size() ? 0 : -1;
    } else {
      result = std::vfprintf(file_, format, args);
    }
  } else {
    result = std::vfprintf(file_, format, args);
  }
  if (result < 0 && !failed_) {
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
    release_temporary_slot(slot_);
    slot_ = -1;
    return false;
  }
  release_temporary_slot(slot_);
  slot_ = -1;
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
