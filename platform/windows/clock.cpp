// SPDX-License-Identifier: MIT
// The wall clock on Windows, from the performance counter behind steady_clock: millisecond
// deadlines need better than GetTickCount's 15.6 ms steps.
#include "platform/clock.h"

#include <chrono>

namespace {

const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

}  // namespace

int32_t wall_clock() {
  auto since = std::chrono::steady_clock::now() - program_start;
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
