// SPDX-License-Identifier: MIT
// The loop's waits: a pass that changed something is followed at once by another; after a pass
// that changed nothing the loop sleeps until the next moment anything can change.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/main_loop.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/keys/key_bytes.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/millisecond_game.h"

namespace {

using millisecond_game::Deadlines;
using millisecond_game::digest;
using millisecond_game::for_each_clock_time;
using millisecond_game::KeySchedule;
using millisecond_game::Trace;

// One bullet in flight, so that the bullet step has something to move.
void fly_bullet() {
  bullet.num = 1;
  bullet.y[0] = 10;
  bullet.x[0] = 4;
}

struct NextEventCase {
  const char* name;
  std::function<void()> setup;  // on a quiet field: every deadline far away, no effect active
  int32_t now;
  int32_t expected;
};

class NextEventTest : public GameTest {};

TEST_F(NextEventTest, IsOneMillisecondPastTheEarliestDeadline) {
  const NextEventCase cases[] = {
      {"bullet step", [] { fly_bullet(), move_time = 1000, e_move_time = 1200; }, 900, 101},
      {"no bullet: its step wakes nobody", [] { move_time = 1000, e_move_time = 1200; }, 900, 301},
      {"no pick-up: its step wakes nobody", [] { bu_move_time = 1000, e_move_time = 1200; }, 900,
       301},
      {"a pick-up falling", [] { buffer.num = 1, bu_move_time = 1000, e_move_time = 1200; }, 900,
       101},
      {"speeds at their floor: the speed-up wakes nobody",
       [] { enemy.speed = 20, bullet.speed = 10, lv_c_time = 1000, e_move_time = 1200; }, 900, 301},
      {"one speed at its floor", [] { enemy.speed = 20, lv_c_time = 1000, e_move_time = 1200; },
       900, 101},
      {"enemy step", [] { e_move_time = 1000, move_time = 1200; }, 900, 101},
      {"pick-up step", [] { buffer.num = 1, bu_move_time = 1000, e_move_time = 1001; }, 900, 101},
      {"pick-up spawn", [] { rand_buff_time = 5000, lv_c_time = 20000; }, 4000, 1001},
      {"speed-up", [] { lv_c_time = 20000, rand_buff_time = 20001; }, 19999, 2},
      {"a timed effect ends",
       [] { player.buff_on[3] = 1, player.buff_end[3] = 7000, e_move_time = 8000; }, 6000, 1001},
      {"an ended effect's old time is ignored", [] { player.buff_end[3] = 10, e_move_time = 8000; },
       6000, 2001},
      {"a deadline already past", [] { fly_bullet(), move_time = 500; }, 900, 0},
      {"the deadline is now", [] { fly_bullet(), move_time = 900; }, 900, 1},
      // Rapid fire ending at 10000 shows 6 at 4000, 5 from 4001, ..., 0 from 9001, gone at 10001.
      {"countdown, next number", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; }, 4000,
       1},
      {"countdown, a whole second", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; }, 4001,
       1000},
      {"countdown before a nearer step",
       [] { player.buff_on[0] = 1, player.buff_end[0] = 10000, e_move_time = 4200; }, 3900, 101},
      {"countdown at zero: the end of rapid fire",
       [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; }, 9500, 501},
      {"the prompt waits for a key", [] { state = 1, move_time = 1000; }, 900, -1},
  };
  for (const NextEventCase& c : cases) {
    start();
    quiet_field();
    c.setup();
    EXPECT_EQ(ms_until_next_event(c.now), c.expected) << c.name;
  }
}

// A started game on a quiet field, its first frame drawn, the enemy step the next deadline.
class PacedPassTest : public GameTest {
 protected:
  void SetUp() override {
    start();
    quiet_field();
    e_move_time = 900;
    paced_at(600);
  }
  void paced_at(int32_t ms) {
    fake::set_clock(ms);
    ASSERT_TRUE(run_paced_pass());
  }
};

TEST_F(PacedPassTest, APassSleepsUntilTheNextDeadlineUnlessTheNextPassCanChangeSomething) {
  EXPECT_EQ(console_wait_ms(), 301) << "the first frame, all drawn, needs no second pass";
  paced_at(601);
  EXPECT_EQ(console_wait_ms(), 300);

  struct FollowUpCase {
    const char* name;
    std::function<void()> setup;  // before the pass at 901, in which the enemy step is due
    int32_t wait;
  };
  const FollowUpCase cases[] = {
      {"nothing left to do", [] { enemy.num = 0; }, 301},
      {"the field below its limit fills one enemy a pass", [] { enemy.max_num = 2; }, 0},
      {"an enemy stepped onto a bullet",
       [] { enemy.num = 1, enemy.y[0] = 9, enemy.x[0] = 4, fly_bullet(); }, 0},
      {"an enemy stepped onto the nose",
       [] { enemy.num = 1, enemy.y[0] = player.y - 1, enemy.x[0] = player.x; }, 0},
      {"an enemy stepped past the ship", [] { enemy.num = 1, enemy.y[0] = 3, enemy.x[0] = 3; },
       301},
      {"a pick-up fell onto a wing",
       [] {
         buffer.num = 1, buffer.y[0] = player.y, buffer.x[0] = player.x - 1, buffer.kind[0] = 5;
         bu_move_time = 890;
       },
       0},
  };
  for (const FollowUpCase& c : cases) {
    SetUp();
    c.setup();
    paced_at(901);
    EXPECT_EQ(console_wait_ms(), c.wait) << c.name;
  }
}

TEST_F(PacedPassTest, NoWaitWhileAKeyIsReadyNoneNeededAfterTheLast) {
  fake::queue_keys("q ");
  paced_at(601);
  EXPECT_EQ(ch, 'q');
  EXPECT_EQ(console_wait_ms(), 0) << "the space is ready";
  paced_at(601);
  EXPECT_EQ(ch, kKeySpace);
  EXPECT_EQ(bullet.num, 1);
  EXPECT_EQ(console_wait_ms(), 300) << "the shot is drawn; the enemy step comes next";
}

TEST_F(PacedPassTest, TheSecondByteOfAnArrowActsInTheVeryNextPass) {
  fake::queue_keys("\x1b[D");
  paced_at(601);
  EXPECT_EQ(ch, kKeyPrefixExtended);
  EXPECT_EQ(console_wait_ms(), 0);
  paced_at(601);
  EXPECT_EQ(ch, kKeyLeft);
  EXPECT_EQ(player.x, 9);
}

TEST_F(PacedPassTest, ALoneEscapeWakesTheLoopWhenItResolves) {
  fake::queue_keys("\x1b");
  paced_at(601);
  EXPECT_EQ(ch, 0);  // it may still be the start of an arrow key
  EXPECT_EQ(console_wait_ms(), 40);
  paced_at(641);
  EXPECT_EQ(ch, kKeyEscape);
}

TEST_F(PacedPassTest, TheLastFrameIsFollowedAtOnceByThePromptThenOnlyAKeyWakesTheLoop) {
  player.life = 1;
  enemy.num = 1, enemy.y[0] = player.y, enemy.x[0] = player.x;
  paced_at(601);
  ASSERT_EQ(state, 1);
  EXPECT_EQ(console_wait_ms(), 0);
  paced_at(601);
  EXPECT_EQ(fake::row(1).find("GAME OVER"), 22u);
  EXPECT_EQ(console_wait_ms(), -1);
}

// Keys as a player might press them: moves, shots, a lone Escape, and "y" so that a game over
// starts a new game; one every 130 to 330 ms. Times are ms since the game's clock base.
KeySchedule key_schedule(int32_t from, int32_t to) {
  const char* keys[] = {"\x1b[D", " ",      "\x1b[C", " ", "\x1b[A", " ",      "y", "\x1b[B",
                        "\x1b",   "\x1b[D", "\x1b[D", " ", "\x1bOC", "\x1b[C", " "};
  KeySchedule schedule;
  int i = 0;
  for (int32_t t = from; t < to; t += 130 + (i * 37) % 200, ++i) {
    schedule.emplace_back(t, keys[i % (sizeof keys / sizeof *keys)]);
  }
  return schedule;
}

// A seeded game played from `base` + 500 ms to `base` + 40 s of clock, with keys on a schedule:
// the same game whatever clock reading it starts at.
class ScriptedGameTest : public GameTest {
 protected:
  static constexpr int32_t kStart = 500;
  static constexpr int32_t kEnd = 40000;
  // 30 s before the clock wraps to -2^31: the wrap falls in the middle of the game.
  static constexpr int32_t kBeforeWrap = clock_after(INT32_MAX, -30000 + 1);

  KeySchedule schedule = key_schedule(kStart + 7, kEnd);

  // Both runs open with ten seconds of rapid fire, so that its countdown is played too, and
  // with two lives, so that the prompt comes soon. The starting deadlines count from base.
  void begin(int32_t base) {
    start("x", clock_after(base, kStart));
    player.life = 2;
    player.buff_on[0] = 1;
    player.buff_end[0] = kStart + 10000;
    visit_pass_records([base](auto& field, auto kind) {
      if constexpr (std::is_same_v<decltype(kind), ClockTimeField>) {
        for_each_clock_time(field, [base](int32_t& time) { time = clock_after(base, time); });
      }
    });
  }

  // One pass every millisecond, never a wait; the digests after each, by ms since base.
  Trace play_every_ms(int32_t base, bool expect_game_over = true) {
    begin(base);
    Trace trace = millisecond_game::play_every_ms(schedule, base, kStart, kEnd);
    if (expect_game_over) {
      EXPECT_GE(trace.games_over, 1) << "the run should reach the prompt and restart";
    }
    return trace;
  }

  // The sleeping loop, checked against the reference; returns the number of passes.
  int play_paced(int32_t base, const Trace& reference) {
    begin(base);
    return millisecond_game::play_paced(schedule, base, kStart, kEnd, reference);
  }
};

TEST_F(ScriptedGameTest, WaitingPlaysExactlyTheGameOfAPassEveryMillisecond) {
  const Trace reference = play_every_ms(0);
  for (int32_t base : {0, kBeforeWrap}) {
    SCOPED_TRACE(base);
    int passes = play_paced(base, reference);
    // Most milliseconds hold nothing to do.
    EXPECT_LT(passes * 10, kEnd - kStart) << passes << " passes";
  }
}

// Long spells with no bullet in flight, each ended by a shot: the sleeping loop wakes for none
// of the bullet deadlines in between, and the shot's first step comes exactly when it comes with
// a pass every millisecond, also when the clock wraps during the spell.
TEST_F(ScriptedGameTest, AShotAfterALongSpellWithNoBulletStepsWhenTheMillisecondGameDoes) {
  schedule = {{7777, " "}, {19003, " "}, {31500, " "}};
  const Trace reference = play_every_ms(0, false);
  for (int32_t base : {0, kBeforeWrap}) {
    SCOPED_TRACE(base);
    play_paced(base, reference);
  }
}

TEST_F(ScriptedGameTest, TheClockWrappingMidGameChangesNothing) {
  const Trace from_zero = play_every_ms(0);
  const Trace across_wrap = play_every_ms(kBeforeWrap);
  for (int32_t t = kStart + 1; t <= kEnd; ++t) {
    ASSERT_EQ(across_wrap.all[t], from_zero.all[t]) << "at " << t << " ms after the start";
  }
}

// After a long spell in which a step has nothing to move, its deadline is where passes every
// millisecond leave it: a step every interval + 1 ms from the deadline on.
TEST_F(GameTest, AnIdleStepsDeadlineKeepsThePhaseOfTheMillisecondGame) {
  struct IdleCase {
    const char* name;
    int32_t* deadline;
    std::function<void()> setup;  // on a quiet field
    int32_t period;               // interval + 1
  };
  const IdleCase cases[] = {
      {"the bullet step, no bullet", &move_time, [] { bullet.speed = 40; }, 41},
      {"the pick-up step, no pick-up", &bu_move_time, [] {}, 501},
      {"the speed-up, both speeds at their floor", &lv_c_time,
       [] { enemy.speed = 20, bullet.speed = 10; }, 20001},
  };
  for (const IdleCase& c : cases) {
    for (int32_t base : {0, clock_after(INT32_MAX, -20000)}) {
      for (int32_t spell : {1, 2, 3, 41, 42, 1000, 60000}) {
        SCOPED_TRACE(testing::Message() << c.name << ", base " << base << ", " << spell << " ms");
        // Nothing else falls due during the spell.
        auto begin = [&c, base, spell, this] {
          start("x", clock_after(base, 500));
          quiet_field();
          move_time = bu_move_time = rand_buff_time = lv_c_time = clock_after(base, 1 << 29);
          e_move_time = clock_after(base, 500 + spell + 1000);
          c.setup();
          *c.deadline = clock_after(base, 700);
        };
        // The millisecond game.
        begin();
        for (int32_t t = 501; t <= 500 + spell; ++t) pass_at(clock_after(base, t));
        const int32_t every_ms = *c.deadline;
        // The sleeping loop: a pass, a wait, the next pass at the end of the spell.
        begin();
        fake::set_clock(clock_after(base, 501));
        ASSERT_TRUE(run_paced_pass());
        if (console_wait_ms() == 0) {
          ASSERT_TRUE(run_paced_pass());  // the first frame's follow-up
        }
        if (spell > 1) {
          EXPECT_GE(console_wait_ms(), spell - 1) << "woke for the idle step";
          fake::set_clock(clock_after(base, 500 + spell));
          ASSERT_TRUE(run_paced_pass());
        }
        EXPECT_EQ(*c.deadline, every_ms);
        // And the value itself: acts at 701, 701 + period, ... while the clock is past it.
        int32_t expected = 700;
        for (int32_t t = 501; t <= 500 + spell; ++t) {
          if (t > expected) expected = t + c.period - 1;
        }
        EXPECT_EQ(clock_gap(base, every_ms), expected);
      }
    }
  }
}

// The player walks away from the prompt for 25 days, past the clock's wrap, then presses "y".
TEST_F(GameTest, TwentyFiveDaysAtThePromptThenYPlaysOnAtTheNormalPace) {
  start();
  for (int32_t t = 501; t <= 3000; ++t) pass_at(t);
  state = 1;  // the game is over
  pass_at(3001);
  ASSERT_NE(fake::row(1).find("GAME OVER"), std::string::npos);
  const int32_t back = clock_after(3001, static_cast<int32_t>(25u * 24 * 3600 * 1000));
  fake::queue_keys("y");
  pass_at(back);
  ASSERT_EQ(state, 0);
  EXPECT_EQ(enemy.speed, 300);

  // The first frame acts once on each deadline, all long passed.
  pass_at(back);
  EXPECT_EQ(enemy.speed, 280) << "one speed-up";
  EXPECT_EQ(bullet.speed, 90);
  EXPECT_EQ(lv_c_time, clock_after(back, 20000));
  EXPECT_EQ(rand_buff_time, clock_after(back, 5000));
  EXPECT_EQ(buffer.num, 1) << "one pick-up spawned";
  EXPECT_EQ(e_move_time, clock_after(back, 300));
  EXPECT_EQ(move_time, clock_after(back, 100));
  EXPECT_EQ(bu_move_time, clock_after(back, 500));
  pass_at(back);
  EXPECT_EQ(enemy.speed, 280) << "acted once only";

  // Then the normal pace: an enemy step every 281 ms, a speed-up after 20 s, and a pick-up
  // every 5 s, with the loop asleep in between.
  int enemy_steps = 0;
  int paced_passes = 0;
  int32_t last_step = e_move_time;
  for (int32_t ms = 1; ms <= 21000; ++ms) {
    fake::set_clock(clock_after(back, ms));
    ASSERT_TRUE(run_paced_pass());
    if (console_wait_ms() > 0 || state != 0) ++paced_passes;
    if (e_move_time != last_step) ++enemy_steps, last_step = e_move_time;
    player.life = 5;  // keep playing
  }
  EXPECT_EQ(enemy.speed, 260) << "one more speed-up, after 20 s";
  EXPECT_GE(enemy_steps, 21000 / 281 - 2);
  EXPECT_LE(enemy_steps, 21000 / 261 + 1);
  EXPECT_GT(paced_passes, 0) << "the loop never slept";
}

// The scripted game paused while bullets, enemies, a pick-up and rapid fire are in flight, for a
// millisecond, 5 s and 25 days (past the wall clock's wrap), with keys pressed meanwhile: after
// the pause, pass by pass to the prompt and a second game, the records and the screen are those
// of the game never paused.
class PausedGameTest : public ScriptedGameTest {
 protected:
  // The digest of each pass by ms of game time; `pause_ms` 0: never paused. Otherwise the game
  // pauses after the pass at `pause_at` and resumes pause_ms of wall time later.
  std::vector<uint64_t> play(int32_t pause_at, uint32_t pause_ms) {
    std::vector<uint64_t> digests(kEnd + 1);
    begin(0);
    size_t next_key = 0;
    for (int32_t t = kStart + 1; t <= kEnd; ++t) {
      const int32_t wall = clock_after(t, t > pause_at ? static_cast<int32_t>(pause_ms) : 0);
      fake::set_clock(wall);
      bool key_now = false;
      while (next_key < schedule.size() && schedule[next_key].first == t) {
        fake::queue_keys(schedule[next_key++].second);
        key_now = true;
      }
      run_pass();
      digests[t] = digest(0, Deadlines::kAll, false);
      if (first_all_in_flight == 0 && !key_now && !fake::keys_pending() && bullet.num > 0 &&
          enemy.num > 0 && buffer.num > 0 && player.buff_on[0] == 1) {
        first_all_in_flight = t;
      }
      if (t == pause_at && pause_ms > 0) pause_here(pause_ms);
    }
    return digests;
  }

  // The first ms after which bullets, enemies, a pick-up and rapid fire are all in flight, with
  // no key half-read: found by play.
  int32_t first_all_in_flight = 0;

  // Pauses, presses keys, lets pause_ms of wall time pass, resumes; nothing may change meanwhile
  // but the pause lines and the key of the pass.
  void pause_here(uint32_t pause_ms) {
    ASSERT_FALSE(fake::keys_pending()) << "the pause comes between the scheduled keys";
    const uint8_t key = ch;
    const int32_t paused_wall = fake::clock();
    auto unchanged = [key]() {
      uint8_t pass_key = ch;
      ch = key;
      uint64_t now = digest(0, Deadlines::kAll, false);
      ch = pass_key;
      return now;
    };
    const uint64_t before = unchanged();
    fake::queue_keys("p\x1b[D \x1b[Ay");
    const int kPausePasses = 8;  // "p", six key bytes one a pass, and one with none
    for (int i = 0; i < kPausePasses; ++i) {
      fake::set_clock(clock_after(paused_wall, static_cast<int32_t>(pause_ms / kPausePasses * i)));
      run_pass();
      ASSERT_TRUE(game_paused());
      ASSERT_EQ(unchanged(), before) << "pause pass " << i;
    }
    EXPECT_FALSE(fake::keys_pending());
    fake::set_clock(clock_after(paused_wall, static_cast<int32_t>(pause_ms)));
    fake::queue_keys("p");
    run_pass();
    ASSERT_FALSE(game_paused());
    ASSERT_EQ(unchanged(), before) << "the resuming pass";
  }
};

TEST_F(PausedGameTest, AfterAPauseOfAnyLengthTheGameIsTheGameNeverPaused) {
  const std::vector<uint64_t> reference = play(kEnd, 0);
  const int32_t pause_at = first_all_in_flight;
  ASSERT_GT(pause_at, 0) << "the script never has everything in flight";
  for (uint32_t pause_ms : {1u, 5000u, 25u * 24 * 3600 * 1000}) {
    SCOPED_TRACE(pause_ms);
    const std::vector<uint64_t> paused = play(pause_at, pause_ms);
    for (int32_t t = kStart + 1; t <= kEnd; ++t) {
      ASSERT_EQ(paused[t], reference[t]) << "at " << t << " ms of play";
    }
  }
}

}  // namespace
