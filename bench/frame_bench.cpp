// SPDX-License-Identifier: MIT
// The cost of the game's own work, without a terminal: one frame that changes the scene
// (compose, draw into the screen model, produce the update) and one pass in which nothing
// changed (what the loop runs before it goes back to sleep).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/main_loop.h"
#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/model/screen.h"
#include "platform/model/vt.h"
#include "platform/terminal.h"
#include "rules/rules.h"
#include "state/game_state.h"

// A terminal that takes every byte of the VT encoder and never has a key, except the one that
// starts the game.
namespace {
int32_t now_ms = 0;
size_t bytes_written = 0;
bool start_key_given = false;
VtEncoder encoder;
std::string frame;
}  // namespace

int32_t wall_clock() { return now_ms; }
void terminal_show(const ScreenUpdate& update) {
  frame.clear();
  encoder.encode_frame(update, frame);
  bytes_written += frame.size();
}
void terminal_show_notice(const char*, size_t length) { bytes_written += length; }
int terminal_read(uint8_t* buffer, int capacity, int) {
  if (start_key_given || capacity < 1) return 0;
  start_key_given = true;
  buffer[0] = ' ';
  return 1;
}
void terminal_set_exit_row(int) {}
void terminal_set_summary(const char*) {}
bool terminal_take_repaint(int*, int*) { return false; }
bool terminal_take_resumed() { return false; }

namespace {

// A game in full play: a field of enemies, bullets in flight, the panel drawn.
void start_busy_game() {
  reset_game_state();
  now_ms = 500;
  start_key_given = false;
  console_open(kGameNeeds, 30, 100, true);
  start_up(7);
  for (int i = 0; i < 60; ++i) {
    now_ms += 1;
    run_paced_pass();
  }
}

void BM_ChangingFrame(benchmark::State& state) {
  start_busy_game();
  size_t bytes_before = bytes_written;
  int8_t x = player.x;
  for (auto _ : state) {
    // The ship moves one column each frame, the enemies one row: about a dozen cells change.
    x = static_cast<int8_t>(x == 9 ? 10 : 9);
    player.x = x;
    for (int i = 0; i < enemy.num; ++i) enemy.y[i] = static_cast<int8_t>((enemy.y[i] + 1) % 5);
    buff_in_map();
    dis_map();
    dis_data();
    console_flush();
  }
  state.counters["bytes/frame"] = benchmark::Counter(
      static_cast<double>(bytes_written - bytes_before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChangingFrame);

void BM_QuietPass(benchmark::State& state) {
  start_busy_game();
  // Nothing is due for a long while: every pass draws the same frame again.
  move_time = e_move_time = bu_move_time = rand_buff_time = lv_c_time = 1 << 30;
  enemy.max_num = enemy.num;
  run_paced_pass();
  run_paced_pass();
  for (auto _ : state) run_paced_pass();
  if (key_wait_ms() == 0) state.SkipWithError("the quiet pass was taken for a change");
}
BENCHMARK(BM_QuietPass);

}  // namespace

BENCHMARK_MAIN();
