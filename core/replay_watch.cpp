// SPDX-License-Identifier: MIT
#include "core/replay_watch.h"

#include <cstdio>

#include "core/replay_run.h"
#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/keys/key_bytes.h"
#include "state/game_state.h"

namespace {

constexpr int32_t kJumpMs = 10000;
constexpr int kNormalSpeed = 1;  // the index of 1× in kReplaySpeedHalves
constexpr int kSpeeds = sizeof kReplaySpeedHalves / sizeof *kReplaySpeedHalves;

// The replay's game clock against the wall clock: game ms = base_game + (wall - base_wall) *
// speed, rebased at every change of speed, pause or jump so that it never goes back.
struct WatchClock {
  int64_t base_game = 0;
  int32_t base_wall = 0;
  int speed = kNormalSpeed;
  bool paused = false;

  int64_t game_at(int32_t wall) const {
    if (paused) return base_game;
    return base_game + int64_t{clock_gap(base_wall, wall)} * kReplaySpeedHalves[speed] / 2;
  }
  void rebase(int32_t wall) {
    base_game = game_at(wall);
    base_wall = wall;
  }
  // Wall ms until the game clock reaches `game`, at least 0; -1 while paused.
  int32_t wall_until(int64_t game, int32_t wall) const {
    if (paused) return -1;
    int64_t left = game - game_at(wall);
    if (left <= 0) return 0;
    int64_t halves = kReplaySpeedHalves[speed];
    int64_t ms = (left * 2 + halves - 1) / halves;
    return ms > 1000000 ? 1000000 : static_cast<int32_t>(ms);
  }
};

void show_mark(const WatchClock& clock) {
  const char* speeds[] = {"½×", "1×", "2×", "4×", "8×"};
  char value[32];
  std::snprintf(value, sizeof value, "%s%s", speeds[clock.speed], clock.paused ? " 暂停" : "");
  blank_panel_row(kReplayRow, kCyan);
  print_panel_row(kReplayRow, kCyan, "回放 ", value);
}

// Acts on a viewer's key; false when it ends the replay.
bool viewer_key(uint8_t key, WatchClock& clock, ReplayStepper& stepper, bool* after_prefix) {
  const int32_t wall = wall_clock();
  if (*after_prefix) {
    *after_prefix = false;
    if (key == kKeyRight) {
      clock.rebase(wall);
      int64_t target = clock.base_game + kJumpMs;
      while (!stepper.done() && stepper.next_ms() <= target) stepper.step();
      clock.base_game = target;
    }
    return true;
  }
  switch (key) {
    case kKeyPrefixExtended: *after_prefix = true; return true;
    case 'q': return false;
    case kKeySpace:
    case kKeyPause: clock.rebase(wall), clock.paused = !clock.paused; break;
    case '+':
      if (clock.speed + 1 < kSpeeds) clock.rebase(wall), ++clock.speed;
      break;
    case '-':
      if (clock.speed > 0) clock.rebase(wall), --clock.speed;
      break;
    default: return true;
  }
  show_mark(clock);
  return true;
}

}  // namespace

void watch_replay(const Replay& replay) {
  hide_cursor();
  clear_screen();
  reset_panel();
  dis_keep_out();
  ReplayStepper stepper(replay, true);
  WatchClock clock;
  clock.base_wall = wall_clock();
  show_mark(clock);
  bool after_prefix = false;
  while (!stepper.done()) {
    // Every pass due by now, then the wait for the next one or a key.
    while (!stepper.done() && stepper.next_ms() <= clock.game_at(wall_clock())) stepper.step();
    if (stepper.done()) break;
    set_key_wait_ms(clock.wall_until(stepper.next_ms(), wall_clock()));
    uint8_t key = get_key();
    // A viewer who left (the focus lost, the game suspended) finds the replay paused.
    int32_t left_at = 0;
    if (console_take_player_left(&left_at) && !clock.paused) {
      clock.rebase(wall_clock());
      clock.paused = true;
      show_mark(clock);
    }
    if (key != 0 && !viewer_key(key, clock, stepper, &after_prefix)) return;
  }
  print_panel_row(kPromptRow, kRed, "GAME OVER ");
  char score[16];
  std::snprintf(score, sizeof score, "%d", static_cast<int>(fs));
  print_panel_row(kPromptAnswerRow, kRed, "得分：", score);
  wait_key();
}
