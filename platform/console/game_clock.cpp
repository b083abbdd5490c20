// SPDX-License-Identifier: MIT
#include "platform/clock.h"

namespace {

// The game clock is the wall clock less `behind_ms`, all sums taken modulo 2^32: the clock after
// a resume is the reading it stopped at plus the wall time since, whatever the length of the
// pause, which is never measured.
uint32_t behind_ms = 0;
bool paused = false;
int32_t paused_at = 0;  // the game clock's reading while paused

int32_t played_at(int32_t wall_ms) {
  return static_cast<int32_t>(static_cast<uint32_t>(wall_ms) - behind_ms);
}

}  // namespace

int32_t game_clock() { return paused ? paused_at : played_at(wall_clock()); }

void pause_game_clock(int32_t since_wall_ms) {
  if (paused) return;
  paused_at = played_at(since_wall_ms);
  paused = true;
}

void resume_game_clock() {
  if (!paused) return;
  behind_ms = static_cast<uint32_t>(wall_clock()) - static_cast<uint32_t>(paused_at);
  paused = false;
}

bool game_clock_paused() { return paused; }

void reset_game_clock() {
  behind_ms = 0;
  paused = false;
  paused_at = 0;
}
