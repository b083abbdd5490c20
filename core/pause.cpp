// SPDX-License-Identifier: MIT
#include "core/pause.h"

#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_bytes.h"

namespace {

constexpr int kPausedRow = 1;  // the rows of the game-over prompt, empty during play
constexpr int kGoOnRow = 2;

void show_pause_lines() {
  y_x_colo_print(kPausedRow, kPanelCol, kCyan, "暂停");
  y_x_colo_print(kGoOnRow, kPanelCol, kWhite, "按 p 继续");
}

// Blanks exactly the columns the pause lines took: 暂停 two wide characters, 按 p 继续 nine
// columns.
void blank_pause_lines() {
  y_x_colo_print(kPausedRow, kPanelCol, kCyan, "    ");
  y_x_colo_print(kGoOnRow, kPanelCol, kWhite, "         ");
}

}  // namespace

bool game_paused() { return game_clock_paused(); }

bool pause_takes_pass(uint8_t key, bool playing) {
  int32_t left_at = 0;
  const bool left = console_take_player_left(&left_at);
  if (!playing) return false;
  if (game_paused()) {
    if (key == kKeyPause) {
      resume_game_clock();
      blank_pause_lines();
    }
    return true;
  }
  if (key != kKeyPause && !left) return false;
  // The clock stops at the moment the player left, if it was before this pass: no pass ran in
  // between, so nothing read the clock after it.
  pause_game_clock(left ? left_at : wall_clock());
  show_pause_lines();
  return true;
}

void pause_start_up() {
  int32_t left_at = 0;
  console_take_player_left(&left_at);
  resume_game_clock();
}
