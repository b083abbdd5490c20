// SPDX-License-Identifier: MIT
// The real game in a pseudo-terminal: options, errors, and every way out leaving the terminal
// as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/model/vt.h"
#include "tests/e2e/pty_game.h"
#include "tests/e2e/steer.h"
#include "tests/mini_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal is handed back: same settings, the main screen again, colours reset, ASCII,
// autowrap on and the cursor shown, after the last hide.
void expect_terminal_restored(const PtyGame& game) {
  EXPECT_TRUE(same_settings(game.settings_before(), game.settings_now()));
  const std::string& out = game.output();
  size_t hidden = out.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  size_t back = out.find("\x1b[?1049l", hidden);
  ASSERT_NE(back, std::string::npos) << "still on the game's screen";
  for (const char* sane : {"\x1b[?25h", "\x1b[?7h"}) {
    EXPECT_NE(out.find(sane, hidden), std::string::npos) << sane + 1;
  }
  // Attributes and character set once more on the user's screen, which brings back its own.
  for (const char* sane : {"\x1b[0m", "\x1b(B\x0f"}) {
    EXPECT_NE(out.find(sane, back), std::string::npos) << sane + 1;
  }
  EXPECT_FALSE(game.screen().on_alternate_screen());
  // Focus reports, asked for while the game held the terminal, are off again.
  size_t focus_on = out.rfind("\x1b[?1004h");
  ASSERT_NE(focus_on, std::string::npos);
  EXPECT_NE(out.find("\x1b[?1004l", focus_on), std::string::npos);
  EXPECT_TRUE(game.screen().cursor_visible());
  EXPECT_EQ(game.screen().cursor_col(), 0);
}

TEST(Terminal, QuitWithNRestoresTheTerminalAndExitsWithTheScore) {
  PtyGame game({"--seed", "7"});
  ASSERT_TRUE(game.wait_for("按任意键开始游戏"));
  game.send(" ");
  ASSERT_TRUE(game.wait_for("得分："));
  ASSERT_TRUE(game.play_until_game_over());
  game.send("n");
  int status = game.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the ship never fired
  // The user's screen, as it was before the game (never written: '?'), with the summary on the
  // line the game started from, and the shell's prompt to go below it.
  EXPECT_EQ(game.screen().row_text(0).rfind("EXIT  得分：0  最高分：", 0), 0u)
      << game.screen().row_text(0);
  EXPECT_EQ(game.screen().row_text(1), std::string(100, '?'));
  EXPECT_FALSE(game.screen_has("GAME OVER"));
  EXPECT_EQ(game.screen().cursor_row(), 1);
  expect_terminal_restored(game);
}

// Terminals that start the game before they know their size (qterminal: 0 x 0, then the real one
// some 60 ms later; on its first run 58 x 15 for a moment in between) are waited for; one that
// never tells, or stays too small, is refused after about a second.
TEST(Terminal, ASizeThatComesLateIsWaitedForAboutASecond) {
  struct Step {
    int after_ms;  // since the one before
    int rows;
    int cols;
  };
  struct LateCase {
    const char* name;
    std::vector<Step> steps;  // from 0 x 0
  };
  const LateCase cases[] = {
      {"0 x 0, then the size", {{60, 26, 90}}},
      {"0 x 0, too small, then the size", {{60, 15, 58}, {140, 26, 98}}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyGame game({}, 0, 0);
    for (const Step& step : c.steps) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.after_ms));
      game.resize(step.rows, step.cols);
    }
    ASSERT_TRUE(game.wait_for("按任意键开始游戏", 3000)) << game.output();
    EXPECT_EQ(game.screen().row_text(0).substr(0, 7), "Tovalin");
    // Painted at the size it settled on, to its last cell.
    const Step& last = c.steps.back();
    EXPECT_EQ(game.screen().bg(last.rows - 1, last.cols - 1), 40);
    game.send("\x03");
    game.finish();
  }
}

TEST(Terminal, ASizeThatNeverComesOrStaysTooSmallIsRefusedAfterAboutASecond) {
  struct RefusedCase {
    int rows;
    int cols;
    const char* reason;
  };
  const RefusedCase cases[] = {
      {0, 0, "cannot read the terminal's size"},
      {20, 40, "the terminal is too small: 44x23 needed, 40x20 found"},
      {22, 100, "the terminal is too small: 44x23 needed, 100x22 found"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.reason);
    auto started = Clock::now();
    PtyGame game({}, c.rows, c.cols);
    int status = game.finish(4000);
    auto waited = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(game.output().find(c.reason), std::string::npos) << game.output();
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_TRUE(same_settings(game.settings_before(), game.settings_now()));
    EXPECT_EQ(game.output().find("\x1b["), std::string::npos) << "the terminal was drawn on";
  }
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state == "Z";  // ended, waiting for a parent that may never reap it
}

// A launcher that starts the game in the background and exits under it (a desktop entry's
// wrapper, `sh -c 'tovalin </dev/tty &'`): the game ends with it, within a second or two, and
// leaves the terminal as it found it, never raw.
TEST(Terminal, AGameWhoseLauncherExitsUnderItEndsAndLeavesTheTerminalSane) {
  char pid_file[] = "/tmp/tovalin-launcher-XXXXXX";
  int fd = mkstemp(pid_file);
  ASSERT_GE(fd, 0);
  close(fd);
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  int master = -1;
  pid_t launcher = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    std::string script = std::string(TOVALIN_BINARY) + " --no-scores </dev/tty & echo $! > " +
                         pid_file + "; sleep 0.5";
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  termios before{};
  tcgetattr(master, &before);
  // Reads (and drops) what the game writes, so that it never waits on a full terminal.
  auto drain = [master] {
    char buffer[65536];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(master, buffer, sizeof buffer) > 0) {
    }
  };
  bool raw = false;
  int status = 0;
  while (waitpid(launcher, &status, WNOHANG) == 0) {
    drain();
    termios now{};
    if (tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0) raw = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(raw) << "the game never took the terminal";
  pid_t game = std::atoi(read_text(pid_file).c_str());
  std::remove(pid_file);
  ASSERT_GT(game, 0);
  auto launcher_gone = Clock::now();
  while (Clock::now() - launcher_gone < std::chrono::milliseconds(2000) && !process_gone(game)) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(process_gone(game)) << "the game outlived its launcher by 2 s";
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_TRUE(same_settings(before, after)) << "the terminal was left in the game's settings";
  close(master);
  if (!process_gone(game)) kill(game, SIGKILL);
}

TEST(Terminal, CtrlCRestoresTheTerminalAndEndsBySigint) {
  struct Case {
    const char* when;
    bool start_playing;
  };
  for (Case c : {Case{"on the instruction screen", false}, Case{"while playing", true}}) {
    PtyGame game({});
    ASSERT_TRUE(game.wait_for("按任意键开始游戏")) << c.when;
    if (c.start_playing) {
      game.send(" ");
      ASSERT_TRUE(game.wait_for("得分：")) << c.when;
    }
    game.send("\x03");
    int status = game.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << c.when;
    EXPECT_EQ(WTERMSIG(status), SIGINT) << c.when;
    expect_terminal_restored(game);
  }
}

TEST(Terminal, RawModeKeepsSignalsAndDropsEchoAndFlowControl) {
  PtyGame game({});
  ASSERT_TRUE(game.wait_for("按任意键开始游戏"));
  termios raw = game.settings_now();
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_TRUE(raw.c_lflag & ISIG);
  EXPECT_FALSE(raw.c_iflag & IXON);
  game.send("\x13 ");  // Ctrl+S must not freeze the output
  EXPECT_TRUE(game.wait_for("得分："));
}

// A terminal that reports 65535 x 65535 (a broken or hostile emulator) costs what an ordinary
// one does but for a bounded repaint: the screen model and its update cover only what the game
// draws, and a full repaint paints the terminal beyond them up to kMaxPaintedRows x
// kMaxPaintedCols blanks, a run a row.
TEST(Terminal, AHugeReportedSizePlaysAtTheCostOfAnOrdinaryOne) {
  struct Run {
    long peak_kb;
    size_t first_screen_bytes;
  };
  auto play = [](int rows, int cols) {
    PtyGame game({"--seed", "3"}, rows, cols);
    EXPECT_TRUE(game.wait_for("按任意键开始游戏")) << rows << "x" << cols;
    size_t first_screen = game.output().size();
    game.send(" ");
    EXPECT_TRUE(game.wait_for("得分：")) << rows << "x" << cols;
    game.send("\x1b[D \x1b[C ");
    game.pump(300);
    long peak = game.proc_status_kb("VmHWM:");
    game.send("\x03");
    int status = game.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << rows << "x" << cols;
    return Run{peak, first_screen};
  };
  Run ordinary = play(30, 100);
  Run huge = play(65535, 65535);
  std::printf("peak RSS: %ld kB at 100x30, %ld kB at 65535x65535\n", ordinary.peak_kb,
              huge.peak_kb);
  ASSERT_GT(ordinary.peak_kb, 0);
  // The painted blanks beyond the model: a byte each, and a move (at most 14 bytes) a row.
  constexpr size_t kPaintedRows = 200;
  constexpr size_t kPaintedBytes = kPaintedRows * 640 + kPaintedRows * 14;
  // Within a tenth and the frame buffer's room for the blanks: the model grows from 100 x 30 to
  // its cap of 160 x 40 cells, a few kB.
  EXPECT_LT(huge.peak_kb,
            ordinary.peak_kb + ordinary.peak_kb / 10 + static_cast<long>(2 * kPaintedBytes / 1024))
      << huge.peak_kb << " kB against " << ordinary.peak_kb << " kB";
  // The first screen paints the model's cells black, up to its cap of 160 x 40, and the blanks
  // beyond it up to their bound, no further.
  constexpr size_t kCapCells = size_t{160} * 40;
  constexpr size_t kOrdinaryCells = size_t{100} * 30;
  EXPECT_LE(huge.first_screen_bytes,
            ordinary.first_screen_bytes * kCapCells / kOrdinaryCells + kPaintedBytes)
      << huge.first_screen_bytes << " bytes against " << ordinary.first_screen_bytes;
  EXPECT_GT(huge.first_screen_bytes, kPaintedBytes / 2) << "nothing painted beyond the model";
}

// A terminal that stops reading (a frozen emulator, a stalled ssh link) fills up, and a write to
// it waits. SIGTERM must still end the game, soon, with the terminal's settings given back.
TEST(Terminal, ATerminalThatStopsReadingDoesNotHoldUpAQuit) {
  PtyGame game({"--seed", "4"});
  ASSERT_TRUE(game.wait_for("按任意键开始游戏"));
  game.send(" ");
  ASSERT_TRUE(game.wait_for("得分："));
  // From now on nothing is read. Each resize makes the game repaint the whole screen, so the
  // terminal's buffer fills quickly.
  bool full = false;
  for (int i = 0; i < 1000 && !full; ++i) {
    game.resize(30, i % 2 == 0 ? 101 : 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    full = game.output_full();
  }
  ASSERT_TRUE(full) << "the terminal's buffer never filled";
  // The enemies keep moving, so the game always has a frame to send: it is waiting to write.
  // In a wait for output, not for a key: while playing, a key wait has a time limit. The frame
  // before the terminal filled may have gone out whole, and its key wait (up to an enemy step,
  // longer on a loaded machine) comes first: the game is looked at until it waits to write. The
  // kernel moves bytes on from a full terminal's first buffer to the next, and a small frame may
  // still find room there: a resize asks for a whole screen, and the terminal is filled again.
  std::string channel;
  std::string call;
  bool waits_to_write = false;
  for (int look = 0; !waits_to_write && look < 60; ++look) {
    if (look > 0 && look % 4 == 0) {
      game.resize(30, look % 8 == 0 ? 101 : 100);
      (void)game.output_full();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    channel = game.proc_file("wchan");
    call = game.proc_file("syscall");
    // poll: waiting for room; a write that blocks sleeps in the terminal's wait_woken.
    bool in_wait = channel.find("poll") != std::string::npos || channel == "wait_woken" ||
                   channel.find("write") != std::string::npos;
#if defined(__x86_64__)
    // "7 FDS NFDS TIMEOUT ..." for poll: two descriptors (the terminal, the signal pipe) and no
    // time limit.
    if (in_wait && call.rfind("7 ", 0) == 0) {
      std::istringstream words(call);
      std::string number, fds, nfds, timeout;
      words >> number >> fds >> nfds >> timeout;
      in_wait = nfds == "0x2" && timeout == "0xffffffff";
    }
#endif
    waits_to_write = in_wait;
  }
  EXPECT_TRUE(waits_to_write) << "not waiting to write, but in " << channel << ": " << call;

  auto sent = Clock::now();
  kill(game.pid(), SIGTERM);
  int status = 0;
  bool ended = false;
  while (Clock::now() - sent < std::chrono::milliseconds(2000)) {
    if (waitpid(game.pid(), &status, WNOHANG) == game.pid()) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ended) << "still running 2 s after SIGTERM, in " << game.proc_file("wchan");
  game.forget_process();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(same_settings(game.settings_before(), game.settings_now()));
}

// Under setsid -w the terminal belongs to the shell's session: the game would fight the shell
// for every key.
TEST(Terminal, AStandardInputThatIsNotTheControllingTerminalIsRefused) {
  PtyGame game({}, 30, 100, {}, false);
  int status = game.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(game.output(), "tovalin: standard input is not the controlling terminal\r\n");
  EXPECT_TRUE(same_settings(game.settings_before(), game.settings_now()));
}

// Locales of the test's own, made from Debian's locale sources with localedef into the build
// tree (LOCPATH), once: no root needed. Each is made aside and renamed into place, so that tests
// running side by side never see half of one. Empty when localedef is missing.
std::string test_locales() {
  static const std::string dir = [] {
    std::string path = TOVALIN_TEST_LOCALES;
    const char* wanted[][3] = {{"zh_CN", "GBK", "zh_CN.GBK"},
                               {"en_US", "ISO-8859-1", "en_US.ISO-8859-1"}};
    for (const auto& w : wanted) {
      std::string target = path + "/" + w[2];
      if (access((target + "/LC_CTYPE").c_str(), R_OK) == 0) continue;
      std::string aside = path + "/.making-";
      aside += std::to_string(getpid());
      aside += std::string("-") + w[2];
      std::string command = "mkdir -p '" + path + "' && localedef -c -i ";
      command += std::string(w[0]) + " -f " + w[1] + " '";
      command += aside + "' >/dev/null 2>&1";
      (void)!std::system(command.c_str());
      if (rename(aside.c_str(), target.c_str()) != 0) {
        (void)!std::system(("rm -rf '" + aside + "'").c_str());  // made by another test first
      }
      if (access((target + "/LC_CTYPE").c_str(), R_OK) != 0) return std::string();
    }
    return path;
  }();
  return dir;
}

// The bytes the game wrote, read as GBK: the escape sequences are ASCII in both.
std::string from_gbk(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's value for a failure
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(bytes.size() * 2 + 16, '\0');
  std::string in = bytes;
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  size_t result = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1))
    return "not GBK at byte " + std::to_string(in.size() - in_left);
  out.resize(out.size() - out_left);
  return out;
}

TEST(Locale, UnderAGbkLocaleTheTextsReachTheTerminalInGbk) {
  std::string locales = test_locales();
  if (locales.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "localedef could not make the test locales";
    GTEST_SKIP() << "localedef is missing (Debian: locales)";
  }
  PtyGame game({"--seed", "7"}, 30, 100, {"LOCPATH=" + locales, "LC_ALL=zh_CN.GBK", "TERM=xterm"});
  game.pump(500);
  game.send(" ");
  game.pump(400);
  game.send("\x1b[D");
  game.pump(300);
  std::string raw = game.output();
  EXPECT_EQ(raw.find("游戏说明"), std::string::npos) << "UTF-8 bytes under a GBK locale";
  MiniTerminal term(30, 100);
  std::string text = from_gbk(raw);
  ASSERT_EQ(text.rfind("not GBK", 0), std::string::npos) << text;
  // The instruction screen, read as it went out on the game's empty screen (its first clear),
  // then the playfield after the key (the second).
  size_t first_frame = text.find("\x1b[2J", text.find("\x1b[2J") + 1);
  ASSERT_NE(first_frame, std::string::npos);
  MiniTerminal instructions(30, 100);
  instructions.feed(text.substr(0, first_frame));
  EXPECT_EQ(instructions.row_text(1).substr(0, 15), "游戏说明：");
  EXPECT_EQ(instructions.row_text(8).rfind("F 10秒火力全开，子弹无限，3连发", 0), 0u)
      << instructions.row_text(8);
  EXPECT_EQ(instructions.row_text(15).rfind("按任意键开始游戏", 0), 0u);
  term.feed(text);
  EXPECT_NE(term.row_text(19).find("得分：  0"), std::string::npos) << term.row_text(19);
  EXPECT_NE(term.row_text(13).find("子弹速度：（ms/格）"), std::string::npos);
  // Two columns a character, as in UTF-8: the value after the widest label ends at column 43.
  EXPECT_EQ(term.glyph(13, 43), U'0');
  EXPECT_EQ(term.glyph(15, 9), U'*') << "the arrow moved the ship";
}

// Terminals and locales the game cannot draw in: one line saying why, status 2, and nothing
// sent to the terminal. An unset TERM is taken as an xterm and plays.
TEST(Locale, TerminalsAndCharacterSetsTheGameCannotShowAreRefused) {
  std::string locales = test_locales();
  if (locales.empty() && std::getenv("CI") != nullptr) FAIL() << "no test locales";
  struct Case {
    std::vector<std::string> env;
    const char* reason;  // nullptr: the game plays
  };
  const Case cases[] = {
      {{"TERM=dumb"}, "TERM=dumb cannot place text"},
      {{"TERM=linux"}, "use a terminal emulator, or kmscon on the console"},
      {{"TERM=xterm", "LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1"},
       "character set ISO-8859-1 cannot show the texts; set a UTF-8 locale"},
      {{"TERM"}, nullptr},
      {{"TERM=xterm", "LC_ALL=xx_YY.UTF-8", "LANG"}, nullptr},  // not installed: taken as C
      {{"TERM=xterm", "LC_ALL=C"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& e : c.env) name += e + " ";
    if (locales.empty() && name.find("LOCPATH") != std::string::npos) continue;
    PtyGame game({}, 30, 100, c.env);
    if (c.reason == nullptr) {
      EXPECT_TRUE(game.wait_for("按任意键开始游戏")) << name;
      continue;
    }
    int status = game.finish();
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 2) << name;
    const std::string& out = game.output();
    EXPECT_NE(out.find(c.reason), std::string::npos) << name << out;
    EXPECT_EQ(out.rfind("tovalin: ", 0), 0u) << name << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << name << "one line: " << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << name << "the terminal was touched";
    EXPECT_TRUE(same_settings(game.settings_before(), game.settings_now())) << name;
  }
}

// Runs the binary with plain pipes (no terminal at all) and collects what it wrote.
struct ProcessRun {
  int status;
  std::string out;
  std::string err;
};

// With full_output, standard output is /dev/full: every write to it fails.
ProcessRun run_without_terminal(std::vector<std::string> args, bool full_output = false) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  args.insert(args.begin(), TOVALIN_BINARY);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0), dup2(out_pipe[1], 1), dup2(err_pipe[1], 2);
    if (full_output) dup2(open("/dev/full", O_WRONLY), 1);
    close(out_pipe[0]), close(err_pipe[0]);
    auto argv = argv_of(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]), close(err_pipe[1]);
  ProcessRun run{};
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<size_t>(n));
  close(out_pipe[0]), close(err_pipe[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(CommandLine, OptionsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* in_out;        // expected in standard output ("" = output must be empty)
    const char* in_err;        // expected in standard error ("" = must be empty)
    bool full_output = false;  // standard output is /dev/full
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: tovalin", ""},
      {{"--help"}, 0, "Needs a terminal emulator of at least 44x23 with colours", ""},
      {{"--version"}, 0, "tovalin " TOVALIN_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"--seed"}, 2, "", "missing number"},
      {{"--seed", "x1"}, 2, "", "not a seed"},
      {{"--seed", "99999999999"}, 2, "", "not a seed"},
      {{}, 2, "", "standard input is not a terminal"},
      {{"--seed", "3"}, 2, "", "standard input is not a terminal"},
      // "--" ends the options; the game takes no other arguments.
      {{"--"}, 2, "", "standard input is not a terminal"},
      {{"--seed=3", "--"}, 2, "", "standard input is not a terminal"},
      {{"--", "--help"}, 2, "", "unexpected argument '--help'"},
      {{"stray"}, 2, "", "unexpected argument 'stray'"},
      {{"--seed", "3", "-"}, 2, "", "unexpected argument '-'"},
      // An argument is echoed with its control characters escaped, never raw.
      {{"--\x1b[31mred\x07"}, 2, "", "unknown option '--\\033[31mred\\007'"},
      {{"\xc2\x9b"
        "2J"},
       2,
       "",
       "unexpected argument '\\302\\2332J'"},
      {{"--seed", "\xff"}, 2, "", "not a seed: '\\377'"},
      // An overlong form is not UTF-8 either, whatever it would spell; UTF-8 itself shows.
      {{"--\xe0\x80\x9b[2J"}, 2, "", "unknown option '--\\340\\200\\233[2J'"},
      {{"--游戏"}, 2, "", "unknown option '--游戏'"},
      // Help or version that cannot be written is an error.
      {{"--help"}, 1, "", "cannot write to standard output", true},
      {{"--version"}, 1, "", "cannot write to standard output", true},
  };
  for (const Case& c : cases) {
    ProcessRun run = run_without_terminal(c.args, c.full_output);
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    ASSERT_TRUE(WIFEXITED(run.status)) << name;
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << name;
    if (*c.in_out) {
      EXPECT_NE(run.out.find(c.in_out), std::string::npos) << name << ": " << run.out;
    } else {
      EXPECT_EQ(run.out, "") << name;
    }
    if (*c.in_err) {
      EXPECT_NE(run.err.find(c.in_err), std::string::npos) << name << ": " << run.err;
    } else {
      EXPECT_EQ(run.err, "") << name;
    }
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << name << ": raw control";
    if (c.status == 2 && std::string(c.in_err).find("terminal") != std::string::npos) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
  }
}

}  // namespace
