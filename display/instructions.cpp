// SPDX-License-Identifier: MIT
#include "display/display.h"
#include "platform/console/console.h"

namespace {

struct InstructionLine {
  int row;
  uint8_t colour;
  const char* text;
  int number;  // printed right after the text when not negative
};

constexpr InstructionLine kLines[] = {
    {0, kWhite, "Tovalin", -1},
    {1, kWhite, "游戏说明：", -1},
    {2, kWhite, "方向键控制玩家移动，空格射击", -1},
    {3, kWhite, "玩家初始生命为", 5},
    {4, kWhite, "初始可用子弹为", 2},
    {5, kWhite, "初始敌人数量为", 5},
    {6, kWhite,
     "每隔20秒，敌人移动速度-20ms，每击败20个敌人，敌人数+1。可用拾取地图中的buff提高战斗力", -1},
    {7, kWhite, "BUFF说明：", -1},
    {8, kCyan, "F 10秒火力全开，子弹无限，3连发", -1},
    {9, kCyan, "S 可用子弹+1", -1},
    {10, kGreen, "L 生命+1", -1},
    {11, kRed, "注意 你发射的子弹可以摧毁buff", -1},
    {15, kWhite, "按任意键开始游戏", -1},
};

}  // namespace

// The screen is not cleared first: the lines cover only their own cells until the key.
// Only the first byte of a two-byte key is taken here; the first frame of play reads the second.
void game_info() {
  for (const InstructionLine& line : kLines) {
    y_x_colo_print(line.row, 0, line.colour, line.text);
    if (line.number >= 0) console_printf("%d", line.number);
  }
  wait_key();
  clear_screen();
}
