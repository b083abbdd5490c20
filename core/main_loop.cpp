// SPDX-License-Identifier: MIT
#include "core/main_loop.h"

#include <cstring>
#include <initializer_list>

#include "core/game_state.h"
#include "display/display.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_bytes.h"
#include "platform/random.h"
#include "rules/rules.h"

namespace {

constexpr int kPromptCol = 22;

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
  y_x_colo_print(1, kPromptCol, kRed, "GAME OVER ");
  y_x_colo_print(2, kPromptCol, kRed, "One More? Y/N");
  if (ch == kKeyYes) {
    y_x_colo_print(1, kPromptCol, kRed, "          ");
    y_x_colo_print(2, kPromptCol, kRed, "             ");
    apply_restart_values();
  } else if (ch == kKeyNo) {
    y_x_colo_print(22, 0, kRed, "EXIT");
    return false;
  }
  return true;
}

// The bytes of every record a pass may change (visit_pass_records).
struct RecordSnapshot {
  unsigned char bytes[kPassRecordBytes];

  void take() {
    unsigned char* p = bytes;
    visit_pass_records([&p](const auto& field) {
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
  hide_cursor();
  seed_random(seed);
  reset_panel();
  game_info();
  dis_keep_out();
  set_starting_limits();
  set_key_wait_ms(0);
}

bool run_pass() {
  ch = get_key();
  if (state == 0) {
    play_frame();
  } else if (state == 1) {
    return game_over_prompt();
  }
  return true;
}

int32_t ms_until_next_event(int32_t now) {
  if (state != 0) return -1;
  // A deadline acts when the clock is strictly past it.
  int32_t next = move_time;
  for (int32_t deadline : {e_move_time, bu_move_time, rand_buff_time, lv_c_time}) {
    if (deadline < next) next = deadline;
  }
  for (int i = 0; i < kEffectSlots; ++i) {
    if (player.buff_on[i] == 1 && player.buff_end[i] < next) next = player.buff_end[i];
  }
  next += 1;
  if (player.buff_on[0] == 1) {
    // The countdown shows k = (end - clock) / 1000; it next shows k - 1 at end - 1000 k + 1.
    int32_t shown = (player.buff_end[0] - now) / 1000;
    int32_t change = player.buff_end[0] - 1000 * shown + 1;
    if (change > now && change < next) next = change;
  }
  return next > now ? next - now : 0;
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

int exit_status_for_score(int score, int max_status) {
  return score < 0 ? 0 : score > max_status ? max_status : score;
}
