// SPDX-License-Identifier: MIT
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int kRapidFireRow = 7;

struct CellLook {
  const char* glyph;
  uint8_t colour;
};

// Indexed by cell code.
constexpr CellLook kCellLooks[] = {
    {" ", kWhite},  // empty
    {"#", kRed},    // enemy
    {"*", kGreen},  // ship
    {"|", kCyan},   // bullet
    {"F", kCyan},   // rapid fire
    {"L", kGreen},  // extra life
    {"S", kCyan},   // bullet limit
};

// Columns each panel row's value took when last printed, so that a narrower value blanks the
// leftover characters of a wider one.
int value_width[kRows];

// What the screen shows since reset_panel, so that a frame prints only what differs from it:
// the cell code of each grid cell and the value of each panel row (kNotShown: nothing yet).
// Printing the same text again would leave the screen as it is.
constexpr int8_t kCodeNotShown = -1;
constexpr int kNotShown = INT_MIN;
constexpr int kRapidFireOff = -1;  // the rapid-fire row blanked
int8_t shown_code[kRows][kCols];
int shown_value[kRows];

// Prints a number at the cursor in bright white, then blanks whatever a wider earlier value on
// this row left to its right.
void print_value(int row, const char* format, int value) {
  char text[16];
  int width = std::snprintf(text, sizeof text, format, value);
  console_printf("%s", text);
  if (value_width[row] > width) console_printf("%*s", value_width[row] - width, "");
  value_width[row] = width;
}

void print_row(int row, const char* label, int value) {
  if (shown_value[row] == value) return;
  shown_value[row] = value;
  y_x_colo_print(row, kPanelCol, kWhite, label);
  print_value(row, "%3d", value);
}

}  // namespace

void reset_panel() {
  std::memset(value_width, 0, sizeof value_width);
  std::memset(shown_code, kCodeNotShown, sizeof shown_code);
  for (int& value : shown_value) value = kNotShown;
}

void buff_in_map() {
  std::memset(map, kEmpty, sizeof map);
  for (int i = 0; i < buffer.num; ++i) map[buffer.y[i]][buffer.x[i]] = buffer.kind[i];
  for (int i = 0; i < enemy.num; ++i) map[enemy.y[i]][enemy.x[i]] = kEnemy;
  for (int i = 0; i < bullet.num; ++i) map[bullet.y[i]][bullet.x[i]] = kBullet;
  map[player.y][player.x] = kShip;
  map[player.y + 1][player.x - 1] = kShip;
  map[player.y + 1][player.x + 1] = kShip;
}

void dis_map() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      int8_t code = map[r][c];
      if (code < 0 || code >= static_cast<int>(std::size(kCellLooks))) continue;
      if (shown_code[r][c] == code) continue;
      shown_code[r][c] = code;
      y_x_colo_print(r, c, kCellLooks[code].colour, kCellLooks[code].glyph);
    }
  }
}

void dis_keep_out() {
  for (int r = 0; r < kRows; ++r) y_x_colo_print(r, kCols, kWhite, "|");
  y_x_colo_print(kRows, 0, kWhite, "=====================");
}

void dis_data() {
  print_row(19, "得分：", fs);
  print_row(17, "生命：", player.life);
  print_row(15, "可用子弹：", bullet.max_num - bullet.num);
  print_row(13, "子弹速度：（ms/格）", bullet.speed);
  print_row(11, "敌人数量：", enemy.num);
  print_row(9, "敌人速度：（ms/格）", enemy.speed);
  int rapid_fire =
      player.buff_on[0] == 1 ? clock_gap(game_clock(), player.buff_end[0]) / 1000 : kRapidFireOff;
  if (shown_value[kRapidFireRow] == rapid_fire) return;
  shown_value[kRapidFireRow] = rapid_fire;
  if (rapid_fire != kRapidFireOff) {
    y_x_colo_print(kRapidFireRow, kPanelCol, kCyan, "火力全开 ");
    print_value(kRapidFireRow, "%d", rapid_fire);
  } else {
    y_x_colo_print(kRapidFireRow, kPanelCol, kCyan, "           ");
    value_width[kRapidFireRow] = 0;
  }
}
