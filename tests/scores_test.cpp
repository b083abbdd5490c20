// SPDX-License-Identifier: MIT
// The score table kept on a temporary folder, with the faults a player's disk can have, and the
// game-over rows on the fake terminal. Its text and times alone: score_table_test.cpp.

#include "core/scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/main_loop.h"
#include "platform/console/console.h"
#include "platform/model/printable.h"
#include "platform/score/score_aside.h"
#include "platform/score/score_file.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"
#include "tests/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace stdfs = std::filesystem;

// System calls of the store that fail on request (the test binary is linked with --wrap for
// each on Linux): a failing disk, a full one, and the passing faults of an open or a read of the
// table. The local time is counted, to see that a game over with the table off takes none.
#ifdef TOVALIN_WRAP_RENAME
namespace {
bool fail_rename = false;
bool disk_full = false;
int table_open_error = 0;  // errno for the next opens of a file named "scores"
int table_read_error = 0;  // errno for reads of the last file named "scores" opened
int table_fd = -1;
int local_times = 0;

bool names_the_table(const char* path) {
  size_t length = std::strlen(path);
  return length >= 7 && std::strcmp(path + length - 7, "/scores") == 0;
}
}  // namespace
// The linker's names for the real calls and ours. NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_fsync(int fd);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" ssize_t __real_read(int fd, void* buffer, size_t size);
extern "C" struct tm* __real_localtime_r(const time_t* moment, struct tm* local);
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
extern "C" int __wrap_open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  auto mode = static_cast<mode_t>(va_arg(rest, int));
  va_end(rest);
  if (table_open_error != 0 && names_the_table(path)) {
    errno = table_open_error;
    return -1;
  }
  int fd = __real_open(path, flags, mode);
  if (fd >= 0 && names_the_table(path)) table_fd = fd;
  return fd;
}
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  if (table_read_error != 0 && fd == table_fd) {
    errno = table_read_error;
    return -1;
  }
  return __real_read(fd, buffer, size);
}
extern "C" struct tm* __wrap_localtime_r(const time_t* moment, struct tm* local) {
  ++local_times;
  return __real_localtime_r(moment, local);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace {

// A row right of the playfield's wall, without the blanks that follow the text.
std::string right_of_wall(int r) {
  std::string text = fake::row(r).substr(22);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void write_file(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What `print` writes to a file.
std::string printed(void (*print)(FILE*)) {
  std::FILE* out = std::tmpfile();
  print(out);
  std::rewind(out);
  std::string text;
  char chunk[2048];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) text.append(chunk, n);
  std::fclose(out);
  return text;
}

// What the game says after a game, and what it says at start-up.
std::string notices() { return printed(scores_print_notices); }
std::string start_notices() { return printed(scores_print_start_notices); }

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

// The names taken at "scores.bad-S[-N]" for the stamp "S", and the one the table gets.
TEST_F(ScoreStoreTest, AMovedAsideTableTakesTheFirstFreeOfNinetyNineNames) {
  enum class Kind { kFile, kFolder, kLink };
  struct Case {
    std::vector<std::string> taken;
    Kind kind;             // what stands at each taken name
    const char* expected;  // nullptr: no free name, the table stays
  };
  std::vector<std::string> all;
  all.push_back("scores.bad-S");
  for (int n = 2; n <= 99; ++n) all.push_back("scores.bad-S-" + std::to_string(n));
  const Case cases[] = {
      {{}, Kind::kFile, "scores.bad-S"},
      {{"scores.bad-S"}, Kind::kFile, "scores.bad-S-2"},
      {{"scores.bad-S", "scores.bad-S-2", "scores.bad-S-3"}, Kind::kFile, "scores.bad-S-4"},
      {{"scores.bad-S-2"}, Kind::kFile, "scores.bad-S"},  // the first free one, not the next
      {{"scores.bad-S"}, Kind::kFolder, "scores.bad-S-2"},
#ifndef _WIN32
      {{"scores.bad-S"}, Kind::kLink, "scores.bad-S-2"},  // dangling: still a name taken
#endif
      {std::vector<std::string>(all.begin(), all.end() - 1), Kind::kFile, "scores.bad-S-99"},
      {all, Kind::kFile, nullptr},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.taken.size()) + " taken, first " + (c.taken.empty() ? "" : c.taken[0]);
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    write_file(table(), "broken");
    for (const std::string& name : c.taken) {
      if (c.kind == Kind::kFile) write_file(dir_ / name, name);
      if (c.kind == Kind::kFolder) stdfs::create_directory(dir_ / name);
      if (c.kind == Kind::kLink) stdfs::create_symlink(dir_ / "nowhere", dir_ / name);
    }
    char error[300] = "";
    ASSERT_TRUE(score_file_locate(table().string().c_str(), false, error, sizeof error)) << error;
    char aside[4200] = "";
    bool moved = score_file_move_aside("S", aside, sizeof aside, error, sizeof error);
    if (c.expected == nullptr) {
      EXPECT_FALSE(moved) << label;
      EXPECT_EQ(
          std::string(error),
          std::string("no free name to move aside the broken score table ") + score_file_name())
          << label;
      EXPECT_EQ(read_file(table()), "broken") << label;
    } else {
      EXPECT_TRUE(moved) << label << ": " << error;
      EXPECT_EQ(std::string(aside), (dir_ / c.expected).string()) << label;
      EXPECT_EQ(read_file(dir_ / c.expected), "broken") << label;
      EXPECT_FALSE(stdfs::exists(table())) << label;
    }
    if (c.kind == Kind::kFile) {
      for (const std::string& name : c.taken) EXPECT_EQ(read_file(dir_ / name), name) << label;
    }
    EXPECT_EQ(files().size(), c.taken.size() + 1) << label;
  }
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
  // Nor is a folder that is not there yet a broken table.
  out = std::tmpfile();
  EXPECT_EQ(scores_list((dir_ / "not-yet" / "scores").string().c_str(), out, err), 0);
  EXPECT_NE(take(out).find("No scores yet"), std::string::npos);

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

TEST(PrintableText, EscapesControlsAndBadBytesAndCutsOnlyBetweenWholePieces) {
  struct Case {
    const char* text;
    size_t size;
    const char* written;
    size_t length;
  };
  const Case cases[] = {
      {"plain/scores", 64, "plain/scores", 12},
      {"a\033[31mb", 64, "a\\033[31mb", 10},
      {"\xff\xfe", 64, "\\377\\376", 8},
      {"\xc2\x9b"
       "x",
       64, "\\302\\233x", 9},  // C1 control as UTF-8
      {"分数", 64, "分数", 6},
      {"abc", 3, "ab", 3},
      {"a\033", 4, "a", 5},  // the escape does not fit whole
      {"a分", 3, "a", 4},    // nor the character
      {"abc", 0, nullptr, 3},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(printable_text(c.text, c.size == 0 ? nullptr : out, c.size), c.length) << c.text;
    if (c.written != nullptr) {
      EXPECT_STREQ(out, c.written) << c.text;
    }
  }
}

TEST_F(ScoreStoreTest, ANamedPlaceThatIsNoTableIsRefusedBeforeAnythingIsMade) {
  stdfs::create_directories(dir_ / "Documents");
  write_file(dir_ / "Documents" / "letter", "dear");
  write_file(dir_ / "notes.txt", "not a table\n");
  write_file(dir_ / "empty", "");
  write_file(dir_ / "table", kSeeded);
  write_file(dir_ / "crlf", "# tovalin scores 1\r\n7\t2026-01-01T10:00:00Z\r\n");
  std::string long_table = kSeeded;
  while (long_table.size() < 10000) long_table += "\n";
  write_file(dir_ / "long", long_table);
  write_file(dir_ / "later", "# tovalin scores 2\nwritten by a later game\n");
  const std::string folder = "--scores-file names a folder, not a score table:";
  const std::string other = "--scores-file names a link or a special file, not a score table:";
  const std::string not_table = "--scores-file names a file that is not a score table:";
  struct Case {
    std::string name;  // under dir_, or absolute when it starts with "/"
    std::string what;  // "" when the name is accepted
  };
  std::vector<Case> cases = {
      {"Documents", folder},
      {"Documents/", folder},
      {".", folder},
      {"Documents/.", folder},
      {"..", folder},
      {"Documents/..", folder},
      {"/", folder},
      {"new/", folder},
      {"notes.txt", not_table},
      {"empty", not_table},
      {"table", ""},
      {"crlf", ""},
      {"long", ""},
      {"missing", ""},
      {"later", ""},  // a table of a later version is a table
      {"not-yet/scores",
       "--scores-file: the folder " + (dir_ / "not-yet").string() + " does not exist:"},
      {"notes.txt/scores", "--scores-file: " + (dir_ / "notes.txt").string() + " is not a folder:"},
  };
#ifndef _WIN32
  mkfifo((dir_ / "fifo").string().c_str(), 0600);
  stdfs::create_symlink("table", dir_ / "link");
  cases.push_back({"fifo", other});
  cases.push_back({"link", other});
  // A name longer than the folder takes, with the lock's ".lock" after it; or in the folder's.
  const std::string longest(255 - 5, 'n');
  cases.push_back({longest, ""});
  cases.push_back({longest + "n",
                   "--scores-file: the score file's name is too long: with \".lock\" it takes 256 "
                   "bytes, and the folder takes names of at most 255:"});
  cases.push_back({std::string(256, 'f') + "/scores",
                   "--scores-file: cannot look into the folder " +
                       (dir_ / std::string(256, 'f')).string() + ": File name too long:"});
#endif
  auto everything = [this] { return paths_below(dir_); };
  const std::vector<std::string> before = everything();
  for (const Case& c : cases) {
    std::string path = c.name[0] == '/' ? c.name : (dir_ / c.name).string();
    if (c.name == "." || c.name == "..") path = c.name;
    char what[600] = "";
    EXPECT_EQ(scores_file_named_ok(path.c_str(), what, sizeof what), c.what.empty()) << c.name;
    EXPECT_EQ(what, c.what) << c.name;
  }
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(read_file(dir_ / "table"), kSeeded);
}

// A lock held by another game, as a second open file of the lock holds it: the game waits at
// most about two seconds, at start and at a game over, then goes on without the table.
class HeldLock {
 public:
  explicit HeldLock(const stdfs::path& lock) {
#ifdef _WIN32
    file_ = CreateFileW(lock.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    EXPECT_TRUE(LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
#else
    fd_ = open(lock.string().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
#endif
  }
  ~HeldLock() {
#ifdef _WIN32
    CloseHandle(file_);
#else
    close(fd_);
#endif
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

double seconds_taken(const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game waits kScoreLockWaitMs (2 s); the test waits a shorter while of the same kind.
TEST_F(ScoreStoreTest, ALockHeldByAnotherGameIsWaitedForAtMostTheLockWaitThenTheGameGoesOn) {
  static_assert(kScoreLockWaitMs == 2000, "the game waits about two seconds");
  constexpr int kWaitMs = 300;
  scores_set_lock_wait_ms(kWaitMs);
  write_file(table(), kSeeded);
  GameRecord record{true, 0, false};
  {
    HeldLock other(dir_ / "scores.lock");
    double at_start = seconds_taken([this] { start(); });
    EXPECT_EQ(scores_table().count, 2);  // read without the lock, as it reads whole
    double at_game_over =
        seconds_taken([&record] { record = scores_record_at(50, "2026-02-01T10:00:00Z"); });
    for (double taken : {at_start, at_game_over}) {
      EXPECT_GE(taken, kWaitMs / 1000.0 * 0.95);
      EXPECT_LT(taken, kWaitMs / 1000.0 + 1.0);
    }
  }
  EXPECT_FALSE(record.recorded);
  EXPECT_EQ(notices(), "tovalin: score not recorded: the table is locked by another game\n");
  EXPECT_EQ(read_file(table()), kSeeded);
  // Let go of, the lock is taken at once by the next game over.
  EXPECT_LT(
      seconds_taken([] { EXPECT_TRUE(scores_record_at(51, "2026-02-01T10:01:00Z").recorded); }),
      1.0);
  scores_set_lock_wait_ms(kScoreLockWaitMs);
}

#ifndef _WIN32
volatile sig_atomic_t signals_noted = 0;

// Signals sent to the game while it waits for another game's lock, which lets go of it 0.7 s
// after: one that ends the game cuts the wait short, and the game is not recorded; after one the
// game goes on after (a resize, Ctrl+Z and fg), the wait goes on and the game is recorded, the
// signal noted once the wait is over.
TEST_F(ScoreStoreTest, OnlyASignalThatEndsTheGameCutsTheWaitForALockShort) {
  struct Case {
    std::vector<int> signals;  // sent one after the other, 0.2 s into the wait
    bool cut_short;
    int noted;  // handlers run: a continue discards the stop still held back
  };
  const Case cases[] = {{{SIGALRM}, true, 1},
                        {{SIGTERM}, true, 1},
                        {{SIGWINCH}, false, 1},
                        {{SIGTSTP, SIGCONT}, false, 1}};
  int minute = 0;
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.signals);
    write_file(table(), kSeeded);
    start();
    // As the game's handlers are installed: without SA_RESTART, the signal only noted.
    struct sigaction action {};
    action.sa_handler = [](int) { signals_noted = signals_noted + 1; };
    sigemptyset(&action.sa_mask);
    std::vector<struct sigaction> old(c.signals.size());
    for (size_t i = 0; i < c.signals.size(); ++i) sigaction(c.signals[i], &action, &old[i]);
    signals_noted = 0;
    auto other = std::make_unique<HeldLock>(dir_ / "scores.lock");
    // The other game: the signals at 0.2 s, to this thread, its lock let go of 0.7 s later.
    pthread_t waiting = pthread_self();
    std::thread other_game([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (int sig : c.signals) pthread_kill(waiting, sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      other.reset();
    });
    char when[40];
    std::snprintf(when, sizeof when, "2026-02-01T10:%02d:00Z", minute++);
    GameRecord record{};
    double taken = seconds_taken([&] { record = scores_record_at(50, when); });
    other_game.join();
    for (size_t i = 0; i < c.signals.size(); ++i) sigaction(c.signals[i], &old[i], nullptr);
    EXPECT_EQ(signals_noted, c.noted) << label;
    if (c.cut_short) {
      EXPECT_LT(taken, 0.6) << label;
      EXPECT_FALSE(record.recorded) << label;
      EXPECT_EQ(notices(), "tovalin: score not recorded: the table is locked by another game\n")
          << label;
      EXPECT_EQ(read_file(table()), kSeeded) << label;
    } else {
      EXPECT_GE(taken, 0.85) << label;
      EXPECT_LT(taken, 1.9) << label;
      EXPECT_TRUE(record.recorded) << label;
      EXPECT_EQ(notices(), "") << label;
      EXPECT_EQ(scores_table().count, 3) << label;
    }
    scores_stop();
  }
}
#endif

// What is in a folder, every regular file with its bytes and every link with its target,
// without following any link.
std::map<std::string, std::string> contents_of(const stdfs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    stdfs::file_status status = entry.symlink_status();
    if (stdfs::is_symlink(status)) {
      contents[name] = "link to " + stdfs::read_symlink(entry.path()).string();
    } else if (stdfs::is_regular_file(status)) {
      contents[name] = read_file(entry.path());
    } else {
      contents[name] = stdfs::is_directory(status) ? "folder" : "special file";
    }
  }
  return contents;
}

TEST_F(ScoreStoreTest, ALinkAFifoOrAFolderInPlaceOfTheStoreFilesIsRefusedAndNeverWaitedOn) {
  [[maybe_unused]] constexpr char kSpecial[] =
      " is a link or a special file, not a file; it is left as it is";
  constexpr char kFolder[] = " is a folder, not a file; it is left as it is";
  struct Case {
    const char* place;
    void (*make)(const stdfs::path& dir);
    const char* file;  // the one refused
    const char* said;  // in the reason, after its name
  };
  const Case cases[] = {
#ifndef _WIN32
      {"a FIFO at the table",
       [](const stdfs::path& dir) { mkfifo((dir / "scores").string().c_str(), 0600); }, "scores",
       kSpecial},
      {"a FIFO at the temporary file",
       [](const stdfs::path& dir) {
         write_file(dir / "scores", kSeeded);
         mkfifo((dir / "scores.tmp").string().c_str(), 0600);
       },
       "scores.tmp", kSpecial},
      {"a link at the temporary file",
       [](const stdfs::path& dir) {
         write_file(dir / "scores", kSeeded);
         write_file(dir / "notes.txt", "the player's notes\n");
         stdfs::create_symlink("notes.txt", dir / "scores.tmp");
       },
       "scores.tmp", kSpecial},
      {"a dangling link at the lock",
       [](const stdfs::path& dir) {
         write_file(dir / "scores", kSeeded);
         stdfs::create_symlink("made-through-the-link", dir / "scores.lock");
       },
       "scores.lock", kSpecial},
      {"a link at the table",
       [](const stdfs::path& dir) {
         write_file(dir / "notes.txt", kSeeded);
         stdfs::create_symlink("notes.txt", dir / "scores");
       },
       "scores", kSpecial},
#endif
      {"a folder at the table",
       [](const stdfs::path& dir) {
         stdfs::create_directories(dir / "scores");
         write_file(dir / "scores" / "inside", "kept");
       },
       "scores", kFolder},
      {"a folder at the temporary file",
       [](const stdfs::path& dir) {
         write_file(dir / "scores", kSeeded);
         stdfs::create_directories(dir / "scores.tmp");
       },
       "scores.tmp", kFolder},
      {"a folder at the lock",
       [](const stdfs::path& dir) {
         write_file(dir / "scores", kSeeded);
         stdfs::create_directories(dir / "scores.lock");
       },
       "scores.lock", kFolder},
  };
  for (const Case& c : cases) {
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    c.make(dir_);
    std::map<std::string, std::string> before = contents_of(dir_);
    start();
    // What is in place of the table or its lock is seen at start, and said before the game; the
    // temporary file only when a game ends.
    const bool seen_at_start = std::string(c.file) != "scores.tmp";
    EXPECT_EQ(start_notices(), seen_at_start ? "tovalin: this game's score will not be kept: " +
                                                   (dir_ / c.file).string() + c.said + "\n"
                                             : "")
        << c.place;
    GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
    EXPECT_FALSE(record.recorded) << c.place;
    std::map<std::string, std::string> after = contents_of(dir_);
    if (before.count("scores.lock") == 0) after.erase("scores.lock");
    EXPECT_EQ(after, before) << c.place;
    EXPECT_EQ(notices(), "tovalin: score not recorded: " + (dir_ / c.file).string() + c.said + "\n")
        << c.place;
    scores_stop();
  }
}

// Windows allows no control characters in a file's name.
#ifndef _WIN32
TEST_F(ScoreStoreTest, NamesInMessagesAreEscaped) {
  stdfs::path odd = dir_ / "sc\033[2Jores";
  write_file(odd, "not a table\n");
  scores_start(odd.string().c_str());
  std::string said = notices();
  EXPECT_EQ(said.find('\033'), std::string::npos) << said;
  EXPECT_NE(said.find("sc\\033[2Jores"), std::string::npos) << said;
  EXPECT_NE(said.find("sc\\033[2Jores.bad-"), std::string::npos) << said;
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(scores_list(odd.string().c_str(), out, out), 0);  // the new, empty table
  std::rewind(out);
  char listed[512] = "";
  size_t n = std::fread(listed, 1, sizeof listed - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(listed, n).find('\033'), std::string::npos) << listed;
}
#endif

#ifndef _WIN32
TEST(ScorePlace, ARelativeXdgStateHomeOrHomeIsNamedAsRelativeAndIgnored) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    const char* said;  // nullptr: a place is found
  };
  const Case cases[] = {
      {"rel", nullptr,
       "no place for the score table: XDG_STATE_HOME is relative ('rel') and ignored, and HOME "
       "is not set"},
      {nullptr, "home",
       "no place for the score table: XDG_STATE_HOME is not set, and HOME is "
       "relative ('home') and ignored"},
      {"", "", "no place for the score table: XDG_STATE_HOME is empty, and HOME is empty"},
      {"rel\033", "/nonexistent-home", nullptr},
  };
  std::string saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    };
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    char error[300] = "";
    bool found = score_file_locate(nullptr, false, error, sizeof error);
    EXPECT_EQ(found, c.said == nullptr) << error;
    if (c.said != nullptr) {
      EXPECT_STREQ(error, c.said);
    } else {
      EXPECT_STREQ(score_file_name(), "/nonexistent-home/.local/state/tovalin/scores");
    }
  }
  setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}
#endif

#ifdef TOVALIN_WRAP_RENAME
TEST_F(ScoreStoreTest, ATableThatCannotBeReadNowIsLeftWhereItIsAndTheGameIsNotRecorded) {
  struct Case {
    int* fault;
    int error;
    const char* said;
  };
  const Case cases[] = {{&table_open_error, EMFILE, "cannot open "},
                        {&table_open_error, EACCES, "cannot open "},
                        {&table_read_error, EIO, "cannot read "}};
  for (const Case& c : cases) {
    write_file(table(), kSeeded);
    // At start the table is left as it is and nothing is said yet...
    *c.fault = c.error;
    start();
    EXPECT_EQ(notices(), "") << c.said;
    // ...and when the game ends, it is not recorded, with one reason.
    GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
    *c.fault = 0;
    EXPECT_FALSE(record.recorded) << c.said;
    EXPECT_EQ(read_file(table()), kSeeded) << c.said;
    EXPECT_EQ(files(), (std::vector<std::string>{"scores", "scores.lock"})) << c.said;
    EXPECT_EQ(notices(), std::string("tovalin: score not recorded: ") + c.said + table().string() +
                             ": " + std::strerror(c.error) + "\n");
    EXPECT_TRUE(scores_record_at(51, "2026-02-01T10:01:00Z").recorded) << c.said;
    EXPECT_EQ(scores_table().count, 3) << c.said;
    scores_stop();
  }
}

TEST_F(ScoreStoreTest, WithTheTableOffAGameOverTakesNoTime) {
  scores_stop();
  int before = local_times;
  EXPECT_FALSE(scores_record(50).recorded);
  EXPECT_EQ(local_times, before);
  start();
  EXPECT_TRUE(scores_record(50).recorded);
  EXPECT_GT(local_times, before);
}
#endif

TEST_F(ScoreStoreTest, ATableOfAVersionThisGameDoesNotKnowIsLeftAsItIsAndNotRecordedInto) {
  const std::string later = "# tovalin scores 2\n40\t2026-01-01T10:00:00Z\tsomething new\n";
  write_file(table(), later);
  const std::string why = "the score table " + table().string() +
                          " is of version 2, which this game does not know; it is left as it is";
  start();
  EXPECT_EQ(start_notices(), "tovalin: this game's score will not be kept: " + why + "\n");
  EXPECT_EQ(scores_table().count, 0);
  GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
  EXPECT_FALSE(record.recorded);
  EXPECT_EQ(notices(), "tovalin: score not recorded: " + why + "\n");
  EXPECT_EQ(read_file(table()), later);
  EXPECT_EQ(files(), (std::vector<std::string>{"scores", "scores.lock"}));
  std::string said;
  {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(scores_list(table().string().c_str(), out, err), 1);
    std::rewind(err);
    char chunk[1024] = "";
    said.assign(chunk, std::fread(chunk, 1, sizeof chunk, err));
    std::fclose(out);
    std::fclose(err);
  }
  EXPECT_EQ(said, "tovalin: " + table().string() +
                      ": a score table of version 2, which this game does not know; left as it "
                      "is\n");
  EXPECT_EQ(read_file(table()), later);
}

// Tables that are well formed whatever their length up to 1 MiB, or that begin with a UTF-8
// byte-order mark, are read and kept; one past 1 MiB is moved aside.
TEST_F(ScoreStoreTest, AnyWellFormedTableUpToAMebibyteIsReadAndOnePastItIsMovedAside) {
  std::string many = "# tovalin scores 1\n";
  for (int i = 0; i < 150; ++i) many += std::to_string(i) + "\t2026-01-01T10:00:00Z\n";
  std::string huge = kSeeded;
  huge.resize((size_t{1} << 20) + 1, '\n');
  std::string at_most = kSeeded;
  at_most.resize(size_t{1} << 20, '\n');
  struct Case {
    const char* what;
    std::string text;
    int count;   // games read at start
    bool moved;  // moved aside as too long
  };
  const Case cases[] = {
      {"150 lines", many, 10, false},
      {"a byte-order mark", "\xEF\xBB\xBF" + std::string(kSeeded), 2, false},
      {"1 MiB", at_most, 2, false},
      {"1 MiB and a byte", huge, 0, true},
  };
  for (const Case& c : cases) {
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    write_file(table(), c.text);
    start();
    EXPECT_EQ(scores_table().count, c.count) << c.what;
    std::string said = start_notices();
    EXPECT_EQ(said.find("was too long for a score table") != std::string::npos, c.moved)
        << c.what << ": " << said;
    EXPECT_EQ(files()[0].rfind("scores.bad-", 0) == 0, c.moved) << c.what;
    EXPECT_TRUE(scores_record_at(500, "2026-02-01T10:00:00Z").recorded) << c.what;
    EXPECT_EQ(scores_table().count, std::min(c.count + 1, kScoreTableSize)) << c.what;
    EXPECT_EQ(read_file(table()).rfind("# tovalin scores 1\n500\t", 0), 0u) << c.what;
    scores_stop();
  }
}

#ifndef _WIN32
// Where the table goes without --scores-file: only the game's own folders are made, below a
// home (or state) folder that is there, never that folder itself.
TEST(ScorePlace, OnlyTheGamesOwnFoldersAreMadeBelowAHomeThatIsThere) {
  const stdfs::path dir = fresh_test_folder("tovalin-place");
  const std::string d = dir.string();
  struct Case {
    const char* state;  // nullptr: unset; "@" stands for the test's folder
    const char* home;
    const char* made;  // the table's folder, or nullptr when there is no place
    const char* said;  // the reason when there is none
  };
  const Case cases[] = {
      {nullptr, "@/home", "@/home/.local/state/tovalin", nullptr},
      {nullptr, "@/no-home", nullptr,
       "no place for the score table: HOME ('@/no-home') does not exist"},
      {nullptr, "@/a-file", nullptr,
       "no place for the score table: HOME ('@/a-file') is not a folder"},
      {"@/state", "@/home", "@/state/tovalin", nullptr},
      {"@/no-state", "@/home", nullptr,
       "no place for the score table: XDG_STATE_HOME ('@/no-state') does not exist"},
      {"@/home/.local/state", "@/home/", "@/home/.local/state/tovalin", nullptr},
      {"@/no-home/.local/state", "@/no-home", nullptr,
       "no place for the score table: HOME ('@/no-home') does not exist"},
  };
  auto in_dir = [&d](const char* text) {
    std::string out = text;
    for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@')) {
      out.replace(at, 1, d);
    }
    return out;
  };
  std::string saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    stdfs::remove_all(dir);
    stdfs::create_directories(dir / "home");
    stdfs::create_directories(dir / "state");
    write_file(dir / "a-file", "");
    const std::vector<std::string> before = paths_below(dir);
    if (c.state == nullptr) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", in_dir(c.state).c_str(), 1);
    }
    setenv("HOME", in_dir(c.home).c_str(), 1);
    char error[600] = "";
    bool found = score_file_locate(nullptr, true, error, sizeof error);
    EXPECT_EQ(found, c.made != nullptr) << c.home << ": " << error;
    if (c.made != nullptr) {
      EXPECT_TRUE(stdfs::is_directory(in_dir(c.made))) << c.made;
      EXPECT_EQ(std::string(score_file_name()), in_dir(c.made) + "/scores");
      EXPECT_EQ(stdfs::status(in_dir(c.made)).permissions() & stdfs::perms::all,
                stdfs::perms::owner_all);
    } else {
      EXPECT_EQ(std::string(error), in_dir(c.said));
      EXPECT_EQ(paths_below(dir), before) << c.said;
    }
  }
  setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
  stdfs::remove_all(dir);
}
#endif

#ifdef _WIN32
// Where the table goes on Windows: %LOCALAPPDATA%\Tovalin, made by the game, below a
// %LOCALAPPDATA% that is there; one that is not is never made, and the game says so at start.
TEST(ScorePlace, TheTablesFolderIsMadeOnlyInALocalAppDataThatIsThere) {
  const stdfs::path dir = fresh_test_folder("tovalin-place");
  wchar_t saved[1024] = L"";
  DWORD saved_length = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 1024);
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.wstring().c_str());
  char error[600] = "";
  EXPECT_TRUE(score_file_locate(nullptr, true, error, sizeof error)) << error;
  EXPECT_TRUE(stdfs::is_directory(dir / "Tovalin"));
  EXPECT_EQ(std::string(score_file_name()), (dir / "Tovalin" / "scores").string());

  const stdfs::path missing = dir / "not-there";
  SetEnvironmentVariableW(L"LOCALAPPDATA", missing.wstring().c_str());
  const std::string why =
      "no place for the score table: LOCALAPPDATA ('" + missing.string() + "') does not exist";
  EXPECT_FALSE(score_file_locate(nullptr, true, error, sizeof error));
  EXPECT_EQ(std::string(error), why);
  scores_start(nullptr);
  EXPECT_EQ(start_notices(), "tovalin: this game's score will not be kept: " + why + "\n");
  EXPECT_FALSE(scores_record_at(50, "2026-02-01T10:00:00Z").recorded);
  EXPECT_EQ(notices(), "tovalin: score not recorded: " + why + "\n");
  scores_stop();
  EXPECT_FALSE(stdfs::exists(missing));
  SetEnvironmentVariableW(L"LOCALAPPDATA", saved_length > 0 ? saved : nullptr);
  stdfs::remove_all(dir);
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
