// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "platform/console/console.h"
#include "platform/model/glyph_width.h"
#include "platform/model/screen.h"
#include "platform/model/utf8.h"
#include "state/rule_numbers.h"

namespace {

// A line of the instruction screen: its text, with the rule numbers it names filled in.
struct InstructionLine {
  int row;
  uint8_t colour;
  const char* format;  // printf's, for up to three numbers
  int numbers[3];
};

constexpr InstructionLine kLines[] = {
    {0, kWhite, "Tovalin", {}},
    {1, kWhite, "游戏说明：", {}},
    {2, kWhite, "方向键控制玩家移动，空格射击", {}},
    {3, kWhite, "玩家初始生命为%d", {kStartingLives}},
    {4, kWhite, "初始可用子弹为%d", {kStartingBullets}},
    {5, kWhite, "初始敌人数量为%d", {kStartingEnemies}},
    {6,
     kWhite,
     "每隔%d秒，敌人移动速度-%dms，每击败%d个敌人，敌人数+1。可用拾取地图中的buff提高战斗力",
     {kSpeedUpIntervalMs / 1000, kEnemySpeedStep, kKillsPerExtraEnemy}},
    {7, kWhite, "BUFF说明：", {}},
    {8, kCyan, "F %d秒火力全开，子弹无限，%d连发", {kRapidFireMs / 1000, kRapidFireShots}},
    {9, kCyan, "S 可用子弹+1", {}},
    {10, kGreen, "L 生命+1", {}},
    {11, kRed, "注意 你发射的子弹可以摧毁buff", {}},
    {15, kWhite, "按任意键开始游戏", {}},
};

// The rows `text` takes from column 0 on a screen `cols` wide, as the screen model wraps it: a
// wide character that does not fit in the last column goes whole to the next row.
int rows_taken(const char* text, int cols) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = std::strlen(text);
  int rows = 1;
  int col = 0;
  for (size_t pos = 0; pos < length;) {
    const int width = glyph_width(decode_utf8(bytes, length, &pos));
    if (col + width > cols) ++rows, col = 0;
    col += width;
  }
  return rows;
}

}  // namespace

// The screen is not cleared first: the lines cover only their own cells until the key. On a
// screen narrower than the widest line (kWidestTextColumns) a line wraps whole onto the rows
// below it, and the lines after it move down as many rows.
// Only the first byte of a two-byte key is taken here; the first frame of play reads the second.
void game_info() {
  const int cols = console_screen().cols();
  int rows_added = 0;
  for (const InstructionLine& line : kLines) {
    char text[256];
    std::snprintf(text, sizeof text, line.format, line.numbers[0], line.numbers[1],
                  line.numbers[2]);
    y_x_colo_print(line.row + rows_added, 0, line.colour, text);
    rows_added += rows_taken(text, cols) - 1;
  }
  wait_key();
  clear_screen();
}
