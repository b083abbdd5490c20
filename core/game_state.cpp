// SPDX-License-Identifier: MIT
#include "core/game_state.h"

#include <cstring>

// The values at program start, as constant initialisers.
unit_list enemy{};
unit_list bullet{};
// These initialisers match what reset_game_state assigns, so a reset run starts exactly as the
// program did.
player_rec player{15, 10, 5, {}, {}};
buff_list buffer{0, {}, {}, {}, 500, 5000};

int8_t map[kRows][kCols]{};
int8_t state = 0;
uint8_t ch = 0;
int32_t fs = 0;
int32_t lv_fs = 0;

int32_t move_time = 0;
int32_t e_move_time = 0;
int32_t bu_move_time = 0;
int32_t rand_buff_time = 1000;
int32_t lv_c_time = 20000;

namespace {

// Moves slots i+1..num-1 of one parallel array down by one.
template <typename T>
void shift_down(T* array, int i, int num) {
  // When i is the last slot, nothing moves. For example, num 5 and i 1 move slots 2..4 onto 1..3.
  // memmove is used because the ranges overlap.
  if (i + 1 < num) std::memmove(array + i, array + i + 1, sizeof(T) * static_cast<size_t>(num - i - 1));
}

}  // namespace

void reset_game_state() {
  enemy = unit_list{};
  bullet = unit_list{};
  player = player_rec{15, 10, 5, {}, {}};
  buffer = buff_list{0, {}, {}, {}, 500, 5000};
  std::memset(map, 0, sizeof map);
  state = 0;
  ch = 0;
  fs = 0;
  lv_fs = 0;
  move_time = 0;
  e_move_time = 0;
  bu_move_time = 0;
  rand_buff_time = 1000;
  lv_c_time = 20000;
}

void set_starting_limits() {
  enemy.max_num = 5;
  enemy.speed = 300;
  bullet.max_num = 2;
  bullet.speed = 100;
}

// Clears counts, player, score and state for a new game after game over. The map, ch and the
// timers are left as they were.
void apply_restart_values() {
  set_starting_limits();
  bullet.num = 0;
  enemy.num = 0;
  player.y = 15;
  player.x = 10;
  player.life = 5;
  buffer.num = 0;
  fs = 0;
  lv_fs = 0;
  state = 0;
}

// i must lie in 0..num-1. The later entries keep their order, and the old last slot keeps a stale
// copy.
void remove_entry(unit_list& list, int i) {
  shift_down(list.y, i, list.num);
  shift_down(list.x, i, list.num);
  --list.num;
}

void remove_entry(buff_list& list, int i) {
  shift_down(list.y, i, list.num);
  shift_down(list.x, i, list.num);
  // Kinds shift with the coordinates, so each pick-up keeps its own kind.
  shift_down(list.kind, i, list.num);
  --list.num;
}
