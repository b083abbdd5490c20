// SPDX-License-Identifier: MIT
#include "core/pause.h"

#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/keys/key_bytes.h"

namespace {

// On the rows of the game-over prompt, empty during play.
void show_pause_lines() {
  print_panel_row(kPromptRow, kCyan, "暂停");
  print_panel_row(kPromptAnswerRow, kWhite, "按 p 继续");
}

void blank_pause_lines() {
  blank_panel_row(kPromptRow, kCyan);
  blank_panel_row(kPromptAnswerRow, kWhite);
}

}  // namespace

bool game_paused() { return game_clock_paused(); }

PausePass pause_pass(uint8_t key, bool playing) {
  int32_t left_at = 0;
  const bool left = console_take_player_left(&left_at);
  if (!playing) return PausePass::kNone;
  if (game_paused()) {
    if (key != kKeyPause) return PausePass::kPaused;
    resume_game_clock();
    blank_pause_lines();
    return PausePass::kResumed;
  }
  if (key != kKeyPause && !left) return PausePass::kNone;
  // The clock stops at the moment the player left, if it was before this pass: no pass ran in
  // between, so nothing read the clock after it.
  pause_game_clock(left ? left_at : wall_clock());
  show_pause_lines();
  return PausePass::kPaused;
}

void pause_start_up() {
  int32_t left_at = 0;
  console_take_player_left(&left_at);
  resume_game_clock();
}
