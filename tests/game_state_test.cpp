// SPDX-License-Identifier: MIT
#include "state/game_state.h"

#include <gtest/gtest.h>

namespace {

// A record field: its name, how to read it, and its value at start, after the starting limits
// and after a restart from a game in which everything was changed.
struct Field {
  const char* name;
  int (*read)();
  int at_start;
  int after_limits;
  int after_restart;
};

// Rows marked "(left alone)" are not restored by apply_restart_values: their after_restart value
// is whatever play_a_long_game left, or the start value when it did not touch them, as for
// buffer.speed and buffer.interval.
const Field kFields[] = {
    {"enemy.max_num", [] { return int{enemy.max_num}; }, 0, 5, 5},
    {"enemy.speed", [] { return int{enemy.speed}; }, 0, 300, 300},
    {"enemy.num", [] { return int{enemy.num}; }, 0, 0, 0},
    {"bullet.max_num", [] { return int{bullet.max_num}; }, 0, 2, 2},
    {"bullet.speed", [] { return int{bullet.speed}; }, 0, 100, 100},
    {"bullet.num", [] { return int{bullet.num}; }, 0, 0, 0},
    {"player.y", [] { return int{player.y}; }, 15, 15, 15},
    {"player.x", [] { return int{player.x}; }, 10, 10, 10},
    {"player.life", [] { return int{player.life}; }, 5, 5, 5},
    {"player.buff_on[0] (left alone)", [] { return int{player.buff_on[0]}; }, 0, 0, 1},
    {"player.buff_end[0] (left alone)", [] { return int{player.buff_end[0]}; }, 0, 0, 77777},
    {"buffer.num", [] { return int{buffer.num}; }, 0, 0, 0},
    {"buffer.speed (left alone)", [] { return int{buffer.speed}; }, 500, 500, 500},
    {"buffer.interval (left alone)", [] { return int{buffer.interval}; }, 5000, 5000, 5000},
    {"fs", [] { return int{fs}; }, 0, 0, 0},
    {"lv_fs", [] { return int{lv_fs}; }, 0, 0, 0},
    {"state", [] { return int{state}; }, 0, 0, 0},
    {"move_time (left alone)", [] { return int{move_time}; }, 0, 0, 1111},
    {"e_move_time (left alone)", [] { return int{e_move_time}; }, 0, 0, 2222},
    {"bu_move_time (left alone)", [] { return int{bu_move_time}; }, 0, 0, 3333},
    {"rand_buff_time (left alone)", [] { return int{rand_buff_time}; }, 1000, 1000, 4444},
    {"lv_c_time (left alone)", [] { return int{lv_c_time}; }, 20000, 20000, 5555},
};

// Changes every record as a long game would.
void play_a_long_game() {
  // Aggregate order follows unit_list's members; the second is the count, as the removal tests
  // below read it through num.
  enemy = {9, 7, {3, 4}, {5, 6}, 40};
  bullet = {4, 3, {1, 2, 3}, {4, 5, 6}, 20};
  player.y = 2, player.x = 3, player.life = 1;
  player.buff_on[0] = 1, player.buff_end[0] = 77777;
  buffer.num = 2;
  fs = 321, lv_fs = 17, state = 1;
  move_time = 1111, e_move_time = 2222, bu_move_time = 3333, rand_buff_time = 4444,
  lv_c_time = 5555;
}

// The same table is checked three times in order: after reset_game_state, after
// set_starting_limits, and after a restart from a game in which play_a_long_game changed
// everything.
TEST(GameState, StartStartingLimitsAndRestartValues) {
  reset_game_state();
  for (const Field& f : kFields) EXPECT_EQ(f.read(), f.at_start) << "at start: " << f.name;
  set_starting_limits();
  for (const Field& f : kFields) EXPECT_EQ(f.read(), f.after_limits) << "limits: " << f.name;
  play_a_long_game();
  apply_restart_values();
  for (const Field& f : kFields) EXPECT_EQ(f.read(), f.after_restart) << "restart: " << f.name;
}

TEST(GameState, RemovingTheLastEntryOnlyShortensTheList) {
  // With 3 entries, removing index 2 only drops num to 2; slots 0 and 1 keep y 1, 2 and x 4, 5.
  unit_list list{0, 3, {1, 2, 3}, {4, 5, 6}, 0};
  remove_entry(list, 2);
  EXPECT_EQ(list.num, 2);
  EXPECT_EQ(list.y[0], 1);
  EXPECT_EQ(list.y[1], 2);
  EXPECT_EQ(list.x[1], 5);
}

TEST(GameState, RemovingSlotZeroShiftsEveryFieldDownInOrder) {
  unit_list units{0, 3, {1, 2, 3}, {4, 5, 6}, 0};
  // Removing slot 0 moves each later slot down one: y {1,2,3} becomes {2,3} and x {4,5,6} becomes
  // {5,6}.
  remove_entry(units, 0);
  EXPECT_EQ(units.num, 2);
  EXPECT_EQ((std::vector<int>{units.y[0], units.x[0], units.y[1], units.x[1]}),
            (std::vector<int>{2, 5, 3, 6}));

  // The kind array shifts together with y and x, so each pick-up keeps its own kind after a
  // removal.
  buff_list buffs{3, {1, 2, 3}, {4, 5, 6}, {kBuffFire, kBuffLife, kBuffShots}, 500, 5000};
  remove_entry(buffs, 0);
  EXPECT_EQ(buffs.num, 2);
  EXPECT_EQ((std::vector<int>{buffs.y[0], buffs.x[0], buffs.kind[0], buffs.y[1], buffs.kind[1]}),
            (std::vector<int>{2, 5, kBuffLife, 3, kBuffShots}));
}

}  // namespace
