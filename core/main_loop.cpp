// SPDX-License-Identifier: MIT
#include "core/main_loop.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/game_state.h"
#include "core/pause.h"
#include "core/scores.h"
#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_bytes.h"
#include "platform/random.h"
#include "rules/rules.h"

namespace {

constexpr int kBestRow = 4;
constexpr int kNewBestRow = 5;

// The finished game as recorded in the score table, once per game, on its first prompt pass:
// the last frame is on screen by then, and the wait for the player's answer hides the write.
bool game_recorded = false;
GameRecord record{false, 0, false};
int best_rows_width = 0;  // columns the best rows took from kPanelCol, to blank them again

// "最高分：" and the best under the prompt, and "新纪录" when this game set it.
void show_best() {
  if (!record.recorded) return;
  y_x_colo_print(kBestRow, kPanelCol, kWhite, "最高分：");
  console_printf("%d", static_cast<int>(record.best));
  int digits = 1;
  for (int32_t rest = record.best; rest >= 10; rest /= 10) ++digits;
  best_rows_width = 8 + digits;  // four wide characters, then the digits
  if (record.new_best) y_x_colo_print(kNewBestRow, kPanelCol, kGreen, "新纪录");
}

void blank_best() {
  if (best_rows_width == 0) return;
  char blanks[32];
  std::memset(blanks, ' ', sizeof blanks);
  blanks[best_rows_width < 31 ? best_rows_width : 31] = '\0';
  y_x_colo_print(kBestRow, kPanelCol, kWhite, blanks);
  y_x_colo_print(kNewBestRow, kPanelCol, kWhite, blanks);
  best_rows_width = 0;
}

void play_frame() {
  rand_e();
  rand_buff();
  buff_c();
  move_player();
  fire();
  move_e_b();
  lv_c();
  buff_in_map();
  dis_map();
  dis_data();
}

// Shown on every pass while the game is over; the playfield keeps its last frame.
// Returns false when the player quits.
bool game_over_prompt() {
  if (!game_recorded) {
    record = scores_record(fs);
    game_recorded = true;
  }
  y_x_colo_print(1, kPanelCol, kRed, "GAME OVER ");
  y_x_colo_print(2, kPanelCol, kRed, "One More? Y/N");
  show_best();
  if (ch == kKeyYes) {
    y_x_colo_print(1, kPanelCol, kRed, "          ");
    y_x_colo_print(2, kPanelCol, kRed, "             ");
    blank_best();
    game_recorded = false;
    apply_restart_values();
  } else if (ch == kKeyNo) {
    y_x_colo_print(kExitRow, 0, kRed, "EXIT");
    return false;
  }
  return true;
}

// The bytes of every record a pass may change (visit_pass_records).
struct RecordSnapshot {
  unsigned char bytes[kPassRecordBytes];

  void take() {
    unsigned char* p = bytes;
    visit_pass_records([&p](const auto& field, auto) {
      std::memcpy(p, &field, sizeof field);
      p += sizeof field;
    });
  }
  bool operator==(const RecordSnapshot& other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

RecordSnapshot before_pass;
RecordSnapshot after_pass;

}  // namespace

void start_up(uint32_t seed) {
  game_recorded = false;
  record = GameRecord{false, 0, false};
  best_rows_width = 0;
  hide_cursor();
  seed_random(seed);
  reset_panel();
  game_info();
  pause_start_up();
  dis_keep_out();
  set_starting_limits();
  set_key_wait_ms(0);
}

bool run_pass() {
  ch = get_key();
  if (pause_takes_pass(ch, state == 0)) return true;
  if (state == 0) {
    play_frame();
  } else if (state == 1) {
    return game_over_prompt();
  }
  return true;
}

// Every deadline the game sets lies at most 20 s ahead (the speed-up interval, its longest), far
// inside kStaleDeadlineMs: one that seems further ahead fell due weeks ago, while the game waited
// at the prompt or on the instruction screen, and clock_past takes it as passed.
int32_t ms_until_next_event(int32_t now) {
  if (state != 0 || game_paused()) return -1;
  // A deadline acts one ms after it, the test being strict. Deadlines are compared by their
  // distance from now, which stays right across the wrap of the clock; one already passed (or
  // stale) makes the next pass due at once.
  int32_t next = kStaleDeadlineMs;
  auto consider = [now, &next](int32_t deadline) {
    int32_t wait = clock_past(now, deadline) ? 0 : clock_gap(now, deadline) + 1;
    if (wait < next) next = wait;
  };
  for (int32_t deadline : {move_time, e_move_time, bu_move_time, rand_buff_time, lv_c_time}) {
    consider(deadline);
  }
  for (int i = 0; i < kEffectSlots; ++i) {
    if (player.buff_on[i] == 1) consider(player.buff_end[i]);
  }
  if (player.buff_on[0] == 1 && !clock_past(now, player.buff_end[0])) {
    // The countdown shows k = left / 1000 with left = end - now; it next shows k - 1 once left
    // is 1000 k - 1, that is (left mod 1000) + 1 ms from now.
    int32_t left = clock_gap(now, player.buff_end[0]);
    int32_t change = left % 1000 + 1;
    if (change < next) next = change;
  }
  return next;
}

bool run_paced_pass() {
  before_pass.take();
  if (!run_pass()) return false;
  bool printed = console_flush();
  after_pass.take();
  bool changed = ch != 0 || printed || !(after_pass == before_pass);
  set_key_wait_ms(changed ? 0 : ms_until_next_event(game_clock()));
  return true;
}

int run_game(uint32_t seed) {
  start_up(seed);
  while (run_paced_pass()) {
  }
  console_flush();
  return fs;
}

int exit_summary(char* text, size_t size) {
  int n = std::snprintf(text, size, "EXIT  得分：%d", static_cast<int>(fs));
  if (n >= 0 && record.recorded && static_cast<size_t>(n) < size) {
    int more = std::snprintf(text + n, size - static_cast<size_t>(n), "  最高分：%d%s",
                             static_cast<int>(record.best), record.new_best ? "  新纪录" : "");
    if (more > 0) n += more;
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

int exit_status_for_score(int score, int max_status) {
  if (score < 0) return 0;
  return score > max_status ? max_status : score;
}
