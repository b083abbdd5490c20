// SPDX-License-Identifier: MIT
// The loop's waits: a pass that changed something is followed at once by another; after a pass
// that changed nothing the loop sleeps until the next moment anything can change.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "core/main_loop.h"
#include "core/pause.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_bytes.h"
#include "platform/screen.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"

namespace {

struct NextEventCase {
  const char* name;
  std::function<void()> setup;  // on a quiet field: every deadline far away, no effect active
  int32_t now;
  int32_t expected;
};

class NextEventTest : public GameTest {};

TEST_F(NextEventTest, IsOneMillisecondPastTheEarliestDeadline) {
  const NextEventCase cases[] = {
      {"bullet step", [] { move_time = 1000, e_move_time = 1200; }, 900, 101},
      {"enemy step", [] { e_move_time = 1000, move_time = 1200; }, 900, 101},
      {"pick-up step", [] { bu_move_time = 1000, e_move_time = 1001; }, 900, 101},
      {"pick-up spawn", [] { rand_buff_time = 5000, lv_c_time = 20000; }, 4000, 1001},
      {"speed-up", [] { lv_c_time = 20000, rand_buff_time = 20001; }, 19999, 2},
      {"a timed effect ends",
       [] { player.buff_on[3] = 1, player.buff_end[3] = 7000, move_time = 8000; }, 6000, 1001},
      {"an ended effect's old time is ignored", [] { player.buff_end[3] = 10, move_time = 8000; },
       6000, 2001},
      {"a deadline already past", [] { move_time = 500; }, 900, 0},
      {"the deadline is now", [] { move_time = 900; }, 900, 1},
      // Rapid fire ending at 10000 shows 6 at 4000, 5 from 4001, ..., 0 from 9001, gone at 10001.
      {"countdown, next number", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; }, 4000,
       1},
      {"countdown, a whole second", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; }, 4001,
       1000},
      {"countdown before a nearer step",
       [] { player.buff_on[0] = 1, player.buff_end[0] = 10000, move_time = 4200; }, 3900, 101},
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

// A started game on a quiet field, its first frame drawn, so the next pass changes nothing.
class PacedPassTest : public GameTest {
 protected:
  void SetUp() override {
    start();
    quiet_field();
    move_time = 900;
    paced_at(600);
    ASSERT_EQ(console_wait_ms(), 0) << "the first frame printed the grid";
  }
  void paced_at(int32_t ms) {
    fake::set_clock(ms);
    ASSERT_TRUE(run_paced_pass());
  }
};

TEST_F(PacedPassTest, AQuietPassSleepsUntilTheNextDeadline) {
  paced_at(601);
  EXPECT_EQ(console_wait_ms(), 300);
}

TEST_F(PacedPassTest, NoWaitAfterAKeyOrWhileOneIsReady) {
  fake::queue_keys("q ");
  paced_at(601);
  EXPECT_EQ(ch, 'q');  // changes nothing on screen, but it was consumed
  EXPECT_EQ(console_wait_ms(), 0);
  paced_at(601);
  EXPECT_EQ(ch, kKeySpace);
  EXPECT_EQ(console_wait_ms(), 0);  // fired
  paced_at(601);
  paced_at(601);
  EXPECT_EQ(console_wait_ms(), 300);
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

TEST_F(PacedPassTest, NoWaitWhileTheEnemyFieldFills) {
  enemy.max_num = 3;
  for (int filled = 1; filled <= 3; ++filled) {
    paced_at(601);
    EXPECT_EQ(enemy.num, filled);
    EXPECT_EQ(console_wait_ms(), 0);
  }
  paced_at(601);
  EXPECT_EQ(console_wait_ms(), 300);
}

TEST_F(PacedPassTest, ThePromptIsPrintedAtOnceThenOnlyAKeyWakesTheLoop) {
  state = 1;
  paced_at(601);
  EXPECT_EQ(fake::row(1).find("GAME OVER"), 22u);
  EXPECT_EQ(console_wait_ms(), 0);
  paced_at(601);
  EXPECT_EQ(console_wait_ms(), -1);
}

// Calls f with each clock reading a clock-time field of the records holds (one, or each slot).
template <typename Field, typename F>
void for_each_clock_time(Field& field, F f) {
  if constexpr (std::is_array_v<Field>) {
    for (auto& time : field) f(time);
  } else {
    f(field);
  }
}

// Everything a pass could change that a player or a later pass could tell apart: the records
// and the game's part of the screen, cell by cell. Clock values count from `base`, so that a game
// started at another clock reading gives the same digest. Without `pause_lines`, the cells the
// pause lines take are left out: a game that was paused has blanks there.
uint64_t digest(int32_t base = 0, bool pause_lines = true) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  visit_pass_records([&mix, base](const auto& field, auto kind) {
    if constexpr (std::is_same_v<decltype(kind), PlainField>) {
      mix(&field, sizeof field);
    } else {
      for_each_clock_time(field, [&mix, base](int32_t time) {
        int32_t since_base = clock_gap(base, time);
        mix(&since_base, sizeof since_base);
      });
    }
  });
  mix(&ch, sizeof ch);
  const Screen& screen = console_screen();
  for (int r = 0; r < 23; ++r) {
    for (int c = 0; c < 44; ++c) {
      if (!pause_lines && ((r == 1 && c >= 22 && c < 26) || (r == 2 && c >= 22 && c < 31))) {
        continue;
      }
      const Cell& cell = screen.cell(r, c);
      mix(&cell.glyph, sizeof cell.glyph);
      mix(&cell.attr, sizeof cell.attr);
    }
  }
  return h;
}

// Keys as a player might press them: moves, shots, a lone Escape, and "y" so that a game over
// starts a new game; one every 130 to 330 ms. Times are ms since the game's clock base.
std::vector<std::pair<int32_t, std::string>> key_schedule(int32_t from, int32_t to) {
  const char* keys[] = {"\x1b[D", " ",      "\x1b[C", " ", "\x1b[A", " ",      "y", "\x1b[B",
                        "\x1b",   "\x1b[D", "\x1b[D", " ", "\x1bOC", "\x1b[C", " "};
  std::vector<std::pair<int32_t, std::string>> schedule;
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

  const std::vector<std::pair<int32_t, std::string>> schedule = key_schedule(kStart + 7, kEnd);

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

  // One pass every millisecond, never a wait; the digest after each, by ms since base.
  std::vector<uint64_t> play_every_ms(int32_t base) {
    std::vector<uint64_t> digests(kEnd + 1);
    begin(base);
    size_t next_key = 0;
    int games_over = 0;
    for (int32_t t = kStart + 1; t <= kEnd; ++t) {
      fake::set_clock(clock_after(base, t));
      while (next_key < schedule.size() && schedule[next_key].first == t) {
        fake::queue_keys(schedule[next_key++].second);
      }
      int8_t was = state;
      run_pass();
      if (state == 1 && was == 0) ++games_over;
      digests[t] = digest(base);
    }
    EXPECT_GE(games_over, 1) << "the run should reach the prompt and restart";
    return digests;
  }

  // The waiting run: after a pass that changed nothing the clock jumps to the wake time, which
  // is the computed wait or the next key, whichever comes first; after any other pass it moves
  // on by one millisecond, as in the reference. Returns the number of passes.
  int play_paced(int32_t base, const std::vector<uint64_t>& reference) {
    begin(base);
    size_t next_key = 0;
    int passes = 0;
    int32_t t = kStart + 1;
    while (t <= kEnd) {
      fake::set_clock(clock_after(base, t));
      while (next_key < schedule.size() && schedule[next_key].first == t) {
        fake::queue_keys(schedule[next_key++].second);
      }
      EXPECT_TRUE(run_paced_pass());
      ++passes;
      uint64_t shown = digest(base);
      EXPECT_EQ(shown, reference[t]) << "at " << t << " ms";
      if (shown != reference[t]) return passes;
      int32_t wait = console_wait_ms();
      // Positive and bounded: at most the longest interval (a speed-up, 20 s) and 1 ms more,
      // or -1 (a key) at the prompt.
      if (state == 1) {
        EXPECT_TRUE(wait == -1 || wait == 0) << wait << " at " << t << " ms";
      } else {
        EXPECT_TRUE(wait >= 0 && wait <= 20001) << wait << " at " << t << " ms";
      }
      int32_t wake = t + 1;
      if (wait != 0) {
        int32_t key_at = next_key < schedule.size() ? schedule[next_key].first : kEnd + 1;
        wake = wait < 0 ? key_at : t + wait;
        if (wake > key_at) wake = key_at;
      }
      // Nothing may happen while the loop sleeps: the reference's passes in between change
      // nothing.
      for (int32_t skipped = t + 1; skipped < wake && skipped <= kEnd; ++skipped) {
        EXPECT_EQ(reference[skipped], shown) << "slept through " << skipped << " ms";
        if (reference[skipped] != shown) return passes;
      }
      t = wake;
    }
    return passes;
  }
};

TEST_F(ScriptedGameTest, WaitingPlaysExactlyTheGameOfAPassEveryMillisecond) {
  const std::vector<uint64_t> reference = play_every_ms(0);
  for (int32_t base : {0, kBeforeWrap}) {
    SCOPED_TRACE(base);
    int passes = play_paced(base, reference);
    // Most milliseconds hold nothing to do.
    EXPECT_LT(passes * 10, kEnd - kStart) << passes << " passes";
  }
}

TEST_F(ScriptedGameTest, TheClockWrappingMidGameChangesNothing) {
  const std::vector<uint64_t> from_zero = play_every_ms(0);
  const std::vector<uint64_t> across_wrap = play_every_ms(kBeforeWrap);
  for (int32_t t = kStart + 1; t <= kEnd; ++t) {
    ASSERT_EQ(across_wrap[t], from_zero[t]) << "at " << t << " ms after the start";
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
      digests[t] = digest(0, false);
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
    auto unchanged = [key, this]() {
      uint8_t pass_key = ch;
      ch = key;
      uint64_t now = digest(0, false);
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
