// SPDX-License-Identifier: MIT
// The score table: its text, its order, and the store on a temporary folder, with the faults
// a player's disk can have. The game-over rows on the fake terminal.

#include "core/scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/main_loop.h"
#include "platform/console.h"
#include "platform/score_file.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace stdfs = std::filesystem;

// A rename and a flush to the disk that fail on request (the test binary is linked with
// --wrap=rename and --wrap=fsync on Linux): a failing disk, and a full one.
#ifdef TOVALIN_WRAP_RENAME
namespace {
bool fail_rename = false;
bool disk_full = false;
}  // namespace
// The linker's names for the real calls and ours. NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_rename(const char* from, const char* to) {
  if (fail_rename) {
    errno = EIO;
    return -1;
  }
  return __real_rename(from, to);
}
extern "C" int __wrap_fsync(int fd) {
  if (disk_full) {
    errno = ENOSPC;
    return -1;
  }
  return __real_fsync(fd);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace {

// A row right of the playfield's wall, without the blanks that follow the text.
std::string right_of_wall(int r) {
  std::string text = fake::row(r).substr(22);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string text_of(const ScoreTable& table) {
  std::string out;
  for (int i = 0; i < table.count; ++i) {
    out += std::to_string(table.entries[i].score) + "@" + table.entries[i].when + " ";
  }
  return out;
}

TEST(ScoreTime, ParsesIso8601WithItsOffsetAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},          {"1970-01-01T01:00:00+01:00", true, 0},
      {"1969-12-31T19:30:00-04:30", true, 0},     {"2026-12-16T18:19:40+00:00", true, 1797445180},
      {"2024-02-29T00:00:00Z", true, 1709164800}, {"2023-02-29T00:00:00Z", false, 0},
      {"2026-13-01T00:00:00Z", false, 0},         {"2026-12-16 18:19:40Z", false, 0},
      {"2026-12-16T18:19:40", false, 0},          {"2026-12-16T18:19:40+0100", false, 0},
      {"2026-12-16T24:00:00Z", false, 0},         {"", false, 0},
  };
  for (const Case& c : cases) {
    int64_t seconds = -1;
    std::string text = c.text;
    EXPECT_EQ(parse_score_time(text.data(), text.size(), &seconds), c.ok) << text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << text;
    }
  }
}

TEST(ScoreTime, NowIsWrittenSoThatItReadsBackAsThisMoment) {
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  int64_t seconds = 0;
  ASSERT_TRUE(parse_score_time(now, std::strlen(now), &seconds)) << now;
  // A wrong offset would be off by hours; a minute covers a slow machine.
  EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(std::time(nullptr))), 60) << now;
  char local[64];
  score_time_local(seconds, local, sizeof local);
  EXPECT_EQ(std::string(local).substr(0, 10), std::string(now, 10));
  EXPECT_EQ(std::string(local).substr(11, 8), std::string(now + 11, 8));
}

TEST(ScoreTableOrder, KeepsTheTenBestWithTiesInTheOrderPlayed) {
  ScoreTable table{};
  // Twelve games, played a minute apart; times given in two zones to check they are compared
  // as moments, not as text.
  const int scores[] = {5, 9, 5, 0, 12, 9, 5, 3, 9, 1, 7, 2};
  for (int i = 0; i < 12; ++i) {
    char when[40];
    if (i % 2 == 0) {
      std::snprintf(when, sizeof when, "2026-01-01T10:%02d:00Z", i);
    } else {
      std::snprintf(when, sizeof when, "2026-01-01T12:%02d:00+02:00", i);
    }
    insert_score(&table, scores[i], when);
  }
  EXPECT_EQ(text_of(table),
            "12@2026-01-01T10:04:00Z 9@2026-01-01T12:01:00+02:00 9@2026-01-01T12:05:00+02:00 "
            "9@2026-01-01T10:08:00Z 7@2026-01-01T10:10:00Z 5@2026-01-01T10:00:00Z "
            "5@2026-01-01T10:02:00Z 5@2026-01-01T10:06:00Z 3@2026-01-01T12:07:00+02:00 "
            "2@2026-01-01T12:11:00+02:00 ");
  // Full: a game below the tenth, or equal to it but later, is not kept.
  EXPECT_EQ(insert_score(&table, 2, "2026-01-01T11:00:00Z"), -1);
  EXPECT_EQ(insert_score(&table, 1, "2026-01-01T09:00:00Z"), -1);
  // Equal to the tenth but earlier than it: it goes before it.
  EXPECT_EQ(insert_score(&table, 2, "2026-01-01T09:00:00Z"), 9);
}

TEST(ScoreTableText, RoundTripsAndNamesTheFirstBadLine) {
  const std::string good =
      "# tovalin scores 1\n7\t2026-01-01T10:00:00Z\n\n12\t2026-01-02T10:00:00+05:30\n";
  ScoreTable table{};
  int bad_line = 0;
  ASSERT_TRUE(parse_score_table(good.data(), good.size(), &table, &bad_line));
  EXPECT_EQ(text_of(table), "12@2026-01-02T10:00:00+05:30 7@2026-01-01T10:00:00Z ");
  char out[512];
  size_t length = format_score_table(table, out, sizeof out);
  EXPECT_EQ(std::string(out, length),
            "# tovalin scores 1\n12\t2026-01-02T10:00:00+05:30\n7\t2026-01-01T10:00:00Z\n");
  EXPECT_EQ(format_score_table(table, out, 30), 0u);  // does not fit: nothing half written

  const std::pair<std::string, int> bad[] = {
      {"", 1},
      {"# tovalin scores 2\n", 1},
      {"7\t2026-01-01T10:00:00Z\n", 1},
      {"# tovalin scores 1\n7 2026-01-01T10:00:00Z\n", 2},
      {"# tovalin scores 1\n7\t2026-01-01T10:00:00Z\n-3\t2026-01-01T10:00:00Z\n", 3},
      {"# tovalin scores 1\n1234567890\t2026-01-01T10:00:00Z\n", 2},
      {"# tovalin scores 1\n7\t2026-01-01T10:00:0", 2},  // torn
      {"# tovalin scores 1\n\t2026-01-01T10:00:00Z\n", 2},
  };
  for (const auto& [text, line] : bad) {
    EXPECT_FALSE(parse_score_table(text.data(), text.size(), &table, &bad_line)) << text;
    EXPECT_EQ(bad_line, line) << text;
  }
}

void write_file(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string notices() {
  std::FILE* out = std::tmpfile();
  scores_print_notices(out);
  std::rewind(out);
  std::string text;
  char chunk[2048];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) text.append(chunk, n);
  std::fclose(out);
  return text;
}

const char kSeeded[] = "# tovalin scores 1\n40\t2026-01-01T10:00:00Z\n25\t2026-01-01T11:00:00Z\n";

// A temporary folder holding the table; the store is off again afterwards.
class ScoreStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_test_folder("tovalin-scores-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  }
  void TearDown() override {
    scores_stop();
#ifndef _WIN32
    chmod(dir_.string().c_str(), 0700);
#endif
    stdfs::remove_all(dir_);
  }
  stdfs::path table() const { return dir_ / "scores"; }
  void start() { scores_start(table().string().c_str()); }
  std::vector<std::string> files() const { return file_names_in(dir_); }

  stdfs::path dir_;
};

TEST_F(ScoreStoreTest, ReadsTheWholeFileWhenItFitsAndSaysWhenItDoesNot) {
  char error[300] = "";
  ASSERT_TRUE(score_file_locate(table().string().c_str(), false, error, sizeof error)) << error;
  constexpr size_t kCapacity = 16;
  char bytes[kCapacity];
  size_t length = 99;
  EXPECT_EQ(score_file_read(bytes, kCapacity, &length, error, sizeof error),
            ScoreFileRead::kMissing);
  EXPECT_EQ(length, 0u);
  struct Case {
    size_t size;
    ScoreFileRead read;
  };
  const Case cases[] = {{0, ScoreFileRead::kRead},
                        {kCapacity - 1, ScoreFileRead::kRead},
                        {kCapacity, ScoreFileRead::kRead},
                        {kCapacity + 1, ScoreFileRead::kTooLong},
                        {kCapacity * 3, ScoreFileRead::kTooLong}};
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.size; ++i) text += static_cast<char>('a' + i % 26);
    write_file(table(), text);
    length = 99;
    EXPECT_EQ(score_file_read(bytes, kCapacity, &length, error, sizeof error), c.read) << c.size;
    if (c.read == ScoreFileRead::kRead) {
      EXPECT_EQ(std::string(bytes, length), text);
    }
  }
}

TEST_F(ScoreStoreTest, RecordsEachGameAndReportsTheBestAndANewBest) {
  write_file(table(), kSeeded);
  start();
  EXPECT_EQ(scores_table().count, 2);
  struct Case {
    int score;
    bool new_best;
    int best;
  };
  const Case cases[] = {{10, false, 40}, {40, false, 40}, {41, true, 41}, {0, false, 41}};
  int minute = 0;
  for (const Case& c : cases) {
    char when[40];
    std::snprintf(when, sizeof when, "2026-02-01T10:%02d:00+01:00", minute++);
    GameRecord record = scores_record_at(c.score, when);
    EXPECT_TRUE(record.recorded) << c.score;
    EXPECT_EQ(record.new_best, c.new_best) << c.score;
    EXPECT_EQ(record.best, c.best) << c.score;
  }
  EXPECT_EQ(read_file(table()),
            "# tovalin scores 1\n41\t2026-02-01T10:02:00+01:00\n40\t2026-01-01T10:00:00Z\n"
            "40\t2026-02-01T10:01:00+01:00\n25\t2026-01-01T11:00:00Z\n"
            "10\t2026-02-01T10:00:00+01:00\n0\t2026-02-01T10:03:00+01:00\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"scores", "scores.lock"}));
  EXPECT_EQ(notices(), "");
}

TEST_F(ScoreStoreTest, AFirstGameAboveZeroIsANewBestAndZeroIsNot) {
  start();
  GameRecord zero = scores_record_at(0, "2026-02-01T10:00:00Z");
  EXPECT_TRUE(zero.recorded);
  EXPECT_FALSE(zero.new_best);
  EXPECT_EQ(zero.best, 0);
  GameRecord one = scores_record_at(1, "2026-02-01T10:01:00Z");
  EXPECT_TRUE(one.new_best);
}

TEST_F(ScoreStoreTest, AMalformedTableIsMovedAsideWholeAndANewOneStarted) {
  const std::string broken = "# tovalin scores 1\n40\t2026-01-01T10:00:00Z\nforty\n";
  write_file(table(), broken);
  write_file(dir_ / "scores.tmp", "left by a killed game");
  start();
  EXPECT_EQ(scores_table().count, 0);
  // Nothing else is touched until a game ends.
  std::vector<std::string> names = files();
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  ASSERT_EQ(names[0].rfind("scores.bad-", 0), 0u);
  EXPECT_EQ(read_file(dir_ / names[0]), broken);
  std::string said = notices();
  EXPECT_NE(said.find(table().string()), std::string::npos) << said;
  EXPECT_NE(said.find((dir_ / names[0]).string()), std::string::npos) << said;
  EXPECT_NE(said.find("line 3"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  // The new table holds only this game; the temporary file was overwritten and renamed.
  GameRecord record = scores_record_at(3, "2026-02-01T10:00:00Z");
  EXPECT_TRUE(record.recorded);
  EXPECT_TRUE(record.new_best);
  EXPECT_EQ(read_file(table()), "# tovalin scores 1\n3\t2026-02-01T10:00:00Z\n");
  EXPECT_FALSE(stdfs::exists(dir_ / "scores.tmp"));

  // Broken again, in the same second: a second name, the first one kept.
  write_file(table(), "garbage");
  scores_record_at(4, "2026-02-01T10:01:00Z");
  names = files();
  ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "scores");
  EXPECT_EQ(read_file(dir_ / names[1]), broken);
  EXPECT_EQ(read_file(dir_ / names[2]), "garbage");
}

TEST_F(ScoreStoreTest, ListingPrintsBestFirstAndLeavesAMalformedTableWhereItIs) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  auto take = [](std::FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[2048];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    return text;
  };
  EXPECT_EQ(scores_list(table().string().c_str(), out, err), 0);
  EXPECT_NE(take(out).find("No scores yet"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(table()));  // a listing makes nothing

  write_file(table(), "# tovalin scores 1\n25\t2026-01-01T11:00:00Z\n40\t2026-01-01T10:00:00Z\n");
  out = std::tmpfile();
  EXPECT_EQ(scores_list(table().string().c_str(), out, err), 0);
  std::string listed = take(out);
  EXPECT_NE(listed.find("rank  score  date and time\n   1     40  2026-01-01 "), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("\n   2     25  2026-01-01 "), std::string::npos) << listed;

  write_file(table(), "# tovalin scores 1\nbroken\n");
  out = std::tmpfile();
  EXPECT_EQ(scores_list(table().string().c_str(), out, err), 1);
  EXPECT_EQ(take(out), "");
  EXPECT_NE(take(err).find("line 2"), std::string::npos);
  EXPECT_EQ(read_file(table()), "# tovalin scores 1\nbroken\n");
  EXPECT_EQ(files(), std::vector<std::string>{"scores"});
}

#ifndef _WIN32
// Runs `body` in a child process that cannot write the folder (root is made nobody first, as
// root writes anywhere); returns what the child wrote to its standard error.
std::string in_read_only_folder(const stdfs::path& dir, void (*body)()) {
  chmod(dir.string().c_str(), 0555);
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    if (geteuid() == 0 && setuid(65534) != 0) _exit(99);
    body();
    std::fflush(stderr);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string said;
  char chunk[1024];
  ssize_t n = 0;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) said.append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return said;
}

stdfs::path read_only_table;

TEST_F(ScoreStoreTest, AReadOnlyFolderRecordsNothingShowsNoBestAndSaysWhy) {
  write_file(table(), kSeeded);
  chmod(table().string().c_str(), 0644);
  chmod(dir_.string().c_str(), 0755);
  read_only_table = table();
  std::string said = in_read_only_folder(dir_, [] {
    scores_start(read_only_table.string().c_str());
    GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
    std::fprintf(stderr, "recorded=%d\n", record.recorded ? 1 : 0);
    scores_print_notices(stderr);
  });
  EXPECT_EQ(said.rfind("recorded=0\ntovalin: score not recorded: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("ermission denied"), std::string::npos) << said;
  EXPECT_EQ(read_file(table()), kSeeded);
  EXPECT_EQ(files(), std::vector<std::string>{"scores"});
}
#endif

#ifdef TOVALIN_WRAP_RENAME
TEST_F(ScoreStoreTest, AFailedRenameOrAFullDiskLeavesTheOldTableWhole) {
  struct Case {
    bool* fault;
    const char* said;
  };
  const Case cases[] = {{&fail_rename, "cannot replace "}, {&disk_full, "cannot write "}};
  for (const Case& c : cases) {
    write_file(table(), kSeeded);
    start();
    *c.fault = true;
    GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
    *c.fault = false;
    EXPECT_FALSE(record.recorded) << c.said;
    EXPECT_EQ(read_file(table()), kSeeded) << c.said;
    EXPECT_EQ(files(), (std::vector<std::string>{"scores", "scores.lock"})) << c.said;
    std::string said = notices();
    EXPECT_EQ(said.rfind(std::string("tovalin: score not recorded: ") + c.said, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The next game finds the table as it was and goes in.
    EXPECT_TRUE(scores_record_at(51, "2026-02-01T10:01:00Z").recorded) << c.said;
    EXPECT_EQ(scores_table().count, 3) << c.said;
  }
}
#endif

// The game-over prompt on the fake terminal, with the table on a temporary folder.
class GameOverScoresTest : public GameTest {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() /
           ("tovalin-prompt-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    write_file(dir_ / "scores", kSeeded);
  }
  void TearDown() override {
    scores_stop();
    stdfs::remove_all(dir_);
  }
  // A game over with the given score, the prompt's first pass run.
  void game_over_with(int score) {
    start();
    quiet_field();
    fs = score;
    state = 1;
    run_pass();
  }
  stdfs::path dir_;
};

TEST_F(GameOverScoresTest, ShowsTheBestAndANewBestUnderThePromptAndYBlanksThem) {
  const uint8_t kBestWhite = 15;
  const uint8_t kNewBestGreen = 10;
  struct Case {
    int score;
    const char* best;
    bool new_best;
  };
  for (const Case& c : {Case{12, "最高分：40", false}, Case{40, "最高分：40", false},
                        Case{137, "最高分：137", true}}) {
    write_file(dir_ / "scores", kSeeded);
    scores_start((dir_ / "scores").string().c_str());
    game_over_with(c.score);
    std::string best = c.best;
    EXPECT_EQ(right_of_wall(4), best) << c.score;
    EXPECT_EQ(fake::attr(4, 22), kBestWhite);
    EXPECT_EQ(fake::attr(4, 30), kBestWhite);  // the number
    if (c.new_best) {
      EXPECT_EQ(right_of_wall(5), "新纪录");
      EXPECT_EQ(fake::attr(5, 22), kNewBestGreen);
    } else {
      EXPECT_EQ(right_of_wall(5), "");
    }
    run_pass();  // printed on every pass, recorded once
    EXPECT_EQ(right_of_wall(4), best);
    EXPECT_EQ(scores_table().count, 3);

    fake::queue_keys("y");
    run_pass();
    EXPECT_EQ(state, 0);
    EXPECT_EQ(right_of_wall(4), "");
    EXPECT_EQ(right_of_wall(5), "");
    EXPECT_EQ(right_of_wall(1), "");
  }
}

TEST_F(GameOverScoresTest, EachGameIsRecordedOnceAndTheNextGameAgain) {
  scores_start((dir_ / "scores").string().c_str());
  game_over_with(50);
  passes(3);
  EXPECT_EQ(scores_table().count, 3);
  fake::queue_keys("y");
  run_pass();
  fs = 60;
  state = 1;
  run_pass();
  EXPECT_EQ(scores_table().count, 4);
  EXPECT_EQ(scores_table().entries[0].score, 60);
  EXPECT_EQ(right_of_wall(5), "新纪录");
}

TEST_F(GameOverScoresTest, WithTheTableOffTheRowsStayBlankAndNothingIsWritten) {
  scores_stop();
  game_over_with(137);
  passes(2);
  EXPECT_EQ(right_of_wall(4), "");
  EXPECT_EQ(right_of_wall(5), "");
  EXPECT_EQ(read_file(dir_ / "scores"), kSeeded);
  EXPECT_FALSE(stdfs::exists(dir_ / "scores.lock"));
}

}  // namespace
