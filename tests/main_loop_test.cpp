// SPDX-License-Identifier: MIT
#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/scores.h"
#include "platform/console/console.h"
#include "platform/keys/key_bytes.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/temp_folder.h"

namespace {

// The attribute that the prompt and the EXIT line are expected to carry.
constexpr uint8_t kPromptRed = 12;

// Sets state to 1 on a quiet field, so every test starts at the game-over prompt without playing a
// game.
class GameOverTest : public GameTest {
 protected:
  void SetUp() override {
    start();
    quiet_field();
    state = 1;
  }
  bool prompt_shown() {
    // The attribute is checked on the first character of "GAME OVER" and the last of "One More?
    // Y/N", at column 22 + 12 = 34.
    return fake::row(1).substr(22, 10) == "GAME OVER " &&
           fake::row(2).substr(22, 13) == "One More? Y/N" && fake::attr(1, 22) == kPromptRed &&
           fake::attr(2, 34) == kPromptRed;
  }
};

TEST_F(GameOverTest, PromptIsPrintedOnEveryPass) {
  EXPECT_TRUE(run_pass());
  EXPECT_TRUE(prompt_shown());
  // Drawing over the prompt shows it is printed again on each pass, not only once.
  y_x_colo_print(1, 22, kWhite, "xxxxxxxxxxxxxxx");  // something drawn over it
  EXPECT_TRUE(run_pass());
  EXPECT_TRUE(prompt_shown());
}

TEST_F(GameOverTest, OtherKeysAreConsumedOnePerPassAndIgnored) {
  // Upper-case Y and N are not answers: each pass consumes one byte into ch and stays at the
  // prompt, and once the queue is empty ch reads 0.
  fake::queue_keys("YN q");
  for (char key : std::string("YN q")) {
    EXPECT_TRUE(run_pass());
    EXPECT_EQ(ch, static_cast<uint8_t>(key));
    EXPECT_EQ(state, 1);
  }
  EXPECT_TRUE(run_pass());
  EXPECT_EQ(ch, 0);
}

TEST_F(GameOverTest, LowerCaseYBlanksThePromptAndRestarts) {
  run_pass();
  // Values changed away from the restart values, so the checks below show that "y" restored them.
  fs = 12, lv_fs = 3, player.life = 0, player.x = 2, enemy.num = 4, enemy.speed = 60;
  bullet.max_num = 6;
  fake::queue_keys("y");
  EXPECT_TRUE(run_pass());
  EXPECT_EQ(state, 0);
  EXPECT_EQ(fs, 0);
  EXPECT_EQ(player.life, 5);
  EXPECT_EQ(player.x, 10);
  EXPECT_EQ(enemy.num, 0);
  EXPECT_EQ(enemy.speed, 300);
  EXPECT_EQ(bullet.max_num, 2);
  // All 13 columns the prompt took on both rows are blanked.
  EXPECT_EQ(fake::row(1).substr(22, 13), std::string(13, ' '));
  EXPECT_EQ(fake::row(2).substr(22, 13), std::string(13, ' '));
  // The wall and the rule drawn at start are still there; the next frame redraws the grid.
  EXPECT_EQ(fake::glyph(1, 20), "|");
  EXPECT_EQ(fake::row(20).substr(0, 21), std::string(21, '='));
  run_pass();
  // After the next pass the ship is drawn at its restart position, row 15, column 10.
  EXPECT_EQ(fake::glyph(15, 10), "*");
}

TEST_F(GameOverTest, LowerCaseNPrintsExitAndEndsWithTheScore) {
  for (int score : {0, 37, 300}) {
    state = 1;
    fs = score;
    fake::queue_keys("n");
    // A false return ends the loop; the score is left as it was.
    EXPECT_FALSE(run_pass());
    EXPECT_EQ(fs, score);
    EXPECT_EQ(fake::row(22).substr(0, 4), "EXIT");
    EXPECT_EQ(fake::attr(22, 0), kPromptRed);
  }
}

// The line left on the user's screen after "n": the score, and the best of the table with the
// record mark when this game set it; without a table the score alone.
TEST_F(GameOverTest, TheExitSummaryTellsTheScoreAndTheBest) {
  struct Case {
    bool table;
    int score;
    const char* summary;
  };
  // The table's best is 40, so a score of 40 ties without setting a record and 137 sets one.
  const Case cases[] = {
      {false, 0, "EXIT  得分：0"},
      {false, 300, "EXIT  得分：300"},
      {true, 12, "EXIT  得分：12  最高分：40"},
      {true, 40, "EXIT  得分：40  最高分：40"},  // a tie sets no record
      {true, 137, "EXIT  得分：137  最高分：137  新纪录"},
  };
  auto dir = fresh_test_folder("tovalin-summary");
  for (const Case& c : cases) {
    // The file is rewritten for each case, so a record set by an earlier case does not raise the
    // best.
    std::ofstream(dir / "scores") << "# tovalin scores 1\n40\t2026-01-01T10:00:00Z\n";
    // Without scores_start there is no table, and the summary carries the score alone.
    if (c.table) scores_start((dir / "scores").string().c_str());
    start();
    quiet_field();
    fs = c.score;
    state = 1;
    fake::queue_keys("n");
    EXPECT_FALSE(run_pass());
    char text[128];
    int n = exit_summary(text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), c.summary);
    // Cut to fit, never past the buffer.
    char small[8];
    // An 8-byte buffer holds 7 bytes and the terminator, and the count returned is of the bytes
    // written.
    EXPECT_EQ(exit_summary(small, sizeof small), 7);
    EXPECT_EQ(std::string(small).size(), 7u);
    scores_stop();
  }
  std::filesystem::remove_all(dir);
}

TEST(ExitStatus, IsTheScoreCappedAtTheLargestStatus) {
  // Each row is score, largest status, expected: a negative score gives 0 and a score above the
  // cap gives the cap.
  const int cases[][3] = {{0, 255, 0},        {37, 255, 37}, {255, 255, 255},    {256, 255, 255},
                          {100000, 255, 255}, {-1, 255, 0},  {300, 1 << 30, 300}};
  for (const auto& c : cases) EXPECT_EQ(exit_status_for_score(c[0], c[1]), c[2]) << c[0];
}

TEST_F(GameTest, OneKeyBytePerPassAndAnArrowTakesTwoPasses) {
  start();
  quiet_field();
  // The arrow reaches the game as two bytes, the prefix and then kKeyLeft, one per pass, so the
  // ship moves from x 10 to 9 only on the second pass.
  fake::queue_keys("\x1b[D");
  run_pass();
  EXPECT_EQ(ch, kKeyPrefixExtended);
  EXPECT_EQ(player.x, 10);
  run_pass();
  EXPECT_EQ(ch, kKeyLeft);
  EXPECT_EQ(player.x, 9);
  run_pass();
  EXPECT_EQ(ch, 0);
}

TEST_F(GameTest, ArrowAsTheStartingKeyMovesTheShipInTheFirstFrame) {
  start("\x1b[C");
  quiet_field();
  // The first pass already reads the arrow's code byte, so the ship starts at x 11 instead of 10.
  run_pass();
  EXPECT_EQ(ch, kKeyRight);
  EXPECT_EQ(player.x, 11);
  EXPECT_EQ(fake::glyph(15, 11), "*");
}

TEST_F(GameTest, LastLifeFrameIsDrawnWithZeroLivesThenThePromptThenExit) {
  start();
  quiet_field();
  for (int life = 5; life > 0; --life) {
    EXPECT_EQ(state, 0);
    // An enemy placed on the ship's position costs one life on the pass; after five such passes
    // the game is over.
    enemy.y[0] = player.y, enemy.x[0] = player.x, enemy.num = 1;  // rammed at the nose
    run_pass();
  }
  EXPECT_EQ(state, 1);
  // The final frame is still drawn, showing 0 lives at column 22 of row 17, before the prompt
  // appears on the next pass.
  EXPECT_EQ(fake::row(17).find("生命：  0"), 22u);
  EXPECT_EQ(fake::row(1).find("GAME OVER"), std::string::npos);  // from the next pass on
  fake::queue_keys("n");
  EXPECT_FALSE(run_pass());
  EXPECT_EQ(fake::row(1).find("GAME OVER"), 22u);
  EXPECT_EQ(fake::row(22).find("EXIT"), 0u);
}

}  // namespace
