// SPDX-License-Identifier: MIT
#include "display/display.h"

#include <gtest/gtest.h>

#include "display/layout.h"
#include "platform/console/console.h"
#include "platform/model/screen.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/mini_terminal.h"

namespace {

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_panel();
    set_starting_limits();
  }
  // The panel row's text from column 22, trailing blanks cut.
  static std::string panel(int row) {
    std::string text = fake::row(row).substr(22);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(DisplayTest, ComposeOrderShipOverBulletOverEnemyOverPickUp) {
  struct Case {
    const char* name;
    bool buff, enemy_there, bullet_there, ship;
    int expected;
  };
  const Case cases[] = {
      {"pick-up alone", true, false, false, false, kBuffLife},
      {"enemy hides pick-up", true, true, false, false, kEnemy},
      {"bullet hides enemy", false, true, true, false, kBullet},
      {"ship hides bullet", false, false, true, true, kShip},
      {"all four", true, true, true, true, kShip},
      {"nothing", false, false, false, false, kEmpty},
  };
  for (const Case& c : cases) {
    reset_game_state();
    player.y = 15, player.x = 10;
    int row = c.ship ? 15 : 3, col = 10;
    if (c.buff)
      buffer = {1, {static_cast<int8_t>(row)}, {static_cast<int8_t>(col)}, {kBuffLife}, 500, 5000};
    if (c.enemy_there)
      enemy.num = 1, enemy.y[0] = static_cast<int8_t>(row), enemy.x[0] = static_cast<int8_t>(col);
    if (c.bullet_there)
      bullet.num = 1, bullet.y[0] = static_cast<int8_t>(row),
      bullet.x[0] = static_cast<int8_t>(col);
    buff_in_map();
    EXPECT_EQ(map[row][col], c.expected) << c.name;
    EXPECT_EQ(map[16][9], kShip) << c.name;
    EXPECT_EQ(map[16][11], kShip) << c.name;
  }
}

TEST_F(DisplayTest, TwoPickUpsOnOneCellShowTheHigherSlot) {
  buffer = {2, {4, 4}, {7, 7}, {kBuffFire, kBuffShots}, 500, 5000};
  buff_in_map();
  EXPECT_EQ(map[4][7], kBuffShots);
}

TEST_F(DisplayTest, EveryCellCodeHasItsGlyphAndColour) {
  struct Case {
    int8_t code;
    const char* glyph;
    uint8_t attr;
  };
  const Case cases[] = {{kEmpty, " ", 15},    {kEnemy, "#", 12},    {kShip, "*", 10},
                        {kBullet, "|", 11},   {kBuffFire, "F", 11}, {kBuffLife, "L", 10},
                        {kBuffShots, "S", 11}};
  for (int i = 0; i < 7; ++i) map[0][i] = cases[i].code;
  dis_map();
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(fake::glyph(0, i), cases[i].glyph) << "code " << int{cases[i].code};
    EXPECT_EQ(fake::attr(0, i), cases[i].attr) << "code " << int{cases[i].code};
  }
}

TEST_F(DisplayTest, WallAndBottomRule) {
  dis_keep_out();
  for (int r = 0; r < 20; ++r) EXPECT_EQ(fake::glyph(r, 20), "|") << r;
  EXPECT_EQ(fake::row(20).substr(0, 22), std::string(21, '=') + " ");
  EXPECT_EQ(fake::attr(20, 0), 15);
}

TEST_F(DisplayTest, PanelRowsLabelsAndFormats) {
  fs = 7, player.life = 5, enemy.num = 10, enemy.max_num = 12, enemy.speed = 300;
  bullet.max_num = 2, bullet.num = 5, bullet.speed = 100;
  dis_data();
  EXPECT_EQ(panel(19), "得分：  7");
  EXPECT_EQ(panel(17), "生命：  5");
  EXPECT_EQ(panel(15), "可用子弹： -3");
  EXPECT_EQ(panel(13), "子弹速度：（ms/格）100");
  EXPECT_EQ(panel(11), "敌人数量： 10");
  EXPECT_EQ(panel(9), "敌人速度：（ms/格）300");
  EXPECT_EQ(panel(7), "");
  EXPECT_EQ(fake::attr(19, 22), 15);  // labels in bright white, values too
  // The widest row ends at column 43.
  EXPECT_EQ(fake::glyph(13, 43), "0");
  EXPECT_EQ(fake::glyph(13, 44), " ");
}

TEST_F(DisplayTest, NarrowerValueLeavesNoStrayDigits) {
  fs = 1234;
  dis_data();
  EXPECT_EQ(panel(19), "得分：1234");
  fs = 0;
  dis_data();
  EXPECT_EQ(panel(19), "得分：  0");
}

// Panel text on any screen row, below the grid too: narrower text blanks what wider text left,
// a blank takes all a row showed, and a block of rows is blanked as wide as its widest.
TEST_F(DisplayTest, PanelTextBlanksWhatWiderTextLeft) {
  const int rows[] = {kPromptRow, kBestRow, kRows + 1};
  for (int row : rows) {
    print_panel_row(row, kRed, "One More? Y/N");
    print_panel_row(row, kCyan, "暂停");
    EXPECT_EQ(panel(row), "暂停") << row;
    print_panel_row(row, kWhite, "最高分：", "12345");
    print_panel_row(row, kWhite, "最高分：", "7");
    EXPECT_EQ(panel(row), "最高分：7") << row;
    blank_panel_row(row, kWhite);
    EXPECT_EQ(panel(row), "") << row;
  }
  print_panel_row(kBestRow, kWhite, "最高分：", "99");
  print_panel_row(kNewBestRow, kGreen, "新纪录");
  print_panel_row(kNewBestRow + 1, kWhite, "x");  // outside the block: kept
  blank_panel_rows(kBestRow, kNewBestRow, kWhite);
  EXPECT_EQ(panel(kBestRow), "");
  EXPECT_EQ(panel(kNewBestRow), "");
  EXPECT_EQ(panel(kNewBestRow + 1), "x");
}

TEST_F(DisplayTest, RapidFireCountdownShowsWholeSecondsLeft) {
  player.buff_on[0] = 1;
  player.buff_end[0] = 10000;
  fake::set_clock(0);
  dis_data();
  EXPECT_EQ(panel(7), "火力全开 10");
  EXPECT_EQ(fake::attr(7, 22), 11);
  fake::set_clock(500);  // 9.5 s left
  dis_data();
  EXPECT_EQ(panel(7), "火力全开 9");
  fake::set_clock(9999);
  dis_data();
  EXPECT_EQ(panel(7), "火力全开 0");
}

class DisplayFrameTest : public GameTest {};

TEST_F(DisplayFrameTest, CountdownRowIsBlankedInTheFrameTheEffectEnds) {
  start();
  quiet_field();
  player.buff_on[0] = 1;
  player.buff_end[0] = 9000;
  pass_at(8999);
  EXPECT_NE(fake::row(7).find("火力全开 0"), std::string::npos);
  pass_at(9000);  // equal to the end: still on
  EXPECT_EQ(player.buff_on[0], 1);
  pass_at(9001);
  EXPECT_EQ(player.buff_on[0], 0);
  EXPECT_EQ(fake::row(7).substr(22), std::string(100 - 22, ' '));
}

TEST(InstructionScreen, RowsTextsAndColoursThenACleanScreen) {
  fake::reset(30, 100);
  fake::queue_keys("x");
  game_info();
  MiniTerminal term(30, 100);
  term.feed(fake::take_written());  // what was on screen while it waited for the key
  struct Line {
    int row;
    const char* text;
    int fg;
  };
  const Line lines[] = {
      {0, "Tovalin", 97},
      {1, "游戏说明：", 97},
      {2, "方向键控制玩家移动，空格射击", 97},
      {3, "玩家初始生命为5", 97},
      {4, "初始可用子弹为2", 97},
      {5, "初始敌人数量为5", 97},
      {6, "每隔20秒，敌人移动速度-20ms，每击败20个敌人，敌人数+1。可用拾取地图中的buff提高战斗力",
       97},
      {7, "BUFF说明：", 97},
      {8, "F 10秒火力全开，子弹无限，3连发", 96},
      {9, "S 可用子弹+1", 96},
      {10, "L 生命+1", 92},
      {11, "注意 你发射的子弹可以摧毁buff", 91},
      {15, "按任意键开始游戏", 97},
  };
  for (const Line& line : lines) {
    std::string text = term.row_text(line.row);
    EXPECT_EQ(text.substr(0, std::string(line.text).size()), line.text) << "row " << line.row;
    EXPECT_EQ(term.fg(line.row, 0), line.fg) << "row " << line.row;
  }
  // The widest line ends exactly at the width the layout gives it.
  EXPECT_EQ(term.glyph(6, kWidestTextColumns - 2), U'力');
  EXPECT_EQ(term.glyph(6, kWidestTextColumns), U' ');
  // The game's own screen holds nothing of what the terminal showed before: rows the screen does
  // not print are black blanks.
  EXPECT_EQ(term.row_text(12), std::string(100, ' '));
  for (int c = 0; c < 100; ++c) ASSERT_EQ(term.bg(12, c), 40) << c;
  EXPECT_EQ(term.bg(3, 40), 40);

  console_flush();
  term.feed(fake::take_written());
  for (int r = 0; r < 30; ++r) EXPECT_EQ(term.row_text(r), std::string(100, ' ')) << r;
}

// On 80 columns the rule line takes two rows, its end readable on the second, and the lines
// after it stand one row lower than on a terminal as wide as the widest line.
TEST(InstructionScreen, LongRuleWrapsWholeOnEightyColumns) {
  fake::reset(24, 80);
  fake::queue_keys("x");
  game_info();
  MiniTerminal term(24, 80);
  term.feed(fake::take_written());
  EXPECT_EQ(term.glyph(6, 79), U' ');  // "战" does not fit in the last column
  EXPECT_EQ(term.glyph(6, 77), U'高');
  const std::string rest = "战斗力";
  EXPECT_EQ(term.row_text(7).substr(0, rest.size() + 1), rest + " ");
  const std::string buff = "BUFF说明：";
  EXPECT_EQ(term.row_text(8).substr(0, buff.size()), buff);
  const std::string press = "按任意键开始游戏";
  EXPECT_EQ(term.row_text(16).substr(0, press.size()), press);
}

}  // namespace
