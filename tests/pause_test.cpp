// SPDX-License-Identifier: MIT
// The pause: the key that pauses and resumes, the lines it shows, the game clock it stops, and
// the pauses that come by themselves when the player leaves (a lost focus, a suspension).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/keys/key_bytes.h"
#include "platform/keys/keys.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/millisecond_game.h"

namespace {

constexpr uint8_t kBrightCyan = 11;
constexpr uint8_t kBrightWhiteAttr = 15;

class PauseTest : public GameTest {
 protected:
  void SetUp() override {
    start();
    quiet_field();
    pass_at(600);
  }
  bool pause_lines_shown() {
    // Columns 0..21 of both rows hold one-byte glyphs: the grid, the wall, a blank.
    return fake::row(1).compare(22, 6, "暂停") == 0 && fake::attr(1, 22) == kBrightCyan &&
           fake::row(2).compare(22, 12, "按 p 继续") == 0 &&
           fake::attr(2, 22) == kBrightWhiteAttr && fake::attr(2, 24) == kBrightWhiteAttr;
  }
  bool pause_lines_blank() {
    return fake::row(1).substr(22, 6) == std::string(6, ' ') &&
           fake::row(2).substr(22, 11) == std::string(11, ' ');
  }
};

TEST_F(PauseTest, TheKeyTable) {
  struct KeyCase {
    const char* name;
    int8_t state;  // the state the keys are pressed in
    const char* keys;
    bool paused;       // afterwards
    int player_y;      // afterwards
    int8_t state_now;  // afterwards
  };
  const KeyCase cases[] = {
      {"p pauses", 0, "p", true, 15, 0},
      {"p again resumes", 0, "pp", false, 15, 0},
      {"P moves down and does not pause", 0, "P", false, 16, 0},
      {"p at the prompt is ignored", 1, "p", false, 15, 1},
      {"keys while paused change nothing", 0, "p\x1b[BP \x1b[A", true, 15, 0},
  };
  for (const KeyCase& c : cases) {
    SetUp();
    state = c.state;
    fake::queue_keys(c.keys);
    while (fake::keys_pending()) run_pass();
    for (int i = 0; i < 8; ++i) run_pass();  // the queued key bytes, one a pass, and more
    EXPECT_EQ(game_paused(), c.paused) << c.name;
    EXPECT_EQ(player.y, c.player_y) << c.name;
    EXPECT_EQ(state, c.state_now) << c.name;
    EXPECT_EQ(bullet.num, 0) << c.name;
  }
}

TEST_F(PauseTest, PStartsTheGameFromTheInstructionScreen) {
  start("p");
  EXPECT_FALSE(game_paused());
  pass_at(501);
  EXPECT_FALSE(game_paused());
  EXPECT_EQ(fake::glyph(15, 10), "*");
  EXPECT_EQ(fake::row(1).find("暂停"), std::string::npos);
}

TEST_F(PauseTest, TheLinesStandWhilePausedAndAreBlankedOnResume) {
  enemy.max_num = 5;
  e_move_time = 650;
  pass_at(601);
  std::vector<std::string> before_pause(23);
  for (int r = 0; r < 23; ++r) before_pause[r] = fake::row(r);
  fake::queue_keys("p");
  pass_at(700);
  EXPECT_TRUE(pause_lines_shown());
  for (int t = 701; t < 2000; t += 50) pass_at(t);  // the enemy step long due
  for (int r = 0; r < 23; ++r) {
    if (r == 1 || r == 2) continue;
    EXPECT_EQ(fake::row(r), before_pause[r]) << "row " << r;
  }
  fake::queue_keys("p");
  pass_at(2000);
  EXPECT_TRUE(pause_lines_blank());
  EXPECT_EQ(fake::row(1), before_pause[1]);
  EXPECT_EQ(fake::row(2), before_pause[2]);
  pass_at(2001);
  EXPECT_NE(fake::row(1), before_pause[1]) << "the enemy step was due and comes now";
}

// One pass per key byte while paused, each consumed and ignored; the game clock stands still
// while the wall clock runs on, by any amount: a millisecond, 5 s, 25 days (past the wrap).
TEST_F(PauseTest, KeysAreConsumedOnePerPassAndTheClockStandsStill) {
  player.buff_on[0] = 1;
  player.buff_end[0] = 5600;  // five seconds of rapid fire left
  pass_at(601);
  ASSERT_NE(fake::row(7).find("火力全开 4"), std::string::npos);
  for (uint32_t pause_ms : {1u, 5000u, 25u * 24 * 3600 * 1000}) {
    SCOPED_TRACE(pause_ms);
    const int32_t paused_at = game_clock();
    const int32_t paused_wall = fake::clock();
    fake::queue_keys("p");
    run_pass();
    ASSERT_TRUE(game_paused());
    const std::string keys = "\x1b[D \x1b[Ayn";
    const uint8_t bytes[] = {
        kKeyPrefixExtended, kKeyLeft, kKeySpace, kKeyPrefixExtended, kKeyUp, kKeyYes, kKeyNo};
    fake::queue_keys(keys);
    int32_t wall = paused_wall;
    for (uint8_t expected : bytes) {
      wall = clock_after(wall, static_cast<int32_t>(pause_ms / 8));
      pass_at(wall);
      EXPECT_EQ(ch, expected);
      EXPECT_EQ(game_clock(), paused_at);
    }
    EXPECT_EQ(player.x, 10);
    EXPECT_EQ(player.y, 15);
    EXPECT_EQ(bullet.num, 0);
    EXPECT_EQ(state, 0);
    EXPECT_NE(fake::row(7).find("火力全开 4"), std::string::npos);
    const int32_t back = clock_after(paused_wall, static_cast<int32_t>(pause_ms));
    fake::queue_keys("p");
    pass_at(back);
    EXPECT_FALSE(game_paused());
    EXPECT_EQ(game_clock(), paused_at);
    pass_at(clock_after(back, 1));
    EXPECT_EQ(game_clock(), clock_after(paused_at, 1));
    EXPECT_EQ(player.buff_on[0], 1);
  }
}

TEST_F(PauseTest, APausedGameSleepsUntilAKey) {
  // The field still fills by one enemy a pass, which alone would call for the next pass at once.
  enemy.max_num = 5;
  ASSERT_LT(enemy.num, enemy.max_num);
  fake::queue_keys("p");
  ASSERT_TRUE(run_paced_pass());
  ASSERT_TRUE(game_paused());
  EXPECT_EQ(console_wait_ms(), -1);
  EXPECT_EQ(ms_until_next_event(game_clock()), -1);
  fake::queue_keys("x");
  ASSERT_TRUE(run_paced_pass());
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(console_wait_ms(), -1) << "after a key read while paused";
}

// The player leaves in several ways; each pauses during play only, and each stops the clock at
// the moment they left, not when the game next looked.
TEST_F(PauseTest, LeavingPausesOnlyDuringPlay) {
  // A lost focus during play.
  player.buff_on[0] = 1;
  player.buff_end[0] = 9000;
  fake::queue_keys(kFocusOutReport);
  pass_at(1000);
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(ch, 0) << "a focus report is no key";
  EXPECT_TRUE(pause_lines_shown());
  EXPECT_EQ(game_clock(), 1000);
  // A focus regained does not resume; only the key does.
  fake::queue_keys(kFocusInReport);
  pass_at(2000);
  EXPECT_TRUE(game_paused());
  fake::queue_keys("p");
  pass_at(3000);
  EXPECT_FALSE(game_paused());
  EXPECT_EQ(game_clock(), 1000);

  // A suspension: the wait of a pass that had nothing to do begins at 4000 (the game clock
  // reads 2000); the game is stopped for 3 s in it.
  pass_at(4000);
  fake::on_empty_wait([] {
    fake::set_clock(7000);
    fake::resume_with_keys_typed_while_suspended(" ");
  });
  pass_at(4000);
  EXPECT_TRUE(game_paused());
  EXPECT_EQ(game_clock(), 2000);
  EXPECT_NE(fake::row(7).find("火力全开 7"), std::string::npos);
  EXPECT_EQ(ch, kKeySpace);
  EXPECT_EQ(bullet.num, 0) << "the key typed after the resume is consumed by the pause";
  fake::queue_keys("p");
  pass_at(7002);
  pass_at(7003);
  EXPECT_EQ(game_clock(), 2001);
  EXPECT_FALSE(game_paused());

  // At the prompt: ignored, and no later game starts paused.
  state = 1;
  fake::queue_keys(kFocusOutReport);
  pass_at(8000);
  EXPECT_FALSE(game_paused());
  fake::queue_keys("y");
  pass_at(8001);
  pass_at(8002);
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(game_paused());
}

TEST_F(PauseTest, LeavingTheInstructionScreenDoesNotPauseTheFirstFrame) {
  start(std::string(kFocusOutReport) + "x");
  pass_at(501);
  EXPECT_FALSE(game_paused());
  EXPECT_EQ(fake::glyph(15, 10), "*");
}

// A pause that comes on the very millisecond something falls due: a step with nothing to move
// (the bullet step, every 101 ms from 701: due at 903) or the rapid-fire countdown's next second
// (3 shown up to 902, 2 from 903). A loop passing every millisecond plays no frame in the pass
// that pauses nor in the one that resumes, and its first frame after the resume acts on both;
// the sleeping loop must show, pass by pass and through every millisecond it sleeps, the same:
// the countdown's new second at once after the resume, and the idle step's deadline re-armed
// from that frame (the shots after the pause show its phase on the field).
TEST_F(GameTest, APauseOnTheMillisecondSomethingFallsDuePlaysAsAPassEveryMillisecond) {
  constexpr int32_t kStart = 500;
  constexpr int32_t kPauseAt = 903;
  struct DueCase {
    const char* name;
    const char* leave;  // what pauses at kPauseAt: the key, or the terminal's focus report
    int32_t bullet_speed;
    int32_t rapid_fire_end;  // 0: none
  };
  const DueCase cases[] = {
      {"the idle bullet step is due", "p", 100, 0},
      {"the countdown shows its next second", "p", 150, kPauseAt + 2999},
      {"both, and rapid fire", "p", 100, kPauseAt + 2999},
      {"both, the focus lost", kFocusOutReport, 100, kPauseAt + 2999},
  };
  for (const DueCase& c : cases) {
    for (int32_t pause_ms : {1, 2, 5000}) {
      SCOPED_TRACE(testing::Message() << c.name << ", paused " << pause_ms << " ms");
      const int32_t back = kPauseAt + pause_ms;
      const millisecond_game::KeySchedule schedule = {
          {kPauseAt, c.leave}, {back, "p"}, {back + 37, " "}, {back + 420, " "}};
      auto begin = [&c, this] {
        start("x", kStart);
        quiet_field();
        e_move_time = 650;  // an enemy step every 301 ms, on an empty field: 651, 952, ...
        bullet.speed = c.bullet_speed;
        move_time = 700;
        if (c.rapid_fire_end != 0) player.buff_on[0] = 1, player.buff_end[0] = c.rapid_fire_end;
      };
      // The rule itself, in the first frame after the resume (game clock kPauseAt + 1): the
      // bullet step has acted in each frame past its deadline, re-armed from that frame's clock,
      // with a frame every millisecond of play but kPauseAt's; the countdown shows the seconds
      // left then.
      int32_t bullet_deadline = 700;
      for (int32_t t = kStart + 1; t <= kPauseAt + 1; ++t) {
        if (t != kPauseAt && t > bullet_deadline) bullet_deadline = t + c.bullet_speed;
      }
      auto first_frame_after_resume = [&c, back, bullet_deadline](int32_t t) {
        if (t != back + 1) return;
        EXPECT_EQ(game_clock(), kPauseAt + 1);
        EXPECT_EQ(move_time, bullet_deadline) << "the idle step's phase";
        if (c.rapid_fire_end != 0) {
          int32_t seconds = (c.rapid_fire_end - (kPauseAt + 1)) / 1000;
          EXPECT_NE(fake::row(7).find("火力全开 " + std::to_string(seconds)), std::string::npos);
        }
      };
      begin();
      const millisecond_game::Trace reference = millisecond_game::play_every_ms(
          schedule, 0, kStart, back + 1500, first_frame_after_resume);
      begin();
      millisecond_game::play_paced(schedule, 0, kStart, back + 1500, reference);
    }
  }
}

}  // namespace
