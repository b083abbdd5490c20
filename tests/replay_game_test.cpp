// SPDX-License-Identifier: MIT
// A game played live and the same game replayed from its recording reach the same records: for
// random seeds and keys at random moments, with the live passes coming late by random amounts as
// a loaded machine's do, pauses, and a second game that inherits the first one's deadlines.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core/replay.h"
#include "core/replay_record.h"
#include "core/replay_run.h"
#include "core/replay_watch.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/keys/keys.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"

namespace {

// The records that decide the rest of a game, as text, clock readings counted from `base`.
std::string records(int32_t base) {
  std::string out;
  auto list = [&out](const char* name, int32_t num, const int8_t* y, const int8_t* x) {
    out += std::string(name) + " " + std::to_string(num) + ":";
    for (int32_t i = 0; i < num; ++i) {
      out += " " + std::to_string(y[i]) + "," + std::to_string(x[i]);
    }
    out += "\n";
  };
  list("enemies", enemy.num, enemy.y, enemy.x);
  list("bullets", bullet.num, bullet.y, bullet.x);
  list("pick-ups", buffer.num, buffer.y, buffer.x);
  for (int32_t i = 0; i < buffer.num; ++i) out += std::to_string(buffer.kind[i]);
  auto n = [](int32_t v) { return std::to_string(v) + " "; };
  auto t = [base](int32_t v) { return std::to_string(clock_gap(base, v)) + " "; };
  out += "\nlimits " + n(enemy.max_num) + n(enemy.speed) + n(bullet.max_num) + n(bullet.speed);
  out += "\nship " + n(player.y) + n(player.x) + n(player.life) + n(player.buff_on[0]);
  if (player.buff_on[0] == 1) out += t(player.buff_end[0]);
  out += "\nscore " + n(fs) + n(lv_fs) + n(state);
  out += "\ndeadlines " + t(move_time) + t(e_move_time) + t(bu_move_time) + t(rand_buff_time) +
         t(lv_c_time);
  return out;
}

// What a player presses: moves (as the terminal sends them), shots, a lone Escape, a pause, a
// lost focus, keys the game ignores.
const char* const kKeys[] = {"\x1b[D", "\x1b[D", "\x1b[C", "\x1b[C", "\x1b[A", "\x1b[B",       " ",
                             " ",      " ",      "\x1b",   "p",      "q",      kFocusOutReport};

class ReplayedGameTest : public GameTest {
 protected:
  std::mt19937 random;
  int32_t wall = 0;
  int32_t key_at = 0;

  void next_key_time() { key_at = wall + 20 + static_cast<int32_t>(random() % 400); }

  // Plays live until the game is over, at most `limit` passes; the next key comes at key_at.
  // Returns whether it ended.
  bool play_live(int limit) {
    for (int pass = 0; pass < limit; ++pass) {
      EXPECT_TRUE(run_paced_pass());
      if (state != 0) return true;
      int32_t wait = console_wait_ms();
      int32_t wake = wait < 0 || wall + wait > key_at ? key_at : wall + wait;
      // One wake in three comes late, by up to 5 ms.
      if (random() % 3 == 0) wake += static_cast<int32_t>(random() % 6);
      if (wake > wall) wall = wake;
      fake::set_clock(wall);
      if (wall >= key_at) {
        fake::queue_keys(kKeys[random() % (sizeof kKeys / sizeof *kKeys)]);
        next_key_time();
      }
    }
    return false;
  }

  // The recording of the game just over, replayed through its text.
  void expect_replay_reaches(const std::string& live_records) {
    const Replay* recorded = recorded_replay();
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->score, fs);
    std::string text(kReplayMaxBytes, '\0');
    size_t length = format_replay(*recorded, text.data(), text.size());
    ASSERT_GT(length, 0u);
    auto replay = std::make_unique<Replay>();
    ReplayFault fault{};
    ASSERT_TRUE(parse_replay(text.data(), length, false, replay.get(), &fault)) << fault.reason;
    ReplayOutcome outcome = verify_replay(*replay);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.score, replay->score);
    EXPECT_EQ(outcome.end_ms, replay->end_ms);
    EXPECT_TRUE(outcome_matches(outcome, *replay));
    EXPECT_EQ(records(0), live_records) << replay->count << " keys";
  }
};

TEST_F(ReplayedGameTest, LiveAndReplayedReachTheSameRecords) {
  int ended = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    random.seed(seed);
    wall = 500;
    start("x", wall, seed * 2654435761u);
    next_key_time();
    if (!play_live(60000)) continue;
    ++ended;
    int32_t start_clock = recording_start_clock();
    std::string live = records(start_clock);
    expect_replay_reaches(live);
    // Another game: "y" at the prompt, after a while, and what the first game left.
    fake::queue_keys("y");
    wall += 1 + static_cast<int32_t>(random() % 3000);
    fake::set_clock(wall);
    for (int pass = 0; pass < 3 && state != 0; ++pass) ASSERT_TRUE(run_paced_pass());
    ASSERT_EQ(state, 0);
    next_key_time();
    if (!play_live(60000)) continue;
    live = records(recording_start_clock());
    expect_replay_reaches(live);
  }
  EXPECT_GE(ended, 10) << "most games should end";
}

// Waits for the game-over prompt of a replay being watched, then presses a key: one action per
// wait for input that finds none, each a millisecond of the wall clock.
void press_a_key_at_the_end() {
  fake::on_empty_wait([] {
    if (fake::row(1).find("GAME OVER") == 22) {
      fake::queue_keys("x");
    } else {
      fake::set_clock(fake::clock() + 1);
      press_a_key_at_the_end();
    }
  });
}

// Watched at 8x, with a pause and a speed change on the way, the replay ends on the screen the
// live game ended on: the playfield and the panel, but for the rows of the prompt, the replay's
// mark and the best score.
TEST_F(ReplayedGameTest, WatchedItEndsOnTheScreenTheLiveGameEndedOn) {
  random.seed(5);
  wall = 500;
  start("x", wall, 77);
  next_key_time();
  ASSERT_TRUE(play_live(60000));
  std::vector<std::string> live(21);
  for (int r = 0; r < 21; ++r) live[r] = fake::row(r);
  auto replay = std::make_unique<Replay>(*recorded_replay());

  fake::reset();
  fake::queue_keys("+-+p ++");  // 2x, 1x, 2x, paused, going on, 4x, 8x
  press_a_key_at_the_end();
  watch_replay(*replay);
  EXPECT_EQ(fake::row(kReplayRow).find("回放 8×"), 22u) << fake::row(kReplayRow);
  EXPECT_EQ(fake::row(2).find("得分：" + std::to_string(replay->score)), 22u) << fake::row(2);
  for (int r = 0; r < 21; ++r) {
    bool prompt_rows = r >= 1 && r <= 5;
    EXPECT_EQ(prompt_rows ? fake::row(r).substr(0, 21) : fake::row(r),
              prompt_rows ? live[r].substr(0, 21) : live[r])
        << "row " << r;
  }
  // At 8x the game's length took an eighth of it on the wall clock, and a little more.
  EXPECT_LT(fake::clock(), replay->end_ms / 8 + replay->end_ms / 4) << replay->end_ms;
}

}  // namespace
