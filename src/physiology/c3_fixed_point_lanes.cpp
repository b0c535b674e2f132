/*
 * Reports AVX support unless NOLANES is set, even empty; the first call fixes the answer.
 */
#include "physiology/c3_fixed_point_lanes.h"

#include <cstdlib>

namespace fluxcanopy {

bool c3_lanes_available() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx") != 0 && getenv("NOLANES") == nullptr;
  return available;
#else
  return false;
#endif
}

}  // namespace fluxcanopy
