// SPDX-License-Identifier: MIT
// The wall clock in a web page: the page's monotonic clock (performance.now).
#include "platform/clock.h"

#include <emscripten.h>

namespace {

const double program_start_ms = emscripten_get_now();

}  // namespace

// Through a 64-bit count: a double beyond the 32-bit range would not convert; the 32-bit clock
// wraps after 2^31 ms as on the other platforms.
int32_t wall_clock() {
  return static_cast<int32_t>(static_cast<int64_t>(emscripten_get_now() - program_start_ms));
}
