// SPDX-License-Identifier: MIT
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>

#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/model/glyph_width.h"
#include "platform/model/utf8.h"
#include "state/game_state.h"

namespace {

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

// Columns from kPanelCol each screen row's panel text took when last printed, and the columns
// written there since the row was last blank (text and the blanks after it).
int panel_width[kScreenRows];
int panel_span[kScreenRows];

// What the screen shows since reset_panel, so that a frame prints only what differs from it:
// the cell code of each grid cell and the value of each panel row (kNotShown: nothing yet).
// Printing the same text again would leave the screen as it is.
constexpr int8_t kCodeNotShown = -1;
constexpr int kNotShown = INT_MIN;
constexpr int kRapidFireOff = -1;  // the rapid-fire row blanked: rapid_fire_countdown's none
// The widest the rapid-fire row is: "火力全开 " and a countdown of up to two digits. Its blank
// covers that much even on a new screen, where nothing was printed there yet.
constexpr int kRapidFireColumns = 11;
int8_t shown_code[kRows][kCols];
int shown_value[kScreenRows];

int text_columns(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = std::strlen(text);
  int columns = 0;
  for (size_t pos = 0; pos < length;) columns += glyph_width(decode_utf8(bytes, length, &pos));
  return columns;
}

// Blanks to print from, as wide as the widest text.
struct BlankText {
  char text[kWidestTextColumns + 1];
};
constexpr BlankText make_blank_text() {
  BlankText blank{};
  for (int i = 0; i < kWidestTextColumns; ++i) blank.text[i] = ' ';
  return blank;
}
constexpr BlankText kBlankText = make_blank_text();

// `columns` blanks (at most kWidestTextColumns).
const char* blanks(int columns) {
  if (columns > kWidestTextColumns) columns = kWidestTextColumns;
  return kBlankText.text + (kWidestTextColumns - (columns < 0 ? 0 : columns));
}

// A panel row's value in decimal, right-aligned in at least `columns` columns as printf's "%*d"
// would, without printf: a frame prints a few of them.
void print_labelled(int row, uint8_t colour, const char* label, int value, int columns) {
  char text[16];
  char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  const int digits = static_cast<int>(end - text);
  if (digits < columns) {
    std::memmove(text + (columns - digits), text, static_cast<size_t>(digits) + 1);
    std::memset(text, ' ', static_cast<size_t>(columns - digits));
  }
  print_panel_row(row, colour, label, text);
}

void print_row(int row, const char* label, int value) {
  if (shown_value[row] == value) return;
  shown_value[row] = value;
  print_labelled(row, kWhite, label, value, 3);
}

}  // namespace

void print_panel_row(int row, uint8_t colour, const char* label, const char* value) {
  // The value, and the blanks over what a wider text left, in bright white, as the text at the
  // cursor after any coloured print.
  y_x_colo_print(row, kPanelCol, colour, label);
  colo_print(kWhite, value);
  const int width = text_columns(label) + text_columns(value);
  if (panel_width[row] > width) colo_print(kWhite, blanks(panel_width[row] - width));
  panel_width[row] = width;
  if (panel_span[row] < width) panel_span[row] = width;
}

void blank_panel_rows(int first, int last, uint8_t colour, int at_least) {
  int span = at_least;
  for (int row = first; row <= last; ++row) span = panel_span[row] > span ? panel_span[row] : span;
  if (span == 0) return;
  for (int row = first; row <= last; ++row) {
    y_x_colo_print(row, kPanelCol, colour, blanks(span));
    panel_width[row] = 0;
    panel_span[row] = 0;
  }
}

void blank_panel_row(int row, uint8_t colour, int at_least) {
  blank_panel_rows(row, row, colour, at_least);
}

void reset_panel() {
  std::memset(panel_width, 0, sizeof panel_width);
  std::memset(panel_span, 0, sizeof panel_span);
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
  static_assert(sizeof map[0] == sizeof shown_code[0], "a grid row and its shown codes match");
  for (int r = 0; r < kRows; ++r) {
    // Most rows are as shown: one comparison of the row spares its cells.
    if (std::memcmp(map[r], shown_code[r], sizeof map[r]) == 0) continue;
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
  print_row(kScoreRow, "得分：", fs);
  print_row(kLifeRow, "生命：", player.life);
  print_row(kBulletsLeftRow, "可用子弹：", bullet.max_num - bullet.num);
  print_row(kBulletSpeedRow, "子弹速度：（ms/格）", bullet.speed);
  print_row(kEnemyCountRow, "敌人数量：", enemy.num);
  print_row(kEnemySpeedRow, "敌人速度：（ms/格）", enemy.speed);
  const int rapid_fire = rapid_fire_countdown(game_clock());
  if (shown_value[kRapidFireRow] == rapid_fire) return;
  shown_value[kRapidFireRow] = rapid_fire;
  if (rapid_fire != kRapidFireOff) {
    print_labelled(kRapidFireRow, kCyan, "火力全开 ", rapid_fire, 0);
  } else {
    blank_panel_row(kRapidFireRow, kCyan, kRapidFireColumns);
  }
}
