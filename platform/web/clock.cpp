// SPDX-License-Identifier: MIT
// The game clock in a web page: the page's monotonic clock (performance.now).
#include <emscripten.h>

#include "platform/clock.h"

namespace {

const double program_start_ms = emscripten_get_now();

}  // namespace

int32_t game_clock() { return static_cast<int32_t>(emscripten_get_now() - program_start_ms); }
