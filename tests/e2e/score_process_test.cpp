// SPDX-License-Identifier: MIT
// The score table shared by real processes: two recording at once into one table, and one
// killed with SIGKILL at random moments while it records.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/scores.h"
#include "tests/temp_folder.h"

namespace stdfs = std::filesystem;

namespace {

// Starts a recorder; with `output`, its standard output is read there (a pipe), else dropped.
pid_t start_recorder(const std::string& table, int first, int step, int count,
                     int* output = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (output != nullptr && pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    std::string a = std::to_string(first), b = std::to_string(step), c = std::to_string(count);
    if (output != nullptr) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    } else if (freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(3);
    }
    execl(TOVALIN_RECORDER, TOVALIN_RECORDER, table.c_str(), a.c_str(), b.c_str(), c.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (output != nullptr) {
    close(pipe_fds[1]);
    *output = pipe_fds[0];
  }
  return pid;
}

// The scores in the table, best first; fails the test when it does not parse.
std::vector<int> scores_in(const stdfs::path& path) {
  std::string text = read_file(path);
  ScoreTable table{};
  int bad_line = 0;
  EXPECT_TRUE(parse_score_table(text.data(), text.size(), &table, &bad_line))
      << "line " << bad_line << " of:\n"
      << text;
  std::vector<int> scores;
  scores.reserve(table.count);
  for (int i = 0; i < table.count; ++i) scores.push_back(table.entries[i].score);
  return scores;
}

class ScoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_test_folder("tovalin-score-processes-" + std::to_string(getpid()));
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  std::string table() const { return (dir_ / "scores").string(); }
  std::vector<std::string> files() const { return file_names_in(dir_); }
  stdfs::path dir_;
};

TEST_F(ScoreProcessTest, TwoGamesRecordingAtOnceBothGetIn) {
  pid_t odd = start_recorder(table(), 1, 2, 200);
  pid_t even = start_recorder(table(), 2, 2, 200);
  for (pid_t pid : {odd, even}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(scores_in(table()),
            (std::vector<int>{400, 399, 398, 397, 396, 395, 394, 393, 392, 391}));
  std::string text = read_file(table());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;
  EXPECT_EQ(files(), (std::vector<std::string>{"scores", "scores.lock"}));
}

TEST_F(ScoreProcessTest, AKilledRecorderLeavesTheOldTableOrTheNewOneAndNoStrayFile) {
  // The recorder records 1, 2, 3, ... in order, so the table after k games is exactly the
  // best ten of 1..k: the kth state, and every later state has a larger k.
  auto state_of = [](int k) {
    std::vector<int> scores;
    for (int s = k; s >= 1 && s > k - kScoreTableSize; --s) scores.push_back(s);
    return scores;
  };
  std::mt19937 random(20261216);
  int recorded = 0;  // games known to be in the table
  int killed_mid_run = 0;
  int killed_mid_write =
      0;  // rounds that left the temporary file: killed between its open and the rename
  for (int round = 0; round < 200; ++round) {
    int output = -1;
    pid_t pid = start_recorder(table(), recorded + 1, 1, 1000000, &output);
    ASSERT_GT(pid, 0);
    // Once its first game is in, at a random moment of the games that follow.
    char first[16];
    EXPECT_GT(read(output, first, sizeof first), 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    kill(pid, SIGKILL);
    close(output);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed_mid_run;
    if (stdfs::exists(dir_ / "scores.tmp")) ++killed_mid_write;

    std::vector<std::string> names = files();
    for (const std::string& name : names) {
      EXPECT_TRUE(name == "scores" || name == "scores.tmp" || name == "scores.lock")
          << "stray file " << name << " after round " << round;
    }
    if (std::find(names.begin(), names.end(), "scores") == names.end()) {
      ASSERT_EQ(recorded, 0) << "the table is gone after round " << round;
      continue;
    }
    std::vector<int> scores = scores_in(table());
    ASSERT_FALSE(scores.empty()) << "round " << round;
    int k = scores.front();
    ASSERT_GE(k, recorded) << "the table went back in round " << round;
    ASSERT_EQ(scores, state_of(k)) << "round " << round;
    recorded = k;
  }
  EXPECT_EQ(killed_mid_run, 200);
  EXPECT_GT(killed_mid_write, 0) << "no kill fell inside a write";
  std::printf("%d games recorded; %d of 200 kills fell inside a write\n", recorded,
              killed_mid_write);
}

}  // namespace
