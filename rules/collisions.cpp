// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/console/game_clock.h"
#include "rules/rules.h"
#include "state/game_state.h"
#include "state/rule_numbers.h"

namespace {

constexpr int kLowestRow = 18;  // enemies and pick-ups that step below it are gone

// The ship's three cells: nose, left wing, right wing, in the order contacts are tested.
struct ShipCells {
  int row[3];
  int col[3];
};

ShipCells ship_cells() {
  return {{player.y, player.y + 1, player.y + 1}, {player.x, player.x - 1, player.x + 1}};
}

void apply_buff(int8_t kind) {
  switch (kind) {
    case kBuffFire:
      player.buff_on[kRapidFireSlot] = 1;
      player.buff_end[kRapidFireSlot] = clock_after(game_clock(), kRapidFireMs);
      break;
    case kBuffLife: ++player.life; break;
    case kBuffShots: ++bullet.max_num; break;
    default: break;
  }
}

void collect_buffs(const ShipCells& ship) {
  for (int k = 0; k < 3; ++k) hit_buff(ship.row[k], ship.col[k], 1);
}

void take_damage(const ShipCells& ship) {
  for (int k = 0; k < 3; ++k) {
    if (hit(ship.row[k], ship.col[k], 0)) {
      --player.life;
      if (player.life == 0) state = 1;
      return;
    }
  }
}

// A bullet on an enemy destroys it and scores; else a bullet on a pick-up destroys that.
void bullet_impacts() {
  int i = 0;
  while (i < bullet.num) {
    if (hit(bullet.y[i], bullet.x[i], 1) || hit_buff(bullet.y[i], bullet.x[i], 0)) {
      remove_entry(bullet, i);
    } else {
      ++i;
    }
  }
}

void step_bullets() {
  if (!clock_past(game_clock(), move_time)) return;
  move_time = clock_after(game_clock(), bullet.speed);
  int i = 0;
  while (i < bullet.num) {
    --bullet.y[i];
    if (bullet.y[i] > 0) {
      ++i;
    } else {
      remove_entry(bullet, i);
    }
  }
}

// Moves every entry of a falling list (enemies or pick-ups) one row down when its deadline has
// passed, and re-arms the deadline. An entry that steps below kLowestRow is removed through
// remove_at (hit or hit_buff, with no effect); the slot it leaves is examined again.
template <typename List>
void step_falling(List& list, int32_t& deadline, bool (*remove_at)(int row, int col, uint8_t)) {
  if (!clock_past(game_clock(), deadline)) return;
  deadline = clock_after(game_clock(), list.speed);
  int i = 0;
  while (i < list.num) {
    ++list.y[i];
    if (list.y[i] <= kLowestRow) {
      ++i;
    } else {
      remove_at(list.y[i], list.x[i], 0);
    }
  }
}

// The lookup hit_buff makes, without the removal.
bool buff_at(int row, int col) {
  for (int i = 0; i < buffer.num; ++i) {
    if (buffer.y[i] == row && buffer.x[i] == col) return true;
  }
  return false;
}

}  // namespace

bool contacts_pending() {
  const ShipCells ship = ship_cells();
  for (int k = 0; k < 3; ++k) {
    if (jc_e(ship.row[k], ship.col[k]) || buff_at(ship.row[k], ship.col[k])) return true;
  }
  for (int i = 0; i < bullet.num; ++i) {
    if (jc_e(bullet.y[i], bullet.x[i]) || buff_at(bullet.y[i], bullet.x[i])) return true;
  }
  return false;
}

bool bullet_step_idle() { return bullet.num == 0; }
bool buff_step_idle() { return buffer.num == 0; }

void catch_up_idle_motion(int32_t now) {
  if (bullet_step_idle()) move_time = clock_idle_deadline(now, move_time, bullet.speed);
  if (buff_step_idle()) bu_move_time = clock_idle_deadline(now, bu_move_time, buffer.speed);
}

bool hit(int row, int col, uint8_t scoring) {
  for (int i = 0; i < enemy.num; ++i) {
    if (enemy.y[i] == row && enemy.x[i] == col) {
      remove_entry(enemy, i);
      if (scoring == 1) {
        ++fs;
        ++lv_fs;
      }
      return true;
    }
  }
  return false;
}

bool hit_buff(int row, int col, uint8_t apply) {
  for (int i = 0; i < buffer.num; ++i) {
    if (buffer.y[i] == row && buffer.x[i] == col) {
      if (apply == 1) apply_buff(buffer.kind[i]);
      remove_entry(buffer, i);
      return true;
    }
  }
  return false;
}

// Contacts are settled on the positions the previous frame, this frame's spawning and this
// frame's key left; nothing is tested after the steps. Game over does not cut the frame short.
void move_e_b() {
  const ShipCells ship = ship_cells();
  collect_buffs(ship);
  take_damage(ship);
  bullet_impacts();
  step_bullets();
  step_falling(enemy, e_move_time, hit);
  step_falling(buffer, bu_move_time, hit_buff);
}
