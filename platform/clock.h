// SPDX-License-Identifier: MIT
// The clocks: the wall clock of the platform, and the game clock the rules read, which is the
// time played.
#pragma once

#include <cstdint>

// Milliseconds of wall time since the program started, from a monotonic source; each platform
// provides it. The key decoder's timeouts and the key wait count in it. Like the game clock it
// wraps after 2^31 ms (24.8 days) and goes on counting from -2^31: every comparison and every sum
// of clock values goes through the helpers below, never through plain signed arithmetic.
int32_t wall_clock();

// Milliseconds played: the wall clock less every pause. Every deadline and end time of the rules
// is a reading of this clock, so a pause of any length (more than 2^31 ms too) leaves them where
// they stood. While paused it reads the moment it stopped.
int32_t game_clock();
// Stops the game clock at the moment the wall clock read `since_wall_ms` (at most a pause's
// length ago: the time a player left unnoticed, a suspension). Nothing while it is stopped.
void pause_game_clock(int32_t since_wall_ms);
// Goes on from the moment it stopped. Nothing while it runs.
void resume_game_clock();
bool game_clock_paused();
// Running, and equal to the wall clock, as at program start.
void reset_game_clock();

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
