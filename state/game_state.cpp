// SPDX-License-Identifier: MIT
#include "state/game_state.h"

#include <cstring>

#include "state/rule_numbers.h"

namespace {

// The records at program start: the one table of start values. The records it does not name
// start at 0: empty lists, no score, the other deadlines at 0.
struct StartValues {
  player_rec player;
  buff_list buffer;
  int32_t rand_buff_time;
  int32_t lv_c_time;
};
constexpr StartValues kStart{
    .player = {.y = 15, .x = 10, .life = kStartingLives, .buff_on = {}, .buff_end = {}},
    .buffer = {.num = 0, .y = {}, .x = {}, .kind = {}, .speed = 500, .interval = kBuffIntervalMs},
    .rand_buff_time = 1000,
    .lv_c_time = kSpeedUpIntervalMs,
};

// The limits and speeds of every new game, set before the first frame and at each restart.
struct StartingLimits {
  int32_t enemy_max_num;
  int32_t enemy_speed;
  int32_t bullet_max_num;
  int32_t bullet_speed;
};
constexpr StartingLimits kStartingLimits{
    .enemy_max_num = kStartingEnemies,
    .enemy_speed = 300,
    .bullet_max_num = kStartingBullets,
    .bullet_speed = 100,
};

}  // namespace

// The values at program start, as constant initialisers.
unit_list enemy{};
unit_list bullet{};
player_rec player = kStart.player;
buff_list buffer = kStart.buffer;

int8_t map[kRows][kCols]{};
int8_t state = 0;
uint8_t ch = 0;
int32_t fs = 0;
int32_t lv_fs = 0;

int32_t move_time = 0;
int32_t e_move_time = 0;
int32_t bu_move_time = 0;
int32_t rand_buff_time = kStart.rand_buff_time;
int32_t lv_c_time = kStart.lv_c_time;

namespace {

// Moves slots i+1..num-1 of one parallel array down by one.
template <typename T>
void shift_down(T* array, int i, int num) {
  if (i + 1 < num)
    std::memmove(array + i, array + i + 1, sizeof(T) * static_cast<size_t>(num - i - 1));
}

}  // namespace

void reset_game_state() {
  enemy = unit_list{};
  bullet = unit_list{};
  player = kStart.player;
  buffer = kStart.buffer;
  std::memset(map, 0, sizeof map);
  state = 0;
  ch = 0;
  fs = 0;
  lv_fs = 0;
  move_time = 0;
  e_move_time = 0;
  bu_move_time = 0;
  rand_buff_time = kStart.rand_buff_time;
  lv_c_time = kStart.lv_c_time;
}

void set_starting_limits() {
  enemy.max_num = kStartingLimits.enemy_max_num;
  enemy.speed = kStartingLimits.enemy_speed;
  bullet.max_num = kStartingLimits.bullet_max_num;
  bullet.speed = kStartingLimits.bullet_speed;
}

void apply_restart_values() {
  set_starting_limits();
  bullet.num = 0;
  enemy.num = 0;
  player.y = kStart.player.y;
  player.x = kStart.player.x;
  player.life = kStart.player.life;
  buffer.num = 0;
  fs = 0;
  lv_fs = 0;
  state = 0;
}

void remove_entry(unit_list& list, int i) {
  shift_down(list.y, i, list.num);
  shift_down(list.x, i, list.num);
  --list.num;
}

void remove_entry(buff_list& list, int i) {
  shift_down(list.y, i, list.num);
  shift_down(list.x, i, list.num);
  shift_down(list.kind, i, list.num);
  --list.num;
}
