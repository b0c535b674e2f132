// Shared by the fuzz targets: hands the fuzzer's bytes to a reader that takes
// a path, and stops the process when a reader breaks one of its promises.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fluxcanopy::fuzz {

// Puts the bytes into one anonymous in-memory file (made once per process)
// and returns a path that opens it from the start.
inline std::string input_file(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fluxcanopy-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

// A broken promise is a crash for the fuzzer: it keeps the input.
inline void require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

inline bool is_finite(double value) { return std::isfinite(value); }

}  // namespace fluxcanopy::fuzz
