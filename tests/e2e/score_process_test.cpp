// SPDX-License-Identifier: MIT
// The score table shared by real processes: two recording at once into one table, one killed
// with SIGKILL at random moments while it records; and the game itself, on a pseudo-terminal,
// with its table's lock held by another process or its name not a table's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/scores.h"
#include "tests/e2e/pty_game.h"
#include "tests/mini_terminal.h"
#include "tests/temp_folder.h"

namespace stdfs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts a recorder; with `output`, its standard output is read there (a pipe), else dropped.
pid_t start_recorder(const std::string& table, int first, int step, int count,
                     int* output = nullptr, bool replays = false) {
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
          replays ? "replays" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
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
  void SetUp() override { dir_ = fresh_test_folder("tovalin-score-processes"); }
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

// A recorder killed at random moments of its games' ends, each with a replay; after each kill
// one more game is recorded in full (the next write): then every entry of the table has its
// replay, and no replay is left without an entry, whatever the kill cut short.
TEST_F(ScoreProcessTest, AKilledRecorderLeavesEveryEntryWithItsReplayOnceTheNextWriteHasRun) {
  std::mt19937 random(20261217);
  int next = 1;
  int cut_in_a_replay = 0;
  const stdfs::path replays = dir_ / "replays";
  for (int round = 0; round < 60; ++round) {
    int output = -1;
    pid_t pid = start_recorder(table(), next, 1, 1000000, &output, true);
    ASSERT_GT(pid, 0);
    char first[16];
    EXPECT_GT(read(output, first, sizeof first), 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    kill(pid, SIGKILL);
    close(output);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (const std::string& name : file_names_in(replays)) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++cut_in_a_replay;
    }
    std::vector<int> scores = scores_in(table());
    ASSERT_FALSE(scores.empty());
    next = scores.front() + 1;
    // The next write, in full.
    pid = start_recorder(table(), next++, 1, 1, nullptr, true);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    scores = scores_in(table());
    std::vector<int> kept;
    for (const std::string& name : file_names_in(replays)) {
      size_t dash = name.rfind('-');
      ASSERT_NE(dash, std::string::npos) << name;
      ASSERT_EQ(name.substr(name.size() - 7), ".replay") << "stray " << name << ", round " << round;
      kept.push_back(std::atoi(name.c_str() + dash + 1));
    }
    std::sort(kept.rbegin(), kept.rend());
    ASSERT_EQ(kept, scores) << "round " << round;
  }
  std::printf("%d of 60 kills fell inside a replay's write\n", cut_in_a_replay);
}

const char kSeeded[] = "# tovalin scores 1\n40\t2026-01-01T10:00:00Z\n25\t2026-01-01T11:00:00Z\n";

// Whether the game sleeps in the wait for the lock: in pselect, which nothing else of the game
// calls (its other waits are polls).
bool in_lock_wait(const PtyGame& game) {
  return std::atol(game.proc_file("syscall").c_str()) == SYS_pselect6;
}

// The terminal as it was found: its settings, the cursor shown after the game hid it.
void expect_terminal_restored(const PtyGame& game) {
  termios now = game.settings_now();
  const termios& before = game.settings_before();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  size_t hidden = game.output().rfind("\x1b[?25l");
  if (hidden != std::string::npos) {
    EXPECT_NE(game.output().find("\x1b[?25h", hidden), std::string::npos);
  }
}

// The lock of a table, held by this process as another game would hold it.
class HeldLock {
 public:
  explicit HeldLock(const stdfs::path& lock)
      : fd_(open(lock.string().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

constexpr char kInstructions[] = "按任意键开始游戏";
constexpr char kLocked[] = "tovalin: score not recorded: the table is locked by another game";

TEST_F(ScoreProcessTest, ALockHeldByAnotherGameHoldsUpNeitherTheStartNorTheGameOver) {
  std::ofstream(table()) << kSeeded;
  auto lock = std::make_unique<HeldLock>(dir_ / "scores.lock");
  PtyGame game({"--seed", "7", "--scores-file", table()}, 30, 100, {}, true, dir_.string());
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(game.wait_for(kInstructions, 10000));
  double waited = seconds_since(start);
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 3.0);
  game.send(" ");
  ASSERT_TRUE(game.wait_for("得分：", 5000));
  // Free at start, held again at game over.
  lock.reset();
  lock = std::make_unique<HeldLock>(dir_ / "scores.lock");
  ASSERT_TRUE(game.play_until_game_over(30000));
  game.send("n");
  int status = game.finish(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(game.output().find(kLocked), std::string::npos) << game.output();
  EXPECT_EQ(read_file(table()), kSeeded);
  expect_terminal_restored(game);
}

TEST_F(ScoreProcessTest, CtrlCDuringTheWaitForTheLockEndsTheGameWithTheTerminalRestored) {
  for (bool at_game_over : {false, true}) {
    std::ofstream(table()) << kSeeded;
    auto lock = at_game_over ? nullptr : std::make_unique<HeldLock>(dir_ / "scores.lock");
    PtyGame game({"--seed", "7", "--scores-file", table()}, 30, 100, {}, true, dir_.string());
    if (at_game_over) {
      ASSERT_TRUE(game.wait_for(kInstructions, 10000));
      game.send(" ");
      ASSERT_TRUE(game.wait_for("得分：", 5000));
      lock = std::make_unique<HeldLock>(dir_ / "scores.lock");
    }
    ASSERT_TRUE(game.play_until([&game] { return in_lock_wait(game); }, 30000)) << at_game_over;
    game.send("\x03");
    Clock::time_point sent = Clock::now();
    int status = game.finish(5000);
    EXPECT_LT(seconds_since(sent), 1.0) << at_game_over;
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    expect_terminal_restored(game);
    EXPECT_EQ(read_file(table()), kSeeded);
  }
}

// A resize, or Ctrl+Z and fg, while the game waits at game over for another game's lock, which
// lets go of it 0.7 s later: the game goes on waiting and is recorded.
TEST_F(ScoreProcessTest, AResizeOrASuspensionDuringTheWaitForTheLockLosesNoGame) {
  for (bool resize : {true, false}) {
    std::ofstream(table()) << kSeeded;
    PtyGame game({"--seed", "7", "--scores-file", table()}, 30, 100, {}, true, dir_.string());
    ASSERT_TRUE(game.wait_for(kInstructions, 10000));
    game.send(" ");
    ASSERT_TRUE(game.wait_for("得分：", 5000));
    auto lock = std::make_unique<HeldLock>(dir_ / "scores.lock");
    ASSERT_TRUE(game.play_until([&game] { return in_lock_wait(game); }, 30000)) << resize;
    if (resize) {
      game.resize(32, 110);
    } else {
      kill(game.pid(), SIGTSTP);
      kill(game.pid(), SIGCONT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    lock.reset();
    ASSERT_TRUE(game.wait_for("最高分：40", 5000)) << resize;
    game.send("n");
    int status = game.finish(5000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(game.output().find("score not recorded"), std::string::npos) << game.output();
    EXPECT_EQ(scores_in(table()).size(), 3u) << resize;
    expect_terminal_restored(game);
  }
}

TEST_F(ScoreProcessTest, ATableMovedAsideAtStartIsSaidBeforeTheInstructionScreen) {
  std::ofstream(table()) << "# tovalin scores 1\nforty\n";
  PtyGame game({"--scores-file", table()}, 30, 100, {}, true, dir_.string());
  ASSERT_TRUE(game.wait_for(kInstructions, 10000));
  game.send("\x03");
  int status = game.finish(5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::string& out = game.output();
  size_t said = out.find("is kept as " + table() + ".bad-");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_LT(said, out.find("\x1b["));  // before the game drew anything
}

// Runs the game with `args` from `folder`, its input not a terminal; returns its wait status,
// what it wrote to its standard error in `said`.
int run_game(const std::vector<std::string>& args, const std::string& folder, std::string* said) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    if (chdir(folder.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr) _exit(126);
    std::vector<char*> argv{const_cast<char*>(TOVALIN_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) said->append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Where the table can never be kept (its home folder is not there), the game says so before the
// instruction screen, and makes no folder.
TEST_F(ScoreProcessTest, AGameWhoseScoreCannotBeKeptSaysSoBeforeItStarts) {
  const std::string home = (dir_ / "no-home").string();
  PtyGame game({"--seed", "7"}, 30, 100, {"HOME=" + home, "XDG_STATE_HOME"}, true, dir_.string());
  ASSERT_TRUE(game.wait_for(kInstructions, 10000));
  game.send("\x03");
  int status = game.finish(5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::string& out = game.output();
  size_t said = out.find(
      "tovalin: this game's score will not be kept: no place for the score table: HOME ('" + home +
      "') does not exist");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_LT(said, out.find("\x1b["));  // before the game drew anything
  EXPECT_FALSE(stdfs::exists(home));
}

// With a file size limit of 0 (ulimit -f 0) the new table cannot be written: the game says why
// at the end, and is not killed by SIGXFSZ with the terminal left in its settings.
TEST_F(ScoreProcessTest, AFileSizeLimitIsAFailedWriteNotTheEndOfTheGame) {
  std::ofstream(table()) << kSeeded;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  // The game inherits the limit when it is forked; this process writes no file meanwhile.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  auto game =
      std::make_unique<PtyGame>(std::vector<std::string>{"--seed", "7", "--scores-file", table()},
                                30, 100, std::vector<std::string>{}, true, dir_.string());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_TRUE(game->wait_for(kInstructions, 10000));
  game->send(" ");
  ASSERT_TRUE(game->wait_for("得分：", 5000));
  ASSERT_TRUE(game->play_until_game_over(30000));
  game->send("n");
  int status = game->finish(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(game->output().find("tovalin: score not recorded: cannot write " + table() +
                                ".tmp: " + std::strerror(EFBIG)),
            std::string::npos)
      << game->output();
  EXPECT_EQ(read_file(table()), kSeeded);
  EXPECT_FALSE(stdfs::exists(table() + ".tmp"));
  expect_terminal_restored(*game);
}

// A start that is refused (no terminal, TERM=dumb, a terminal too small) touches nothing: no
// lock file is made and a table that is not well formed is not moved aside.
TEST_F(ScoreProcessTest, ARefusedStartTouchesNothing) {
  std::ofstream(table()) << "# tovalin scores 1\nforty\n";
  auto everything = [this] { return paths_below(dir_); };
  const std::vector<std::string> before = everything();
  {
    std::string said;
    int status = run_game({"--scores-file", table()}, dir_.string(), &said);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(said.find("standard input is not a terminal"), std::string::npos) << said;
    EXPECT_EQ(everything(), before) << "no terminal";
  }
  struct Case {
    const char* what;
    int rows, cols;
    std::vector<std::string> env;
  };
  const Case cases[] = {{"TERM=dumb", 30, 100, {"TERM=dumb"}}, {"too small", 20, 40, {}}};
  for (const Case& c : cases) {
    PtyGame game({"--scores-file", table()}, c.rows, c.cols, c.env, true, dir_.string());
    int status = game.finish(5000);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.what;
    EXPECT_EQ(everything(), before) << c.what;
  }
  EXPECT_EQ(read_file(table()), "# tovalin scores 1\nforty\n");
}

TEST_F(ScoreProcessTest, ScoresFileNamingNoTableIsAUsageErrorBeforeAnythingIsMadeOrMoved) {
  // The game runs in play/, so that ".." is the test's folder.
  const stdfs::path play = dir_ / "play";
  stdfs::create_directories(play / "Documents");
  std::ofstream(play / "notes.txt") << "the player's notes\n";
  struct Case {
    const char* name;
    const char* said;
  };
  const Case cases[] = {{"Documents", "names a folder"},
                        {"Documents/", "names a folder"},
                        {".", "names a folder"},
                        {"..", "names a folder"},
                        {"/", "names a folder"},
                        {"notes.txt", "is not a score table"},
                        {"not-yet/scores", "the folder not-yet does not exist"},
                        {"notes.txt/scores", "notes.txt is not a folder"}};
  auto everything = [this] { return paths_below(dir_); };
  const std::vector<std::string> before = everything();
  for (bool listing : {false, true}) {
    for (const Case& c : cases) {
      std::string said;
      std::vector<std::string> args = {"--scores-file", c.name};
      if (listing) args.push_back("--scores");
      int status = run_game(args, play.string(), &said);
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), 2) << c.name;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_NE(said.find("usage: tovalin"), std::string::npos) << said;
      EXPECT_EQ(everything(), before) << c.name;
    }
  }
  EXPECT_FALSE(stdfs::exists("/.lock"));
  EXPECT_EQ(read_file(play / "notes.txt"), "the player's notes\n");
}

}  // namespace
