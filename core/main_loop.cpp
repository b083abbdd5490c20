#include "core/main_loop.h"

#include "core/game_state.h"
#include "display/display.h"
#include "platform/console.h"
#include "platform/random.h"
#include "rules/rules.h"

namespace {

constexpr uint8_t kKeyYes = 'y';
constexpr uint8_t kKeyNo = 'n';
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

}  // namespace

void start_up(uint32_t seed) {
  hide_cursor();
  seed_random(seed);
  reset_panel();
  game_info();
  dis_keep_out();
  set_starting_limits();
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

int run_game(uint32_t seed) {
  start_up(seed);
  while (run_pass()) {
  }
  console_flush();
  return fs;
}

int exit_status_for_score(int score) {
  constexpr int kMaxExitStatus = 255;
  return score < 0 ? 0 : score > kMaxExitStatus ? kMaxExitStatus : score;
}
