// SPDX-License-Identifier: MIT
// The replays kept beside the score table: exactly those of the ten best games, each written
// before the table that names it, and whatever no entry names gone at the next write.

#include "core/score_replays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/replay.h"
#include "core/scores.h"
#include "tests/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace stdfs = std::filesystem;

namespace {

class ScoreReplaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_test_folder("tovalin-replays-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    scores_start((dir_ / "scores").string().c_str());
    replay_ = std::make_unique<Replay>();
    *replay_ = Replay{};
    std::snprintf(replay_->version, sizeof replay_->version, "0.1.0");
  }
  void TearDown() override {
    scores_stop();
    stdfs::remove_all(dir_);
  }

  // Records a game of `score`, ended at minute `minute`, with a replay of it (its keys name it).
  void record(int score, int minute, bool with_replay = true) {
    replay_->score = score;
    replay_->end_ms = 1000 + score;
    replay_->count = 1;
    replay_->ms[0] = 1000 + score;
    replay_->key[0] = 32;
    char when[40];
    std::snprintf(when, sizeof when, "2026-03-01T%02d:%02d:00Z", minute / 60, minute % 60);
    ASSERT_TRUE(scores_record_at(score, when, with_replay ? replay_.get() : nullptr).recorded);
  }

  // The scores whose replays are kept, read back from the files, best first.
  std::vector<int> kept_scores() {
    std::vector<int> scores;
    const ScoreTable& table = scores_table();
    for (int i = 0; i < table.count; ++i) {
      char name[64];
      score_replay_name(table.entries[i], name, sizeof name);
      std::ifstream in(dir_ / "replays" / name, std::ios::binary);
      if (!in) continue;
      std::stringstream text;
      text << in.rdbuf();
      auto back = std::make_unique<Replay>();
      ReplayFault fault{};
      std::string s = text.str();
      EXPECT_TRUE(parse_replay(s.data(), s.size(), false, back.get(), &fault)) << fault.reason;
      EXPECT_EQ(back->score, table.entries[i].score) << "the replay of another game";
      scores.push_back(back->score);
    }
    return scores;
  }

  std::vector<std::string> replay_files() { return file_names_in(dir_ / "replays"); }

  stdfs::path dir_;
  std::unique_ptr<Replay> replay_;
};

TEST_F(ScoreReplaysTest, ExactlyTheTenBestHaveReplaysAndOnePushedOutLosesItsOwn) {
  for (int i = 0; i < 10; ++i) record(10 + i * 3, i);
  EXPECT_EQ(kept_scores(), (std::vector<int>{37, 34, 31, 28, 25, 22, 19, 16, 13, 10}));
  EXPECT_EQ(replay_files().size(), 10u);
  // A game below all ten: no replay of it, nothing else touched.
  record(5, 20);
  EXPECT_EQ(replay_files().size(), 10u);
  // An eleventh better game: the one it pushes out loses its replay.
  record(30, 21);
  EXPECT_EQ(kept_scores(), (std::vector<int>{37, 34, 31, 30, 28, 25, 22, 19, 16, 13}));
  std::vector<std::string> files = replay_files();
  EXPECT_EQ(files.size(), 10u) << ::testing::PrintToString(files);
  for (const std::string& name : files) {
    EXPECT_EQ(name.find("-10.replay"), std::string::npos) << name;
  }
  EXPECT_EQ(file_names_in(dir_), (std::vector<std::string>{"replays", "scores", "scores.lock"}));
}

TEST_F(ScoreReplaysTest, WhatNoEntryNamesGoesAtTheNextWriteAndAnEntryWithoutOneListsWithoutOne) {
  record(20, 0);
  record(10, 1, false);  // a game whose replay could not be kept
  // Left by games killed between the replay and the table, or in the middle of a replay.
  std::ofstream(dir_ / "replays" / "1700000000-99.replay") << "tovalin replay 1\n";
  std::ofstream(dir_ / "replays" / "1772323200-20.replay.tmp") << "tovalin re";
  std::ofstream(dir_ / "replays" / "notes.txt") << "the player's own";
#ifndef _WIN32
  ASSERT_EQ(symlink("/etc/passwd", (dir_ / "replays" / "1-1.replay").c_str()), 0);
#endif
  record(15, 2);
  std::vector<std::string> expected = {"1772323200-20.replay", "1772323320-15.replay", "notes.txt"};
#ifndef _WIN32
  expected.insert(expected.begin(), "1-1.replay");  // a link is no replay of ours: left alone
#endif
  EXPECT_EQ(replay_files(), expected);
  EXPECT_EQ(kept_scores(), (std::vector<int>{20, 15}));

  char listing[2048] = "";
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(scores_list((dir_ / "scores").string().c_str(), out, stderr), 0);
  std::rewind(out);
  size_t n = std::fread(listing, 1, sizeof listing - 1, out);
  listing[n] = '\0';
  std::fclose(out);
  std::string text = listing;
  EXPECT_NE(text.find("rank  score  date and time        replay\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   1     20  "), std::string::npos) << text;
  EXPECT_NE(text.find("  --replay 1\n   2     15  "), std::string::npos) << text;
  EXPECT_NE(text.find("  --replay 2\n   3     10  "), std::string::npos) << text;
  EXPECT_EQ(text.find("--replay 3"), std::string::npos) << "the entry without one: " << text;
}

}  // namespace
