#include "physiology/c3_lanes.h"

#include <atomic>

namespace fluxcanopy {

namespace {

std::atomic<bool> lanes_enabled{true};

}  // namespace

bool c3_lanes_available() {
#if defined(__x86_64__)
  static const bool has_avx = __builtin_cpu_supports("avx") != 0;
  return has_avx && lanes_enabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void set_c3_lanes_enabled(bool enabled) { lanes_enabled.store(enabled); }

}  // namespace fluxcanopy
