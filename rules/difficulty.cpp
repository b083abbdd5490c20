// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/console/game_clock.h"
#include "rules/rules.h"
#include "state/game_state.h"
#include "state/rule_numbers.h"

// Both speeds at their floors leave lv_c's timed branch only re-arming lv_c_time, which is what
// lets the catch-up move it.
bool speed_up_idle() {
  return enemy.speed <= kEnemySpeedFloor && bullet.speed <= kBulletSpeedFloor;
}

void catch_up_idle_speed_up(int32_t now) {
  if (speed_up_idle()) lv_c_time = clock_idle_deadline(now, lv_c_time, kSpeedUpIntervalMs);
}

void buff_c() {
  for (int i = 0; i < kEffectSlots; ++i) {
    if (player.buff_on[i] == 1 && clock_past(game_clock(), player.buff_end[i]))
      player.buff_on[i] = 0;
  }
}

void lv_c() {
  // A deadline long passed acts once: re-armed from now, never repeated to catch up.
  if (clock_past(game_clock(), lv_c_time)) {
    lv_c_time = clock_after(game_clock(), kSpeedUpIntervalMs);
    // Speeds are step intervals passed to clock_after, so lowering one makes that list step more
    // often.
    if (enemy.speed > kEnemySpeedFloor) enemy.speed -= kEnemySpeedStep;
    if (bullet.speed > kBulletSpeedFloor) bullet.speed -= kBulletSpeedStep;
  }
  // Kills past the 20th in one frame are not carried over.
  if (lv_fs >= kKillsPerExtraEnemy) {
    lv_fs = 0;
    ++enemy.max_num;
  }
}
