// SPDX-License-Identifier: MIT
// The wall clock each platform provides, and the arithmetic of every clock value: the wall
// clock's and the game clock's (platform/console/game_clock.h), which is the time played.
#pragma once

#include <cstdint>

// Milliseconds of wall time since the program started, from a monotonic source; each platform
// provides it. The key decoder's timeouts and the key wait count in it. Like the game clock it
// wraps after 2^31 ms (24.8 days) and goes on counting from -2^31: every comparison and every sum
// of clock values goes through the helpers below, never through plain signed arithmetic.
int32_t wall_clock();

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

// The deadline of a timed action that passes every millisecond up to now - 1 would have left,
// each testing it (clock_past) and re-arming it `interval` ms after its own reading: they act at
// deadline + 1, then every interval + 1 ms. A deadline no pass before `now` has reached stays as
// it is; so does a stale one.
constexpr int32_t clock_idle_deadline(int32_t now, int32_t deadline, int32_t interval) {
  int32_t behind = clock_gap(deadline, now);
  if (behind < 2 || behind > kStaleDeadlineMs) return deadline;
  int32_t period = interval > 0 ? interval + 1 : 1;
  int32_t acted = (behind - 2) / period + 1;
  return clock_after(deadline, acted * period);
}
