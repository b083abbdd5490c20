// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include <time.h>

#include "platform/posix/monotonic_clock.h"

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

const int64_t program_start_ms = monotonic_ms();

}  // namespace

int32_t game_clock() { return static_cast<int32_t>(monotonic_ms() - program_start_ms); }
