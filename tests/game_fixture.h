// SPDX-License-Identifier: MIT
// A game started on the fake terminal: instruction screen passed, frame drawn, limits set.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/main_loop.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"

class GameTest : public ::testing::Test {
 protected:
  // Starts with `start_key` pressed on the instruction screen, the clock at start_ms.
  void start(const std::string& start_key = "x", int32_t start_ms = 500, uint32_t seed = 1) {
    fake::reset();
    fake::set_clock(start_ms);
    fake::queue_keys(start_key);
    start_up(seed);
  }
  // Runs one pass with the clock at ms.
  bool pass_at(int32_t ms) {
    fake::set_clock(ms);
    return run_pass();
  }
  // Runs n passes without moving the clock.
  void passes(int n) {
    for (int i = 0; i < n; ++i) run_pass();
  }
  // A clean field: no enemies, bullets or pick-ups, every deadline far away.
  void quiet_field() {
    enemy.num = bullet.num = buffer.num = 0;
    enemy.max_num = 0;
    move_time = e_move_time = bu_move_time = rand_buff_time = lv_c_time = 1 << 30;
  }
};
