// SPDX-License-Identifier: MIT
// The console layer between the game and the terminal: frames, repaints, a terminal that is
// too small for a while.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/mini_terminal.h"

namespace {

constexpr char kBeginFrame[] = "\x1b[?2026h";
constexpr char kEndFrame[] = "\x1b[?2026l";

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class ConsoleTest : public GameTest {
 protected:
  void SetUp() override {
    start();
    quiet_field();
    pass_at(600);
  }
  // Everything of the game a terminal shows: the grid with the ship, the wall, the rule, the panel.
  static void expect_whole_game(const MiniTerminal& term) {
    EXPECT_EQ(term.row_text(15).substr(10, 1), "*");
    EXPECT_EQ(term.row_text(16).substr(9, 3), "* *");
    for (int r = 0; r < 20; ++r) EXPECT_EQ(term.glyph(r, 20), U'|') << r;
    EXPECT_EQ(term.row_text(20).substr(0, 21), std::string(21, '='));
    EXPECT_NE(term.row_text(19).find("得分："), std::string::npos);
  }
};

TEST_F(ConsoleTest, LargeUpdatesAreOneSynchronizedFrameSmallOnesAreSentAsTheyAre) {
  fake::take_written();
  fake::request_repaint(30, 100);
  pass_at(601);
  std::string repaint = fake::take_written();
  EXPECT_TRUE(starts_with(repaint, kBeginFrame)) << repaint.substr(0, 16);
  EXPECT_TRUE(ends_with(repaint, kEndFrame));

  fake::queue_keys("\x1b[D");
  pass_at(602);
  pass_at(602);
  console_flush();
  std::string move = fake::take_written();
  ASSERT_FALSE(move.empty());
  EXPECT_LT(move.size(), 64u);
  EXPECT_EQ(move.find("2026"), std::string::npos) << "no markers around a few cells";
}

TEST_F(ConsoleTest, ARepaintClearsAndRedrawsEverythingOnce) {
  fake::take_written();
  fake::request_repaint(30, 100);
  pass_at(601);
  std::string repaint = fake::take_written();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  MiniTerminal term(30, 100);
  term.feed(repaint);  // a terminal that showed anything at all before
  expect_whole_game(term);
  pass_at(602);
  EXPECT_EQ(fake::take_written(), "");
}

TEST_F(ConsoleTest, ATooSmallTerminalShowsANoticeThenTheWholeGameAgain) {
  fake::take_written();
  fake::request_repaint(20, 40);
  pass_at(601);
  std::string notice = fake::take_written();
  EXPECT_NE(notice.find("tovalin: 44x23 needed, 40x20 found"), std::string::npos);
  MiniTerminal small(20, 40);
  small.feed(notice);
  EXPECT_EQ(small.row_text(0).substr(0, 34), "tovalin: 44x23 needed, 40x20 found");
  EXPECT_EQ(small.row_text(1), std::string(40, ' '));

  // The game goes on underneath, sending nothing to the terminal.
  enemy.y[0] = 3, enemy.x[0] = 4, enemy.num = 1;
  e_move_time = 601;
  pass_at(700);
  EXPECT_EQ(enemy.y[0], 4);
  EXPECT_EQ(fake::take_written(), "");

  fake::request_repaint(21, 30);  // still too small: the notice names the new size
  pass_at(701);
  MiniTerminal narrow(21, 30);
  narrow.feed(fake::take_written());
  EXPECT_EQ(narrow.row_text(0), "44x23 needed, 30x21 found     ");

  fake::request_repaint(30, 100);
  pass_at(702);
  MiniTerminal term(30, 100);
  term.feed(fake::take_written());
  expect_whole_game(term);
  EXPECT_EQ(term.row_text(4).substr(4, 1), "#");
}

// The instruction screen waits for a key as play does: a resume repaints it, a terminal made
// too small shows the notice, and one large enough again shows the screen whole.
TEST(InstructionScreen, ItsKeyWaitRepaintsAfterAResumeAndShowsTheNoticeWhenTooSmall) {
  fake::reset();
  fake::set_clock(500);
  std::string seen;
  fake::on_empty_wait([&seen] {
    seen = fake::take_written();
    fake::resume_with_keys_typed_while_suspended("");
  });
  std::vector<std::string> screens;
  fake::on_empty_wait([&] {
    screens.push_back(fake::take_written());
    fake::request_repaint(20, 40);
  });
  fake::on_empty_wait([&] {
    screens.push_back(fake::take_written());
    fake::request_repaint(30, 100);
  });
  fake::on_empty_wait([&] {
    screens.push_back(fake::take_written());
    fake::queue_keys("x");
  });
  start_up(1);
  EXPECT_NE(seen.find("按任意键开始游戏"), std::string::npos) << "the first screen";
  ASSERT_EQ(screens.size(), 3u);
  const char* after[] = {"after the resume", "too small", "large enough again"};
  for (int i : {0, 2}) {
    EXPECT_NE(screens[i].find("\x1b[2J"), std::string::npos) << after[i];
    EXPECT_NE(screens[i].find("按任意键开始游戏"), std::string::npos) << after[i];
  }
  EXPECT_NE(screens[1].find("44x23 needed, 40x20 found"), std::string::npos) << screens[1];
  EXPECT_EQ(screens[1].find("按任意键"), std::string::npos) << "the notice only";
}

// A sequence half-read when the game was suspended is not finished by the keys typed after
// the resume: its end and the rest are stale (the terminal layer drops those typed while it
// was suspended). A suspension is acted on only when no decoded key waits.
TEST_F(ConsoleTest, AHalfReadSequenceFromBeforeASuspensionIsDropped) {
  int8_t x = player.x;
  fake::queue_keys("\x1b[");
  pass_at(601);
  fake::resume_with_keys_typed_while_suspended("C");
  for (int i = 0; i < 4; ++i) pass_at(602 + i);
  EXPECT_EQ(player.x, x) << "the sequence was finished by a key typed after the resume";
}

}  // namespace
