// SPDX-License-Identifier: MIT
// The game clock.
#pragma once

#include <cstdint>

// Milliseconds of wall time since the program started, from a monotonic source. The value wraps
// after 2^31 ms (24.8 days) and goes on counting from -2^31: every comparison and every sum of
// clock values goes through the helpers below, never through plain signed arithmetic.
int32_t game_clock();

// The clock value ms milliseconds after t, wrapping as the clock does.
constexpr int32_t clock_after(int32_t t, int32_t ms) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(ms));
}

// Milliseconds from `from` to `to`, negative when `to` lies before `from`: the difference taken
// as unsigned 32-bit and then read as signed, exact for gaps under 2^31 ms.
constexpr int32_t clock_gap(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// How far ahead of the clock a deadline may be set. One that seems further ahead was passed so
// long ago that the gap wrapped, and counts as passed: a caller that keeps its deadlines inside
// this bound may leave a passed one untouched for as long as it likes.
constexpr int32_t kStaleDeadlineMs = int32_t{1} << 30;

// Whether the clock `now` is strictly past `deadline`: the test of every timed action.
constexpr bool clock_past(int32_t now, int32_t deadline) {
  int32_t ahead = clock_gap(now, deadline);
  return ahead < 0 || ahead > kStaleDeadlineMs;
}
