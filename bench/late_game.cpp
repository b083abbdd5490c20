// SPDX-License-Identifier: MIT
// The game as it stands late in a long run, for `measure`: the real loop, console and terminal
// backend, started as the game starts, then put where 14 speed-ups leave it (enemies step every
// 20 ms, bullets every 10 ms, the next speed-up 20 s away) with rapid fire on for an hour and
// lives enough never to reach the prompt, so that a measurement stays in the late game.
//
//   late_game [--seed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main_loop.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/error_text.h"
#include "platform/terminal.h"
#include "state/game_state.h"

int main(int argc, char** argv) {
  uint32_t seed = 7;
  if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
    seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  }
  ErrorText error;
  int rows = 0;
  int cols = 0;
  if (!terminal_open(kGameNeeds, error, sizeof error, &rows, &cols)) {
    std::fprintf(stderr, "late_game: %s\n", error);
    return 2;
  }
  console_open(kGameNeeds, rows, cols, true);
  start_up(seed);
  int32_t now = game_clock();
  enemy.speed = 20;
  bullet.speed = 10;
  lv_c_time = clock_after(now, 20000);
  player.buff_on[kRapidFireSlot] = 1;
  player.buff_end[kRapidFireSlot] = clock_after(now, 3600 * 1000);
  player.life = 999;
  while (run_paced_pass()) {
  }
  console_flush();
  terminal_close();
  return 0;
}
