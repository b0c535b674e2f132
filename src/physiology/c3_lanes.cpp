/*
 * Holds one process-wide switch for the lanes, initially on.
 */
#include "physiology/c3_lanes.h"

#include <atomic>

namespace fluxcanopy {

namespace {

std::atomic<bool> lanes_enabled{true};

}  // namespace

// Relaxed order suffices because the flag publishes no other data.
bool c3_lanes_available() { return lanes_enabled.load(std::memory_order_relaxed); }

void set_c3_lanes_enabled(bool enabled) { lanes_enabled.store(enabled); }

}  // namespace fluxcanopy
