// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/console/game_clock.h"
#include "rules/random.h"
#include "rules/rules.h"
#include "state/game_state.h"

namespace {

constexpr int kEnemyBandRows = 5;  // enemies appear in rows 0..4
constexpr int kBuffBandRows = 2;   // pick-ups appear in rows 0..1

// Whether some cell of the pick-up band holds no enemy; otherwise a spawn could never find one.
bool buff_band_has_free_cell() {
  for (int r = 0; r < kBuffBandRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (!jc_e(r, c)) return true;
    }
  }
  return false;
}

struct GridCell {
  int row;
  int col;
};

// Draws a cell in rows 0..band_rows-1, column first and then row, until no enemy holds it. The
// caller makes sure one is free.
GridCell draw_cell_free_of_enemies(int band_rows) {
  GridCell cell{};
  do {
    cell.col = next_random() % kCols;
    cell.row = next_random() % band_rows;
  } while (jc_e(cell.row, cell.col));
  return cell;
}

}  // namespace

bool jc_e(int row, int col) {
  for (int i = 0; i < enemy.num; ++i) {
    if (enemy.y[i] == row && enemy.x[i] == col) return true;
  }
  return false;
}

// The limit may grow past the table's 50 slots; 50 is then the effective limit.
bool enemy_refill_due() { return enemy.num < enemy.max_num && enemy.num < kUnitCapacity; }

void rand_e() {
  if (!enemy_refill_due()) return;
  const GridCell cell = draw_cell_free_of_enemies(kEnemyBandRows);
  enemy.y[enemy.num] = static_cast<int8_t>(cell.row);
  enemy.x[enemy.num] = static_cast<int8_t>(cell.col);
  ++enemy.num;
}

// With every cell of the band held by enemies the spawn of this deadline is skipped.
void rand_buff() {
  if (!clock_past(game_clock(), rand_buff_time)) return;
  rand_buff_time = clock_after(game_clock(), buffer.interval);
  if (buffer.num >= kBuffCapacity || !buff_band_has_free_cell()) return;
  int roll = next_random() % 3 + 1;
  const GridCell cell = draw_cell_free_of_enemies(kBuffBandRows);
  buffer.y[buffer.num] = static_cast<int8_t>(cell.row);
  buffer.x[buffer.num] = static_cast<int8_t>(cell.col);
  buffer.kind[buffer.num] = static_cast<int8_t>(kBuffFire + roll - 1);
  ++buffer.num;
}
