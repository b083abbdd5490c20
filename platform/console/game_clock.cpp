// SPDX-License-Identifier: MIT
#include "platform/console/game_clock.h"

#include "platform/clock.h"

namespace {

// The game clock is the wall clock less `behind_ms`, all sums taken modulo 2^32: the clock after
// a resume is the reading it stopped at plus the wall time since, whatever the length of the
// pause, which is never measured.
uint32_t behind_ms = 0;
bool paused = false;
int32_t paused_at = 0;  // the game clock's reading while paused

// The loop's window (set_game_clock_window) and the hold of a pass.
bool windowed = false;
int32_t window_earliest = 0;
int32_t window_latest = 0;
bool window_bounded = false;
bool held = false;
int32_t held_at = 0;

int32_t in_window(int32_t t) {
  if (!windowed) return t;
  if (clock_gap(window_earliest, t) < 0) return window_earliest;
  if (window_bounded && clock_gap(window_latest, t) > 0) return window_latest;
  return t;
}

int32_t played_at(int32_t wall_ms) {
  return static_cast<int32_t>(static_cast<uint32_t>(wall_ms) - behind_ms);
}

}  // namespace

int32_t played_clock() { return paused ? paused_at : played_at(wall_clock()); }

int32_t game_clock() {
  if (held) return held_at;
  return paused ? paused_at : in_window(played_at(wall_clock()));
}

void pause_game_clock(int32_t since_wall_ms) {
  if (paused) return;
  paused_at = in_window(played_at(since_wall_ms));
  paused = true;
}

void set_game_clock_window(int32_t earliest, int32_t latest, bool bounded) {
  windowed = true;
  window_earliest = earliest;
  window_latest = latest;
  window_bounded = bounded;
}

void clear_game_clock_window() { windowed = false; }

void hold_game_clock(int32_t at) {
  held = true;
  held_at = at;
}

void release_game_clock() { held = false; }

void resume_game_clock() {
  if (!paused) return;
  behind_ms = static_cast<uint32_t>(wall_clock()) - static_cast<uint32_t>(paused_at);
  paused = false;
}

bool game_clock_paused() { return paused; }

void reset_game_clock() {
  behind_ms = 0;
  windowed = false;
  held = false;
  paused = false;
  paused_at = 0;
}
