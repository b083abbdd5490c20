// SPDX-License-Identifier: MIT
// The real game on a pseudo-terminal, for the end-to-end tests: started as a new session's, fed
// keys, its output kept whole and shown on the small test terminal, its process looked at.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/steer.h"
#include "tests/mini_terminal.h"

namespace pty_game {

using Clock = std::chrono::steady_clock;

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The game on a pseudo-terminal of its own, as the controlling terminal of a new session, with
// changes to the environment: "NAME=value" sets a variable, "NAME" unsets it; run from `folder`
// when one is given.
class PtyGame {
 public:
  // Without `controlling`, the pty is the game's standard input and output but not its
  // controlling terminal (as under setsid -w).
  explicit PtyGame(std::vector<std::string> args, int rows = 30, int cols = 100,
                   std::vector<std::string> env = {}, bool controlling = true,
                   const std::string& folder = {})
      // The emulator behind the pty shows at most 60 x 200: a reported size may be far larger,
      // or 0 x 0 until the test sets one.
      : term_(rows > 0 ? std::min(rows, 60) : 60, cols > 0 ? std::min(cols, 200) : 200) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    tcgetattr(slave_, &before_);
    args.insert(args.begin(), TOVALIN_BINARY);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (controlling) ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0), dup2(slave_, 1), dup2(slave_, 2);
      close(master_);
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      // A terminal of one known kind, whatever ran the tests; a test's own changes come after.
      setenv("TERM", "xterm", 1);
      unsetenv("COLORTERM");
      for (std::string& change : env) {
        if (change.find('=') == std::string::npos) {
          unsetenv(change.c_str());
        } else {
          putenv(change.data());
        }
      }
      auto argv = argv_of(args);
      execv(argv[0], argv.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  PtyGame(const PtyGame&) = delete;
  PtyGame& operator=(const PtyGame&) = delete;
  ~PtyGame() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // The test reaped the process itself.
  void forget_process() { exited_ = true; }

  void send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // Reads what the game wrote for about ms milliseconds.
  void pump(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
      char buf[65536];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
      term_.feed(std::string(buf, static_cast<size_t>(n)));
    }
  }

  // Waits until some row of the screen contains text.
  bool wait_for(const std::string& text, int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
      for (int r = 0; r < rows(); ++r)
        if (term_.row_text(r).find(text) != std::string::npos) return true;
      pump(20);
    }
    return false;
  }

  // Waits for the process to end and returns its wait status.
  int finish(int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (Clock::now() < end) {
      pump(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        pump(50);
        return status;
      }
    }
    ADD_FAILURE() << "the game did not end";
    return -1;
  }

  // Steers the ship onto enemies until done() says so, at most timeout_ms.
  template <typename Done>
  bool play_until(Done done, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
      pump(8);
      if (done()) return true;
      const char* arrow =
          arrow_bytes(steer_onto_lowest_enemy([this](int r, int c) { return term_.glyph(r, c); }));
      if (*arrow != '\0') send(arrow);
    }
    return false;
  }
  // Steers the ship onto enemies until the prompt shows.
  bool play_until_game_over(int timeout_ms = 20000) {
    return play_until([this] { return screen_has("GAME OVER"); }, timeout_ms);
  }

  bool screen_has(const std::string& text) const {
    for (int r = 0; r < rows(); ++r)
      if (term_.row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
  int rows() const { return 30; }
  pid_t pid() const { return pid_; }
  // Tells the game its terminal has a new size, as an emulator does when its window changes.
  void resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Whether the terminal takes no byte more, once the room the game's bytes left is filled with
  // zero bytes, one at a time, on a description of its own that does not block: the kernel keeps
  // the bytes in chunks, and the tail of the last may take bytes while a frame of the game's
  // waits, whichever way its bytes happened to fall.
  bool output_full() const {
    char path[256] = {};
    if (ttyname_r(slave_, path, sizeof path) != 0) return false;
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool full = false;
    for (int i = 0; i < (1 << 17) && !full; ++i) full = write(fd, "", 1) < 0 && errno == EAGAIN;
    close(fd);
    return full;
  }
  // The first line of /proc/PID/<name>: "wchan", "syscall".
  std::string proc_file(const char* name) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/" + name);
    std::string text;
    std::getline(in, text);
    return text;
  }
  // A line of /proc/PID/status ("VmHWM:" ...) as a number of kB, or -1.
  long proc_status_kb(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
  }
  termios settings_now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  const termios& settings_before() const { return before_; }
  const std::string& output() const { return output_; }
  const MiniTerminal& screen() const { return term_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios before_{};
  std::string output_;
  MiniTerminal term_;
};

}  // namespace pty_game

using pty_game::argv_of;
using pty_game::PtyGame;
