// SPDX-License-Identifier: MIT
// The loop's waits: a pass that changed something is followed at once by another; after a pass
// that changed nothing the loop sleeps until the next moment anything can change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "core/main_loop.h"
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
      {"an ended effect's old time is ignored",
       [] { player.buff_end[3] = 10, move_time = 8000; }, 6000, 2001},
      {"a deadline already past", [] { move_time = 500; }, 900, 0},
      {"the deadline is now", [] { move_time = 900; }, 900, 1},
      // Rapid fire ending at 10000 shows 6 at 4000, 5 from 4001, ..., 0 from 9001, gone at 10001.
      {"countdown, next number", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; },
       4000, 1},
      {"countdown, a whole second", [] { player.buff_on[0] = 1, player.buff_end[0] = 10000; },
       4001, 1000},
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

// Everything a pass could change that a player or a later pass could tell apart: the records
// and the game's part of the screen, cell by cell.
uint64_t digest() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  visit_pass_records([&mix](const auto& field) { mix(&field, sizeof field); });
  mix(&ch, sizeof ch);
  const Screen& screen = console_screen();
  for (int r = 0; r < 23; ++r) {
    for (int c = 0; c < 44; ++c) {
      const Cell& cell = screen.cell(r, c);
      mix(&cell.glyph, sizeof cell.glyph);
      mix(&cell.attr, sizeof cell.attr);
    }
  }
  return h;
}

// Keys as a player might press them: moves, shots, a lone Escape, and "y" so that a game over
// starts a new game; one every 130 to 330 ms.
std::vector<std::pair<int32_t, std::string>> key_schedule(int32_t from, int32_t to) {
  const char* keys[] = {"\x1b[D", " ", "\x1b[C", " ", "\x1b[A", " ", "y", "\x1b[B", "\x1b",
                        "\x1b[D", "\x1b[D", " ", "\x1bOC", "\x1b[C", " "};
  std::vector<std::pair<int32_t, std::string>> schedule;
  int i = 0;
  for (int32_t t = from; t < to; t += 130 + (i * 37) % 200, ++i) {
    schedule.emplace_back(t, keys[i % (sizeof keys / sizeof *keys)]);
  }
  return schedule;
}

TEST_F(GameTest, WaitingPlaysExactlyTheGameOfAPassEveryMillisecond) {
  constexpr int32_t kStart = 500;
  constexpr int32_t kEnd = 40000;
  const auto schedule = key_schedule(kStart + 7, kEnd);

  // Both runs open with ten seconds of rapid fire, so that its countdown is played too, and
  // with two lives, so that the prompt comes soon.
  auto begin = [this] {
    start("x", kStart);
    player.life = 2;
    player.buff_on[0] = 1;
    player.buff_end[0] = kStart + 10000;
  };

  // The reference: one pass every millisecond, never a wait.
  std::vector<uint64_t> reference(kEnd + 1);
  begin();
  size_t next_key = 0;
  int games_over = 0;
  for (int32_t t = kStart + 1; t <= kEnd; ++t) {
    fake::set_clock(t);
    while (next_key < schedule.size() && schedule[next_key].first == t) {
      fake::queue_keys(schedule[next_key++].second);
    }
    int8_t was = state;
    run_pass();
    if (state == 1 && was == 0) ++games_over;
    reference[t] = digest();
  }
  ASSERT_GE(games_over, 1) << "the run should reach the prompt and restart";

  // The waiting run: after a pass that changed nothing the clock jumps to the wake time, which
  // is the computed wait or the next key, whichever comes first; after any other pass it moves
  // on by one millisecond, as in the reference.
  begin();
  next_key = 0;
  int passes = 0;
  int32_t t = kStart + 1;
  while (t <= kEnd) {
    fake::set_clock(t);
    while (next_key < schedule.size() && schedule[next_key].first == t) {
      fake::queue_keys(schedule[next_key++].second);
    }
    ASSERT_TRUE(run_paced_pass());
    ++passes;
    uint64_t shown = digest();
    ASSERT_EQ(shown, reference[t]) << "at " << t << " ms";
    int32_t wait = console_wait_ms();
    int32_t wake = t + 1;
    if (wait != 0) {
      int32_t key_at = next_key < schedule.size() ? schedule[next_key].first : kEnd + 1;
      wake = wait < 0 ? key_at : t + wait;
      if (wake > key_at) wake = key_at;
    }
    // Nothing may happen while the loop sleeps: the reference's passes in between change nothing.
    for (int32_t skipped = t + 1; skipped < wake && skipped <= kEnd; ++skipped) {
      ASSERT_EQ(reference[skipped], shown) << "slept through " << skipped << " ms";
    }
    t = wake;
  }
  // Most milliseconds hold nothing to do.
  EXPECT_LT(passes * 10, kEnd - kStart) << passes << " passes";
}

}  // namespace
