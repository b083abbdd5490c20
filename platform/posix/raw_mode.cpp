// SPDX-License-Identifier: MIT
// The terminal's mode on POSIX systems: raw input while the game holds the terminal, the shell's
// settings and screen given back on every way out.
#include "platform/posix/raw_mode.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/model/vt.h"
#include "platform/posix/job_control.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminal_output.h"

namespace {

constexpr int kIn = STDIN_FILENO;

termios saved_mode{};  // the shell's settings, read afresh each time the game takes the terminal
termios raw_mode{};    // the game's settings, while it holds the terminal
// The bytes that give the terminal back (vt_leave_text), made before the terminal is taken and
// never changed after, so that a fatal signal always finds them whole.
struct RestoreText {
  char bytes[128];
  int length;
};
RestoreText restore_text = {};

}  // namespace

volatile sig_atomic_t raw_active = 0;

// Only async-signal-safe calls: the shell's settings, then the restore text if the terminal
// takes it within the bounded wait, nothing else. The settings first: when the launcher's end
// calls this, its shell is about to read them as its own.
void restore_from_handler() {
  if (raw_active == 0) return;
  raw_active = 0;
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(kIn, TCSANOW, &saved_mode);
  const RestoreText& text = restore_text;
  pollfd out{out_fd, POLLOUT, 0};
  if (poll(&out, 1, kRestoreWaitMs) > 0) {
    (void)!write(out_fd, text.bytes, static_cast<size_t>(text.length));
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

namespace {

// Blocks SIGTTOU while the terminal is given back, so that a game that has lost the foreground
// without being stopped (its launcher exited under it) can still restore the settings: the
// system lets a process that blocks SIGTTOU set them from the background, and refuses one in an
// orphaned process group otherwise.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old_);
  }
  ~TtouBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t old_{};
};

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Sets the terminal's mode, again after a signal cut the call short, and reads it back: a
// terminal may take only part of a change and still report success.
bool set_mode(const termios& mode, int when) {
  while (tcsetattr(kIn, when, &mode) != 0) {
    if (errno != EINTR || quit_signal != 0) return false;
  }
  termios now{};
  while (tcgetattr(kIn, &now) != 0) {
    if (errno != EINTR) return false;
  }
  return same_mode(now, mode);
}

}  // namespace

bool save_shell_mode() {
  restore_text.length = vt_leave_text(restore_text.bytes, sizeof restore_text.bytes);
  return tcgetattr(kIn, &saved_mode) == 0;
}

// Takes the terminal: the shell's settings as they are now (the player may have run stty while
// the game was suspended), then raw input. Only in the foreground: a background process that
// changes the mode is stopped by SIGTTOU, and would take the terminal from the shell.
bool enter_raw_mode() {
  if (!in_foreground()) return false;
  termios shell_mode{};
  while (tcgetattr(kIn, &shell_mode) != 0) {
    if (errno != EINTR) return false;
  }
  termios raw = shell_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays: Ctrl+C, Ctrl+Z
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  saved_mode = shell_mode;
  raw_mode = raw;
  if (!set_mode(raw, TCSANOW)) {
    set_mode(saved_mode, TCSANOW);
    return false;
  }
  raw_active = 1;
  // The game's own screen, in the state it relies on.
  write_all(kVtEnter, sizeof kVtEnter - 1, false, monotonic_ms() + kRestoreWaitMs);
  return true;
}

// Colours, cursor and the line below the game, given a bounded wait; then the saved settings,
// at once: TCSAFLUSH would wait for the output to drain, perhaps for ever. Keys typed during
// the game are dropped rather than handed to the shell.
void leave_raw_mode() {
  if (raw_active == 0) return;
  TtouBlocked blocked;
  const RestoreText& text = restore_text;
  write_all(text.bytes, static_cast<size_t>(text.length), false, monotonic_ms() + kRestoreWaitMs);
  raw_active = 0;
  set_mode(saved_mode, TCSANOW);
  tcflush(kIn, TCIFLUSH);
}

bool holds_raw_mode() {
  termios now{};
  return tcgetattr(kIn, &now) == 0 && same_mode(now, raw_mode);
}
