// SPDX-License-Identifier: MIT
// The terminal on POSIX systems: raw input while the game is in the foreground, output in one
// write that never holds up a quit, and the terminal given back as it was on every way out.
// The mode is taken and given back in raw_mode.cpp, signals and job control are in
// job_control.cpp, the writes in terminal_output.cpp.

#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/model/glyph_encoder.h"
#include "platform/model/screen.h"
#include "platform/model/vt.h"
#include "platform/posix/job_control.h"
#include "platform/posix/locale_terminal.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/raw_mode.h"
#include "platform/posix/terminal_output.h"

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;  // where the size is read

// How long a terminal that has no size yet (an emulator that sets it just after starting the
// game) is waited for, and how often it is asked meanwhile.
constexpr int kSizeWaitMs = 1000;
constexpr int kSizePollMs = 10;

VtEncoder encoder;
// The bytes of one update, reserved by the first one (the screen model's size, never the
// terminal's, which may be huge), so that it grows only when a resize grows the model.
std::string frame;

}  // namespace

namespace {

// The line left on the user's screen after the game (terminal_set_summary), in the locale's
// encoding with its line end; empty unless the game ended by the player's answer.
std::string summary;

}  // namespace

namespace {

bool read_size(int* rows, int* cols) {
  winsize size{};
  if (ioctl(kOut, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

}  // namespace

bool terminal_check(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  if (!isatty(kIn)) {
    snprintf(error, error_size, "standard input is not a terminal");
    return false;
  }
  if (!isatty(kOut)) {
    snprintf(error, error_size, "standard output is not a terminal");
    return false;
  }
  // Under setsid, say, the terminal belongs to another session: the game would fight its shell
  // for every key.
  pid_t terminal_session = tcgetsid(kIn);
  if (terminal_session < 0 || terminal_session != getsid(0)) {
    snprintf(error, error_size, "standard input is not the controlling terminal");
    return false;
  }
  if (!terminal_type_usable(getenv("TERM"), error, error_size)) return false;
  if (!locale_charset_usable(error, error_size)) return false;
  // Some emulators start the game before they know their own size, and set it a moment later:
  // 0 x 0 until then (qterminal), or a first guess too small for the game (qterminal's first
  // run shows 58 x 15 for a moment). Either is waited on, up to a second, before a refusal.
  const int64_t size_deadline = monotonic_ms() + kSizeWaitMs;
  bool known = read_size(rows, cols);
  while (!(known && terminal_size_fits(needed, {*rows, *cols}, "", error, error_size)) &&
         monotonic_ms() < size_deadline) {
    poll(nullptr, 0, kSizePollMs);
    known = read_size(rows, cols);
  }
  if (!known) {
    snprintf(error, error_size, "cannot read the terminal's size");
    return false;
  }
  return !terminal_too_small(needed, {*rows, *cols}, error, error_size);
}

bool terminal_open(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  if (!terminal_check(needed, error, error_size, rows, cols)) return false;
  if (!save_shell_mode()) {
    snprintf(error, error_size, "cannot read the terminal's settings: %s", strerror(errno));
    return false;
  }
  char path[256] = {};
  int own = ttyname_r(kOut, path, sizeof path) != 0
                ? -1
                : open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0) out_fd = own;
  install_signal_handlers();
  encoder.set_glyph_encoder(terminal_glyph_encoder());
  encoder.set_black(vt_black_for(getenv("TERM"), getenv("COLORTERM")));
  session_open = true;
  // Started in the background (tovalin &), the game waits stopped until fg.
  act_on_signals();
  retaken_for_repaint = false;
  retaken_keys_stale = false;
  read_size(rows, cols);
  return true;
}

void terminal_close() {
  if (!session_open) return;
  bool had_terminal = raw_active != 0;
  leave_raw_mode();
  session_open = false;
  // On the user's screen, in its own colours, where the shell goes on.
  if (had_terminal && !summary.empty() && !output_lost) {
    write_all(summary.data(), summary.size(), false, monotonic_ms() + kRestoreWaitMs);
  }
}

void terminal_set_summary(const char* line) {
  summary.clear();
  append_text(terminal_glyph_encoder(), line, strlen(line), summary);
  summary += "\r\n";
}

// Only while the game holds the terminal: a game in the background must not draw over the
// shell. Everything is repainted once it has the terminal again.
void terminal_show(const ScreenUpdate& update) {
  if (raw_active == 0) return;
  frame.reserve(VtEncoder::frame_capacity(update.rows, update.cols, update.terminal_rows,
                                          update.terminal_cols));  // grows only on a resize
  frame.clear();
  encoder.encode_frame(update, frame);
  write_all(frame.data(), frame.size(), true, -1);
  if (output_lost) die_of(SIGHUP);
}

void terminal_show_notice(const char* text, size_t length) {
  if (raw_active == 0) return;
  frame.clear();
  encoder.encode_notice(text, length, frame);
  write_all(frame.data(), frame.size(), true, -1);
}

int terminal_max_exit_status() { return 255; }

const char* terminal_quit_status_help() {
  return "after Ctrl+C or kill, death by that signal (130 after Ctrl+C).";
}

void terminal_set_final_score(int) {}  // the exit status carries it, capped

// The way out blanks the game's screen and leaves the cursor where the user's screen had it (or
// at the top, on a terminal without an alternate screen): no row below the game is needed.
void terminal_set_exit_row(int) {}

bool terminal_take_repaint(int* rows, int* cols) {
  if (!retaken_for_repaint && resized == 0) return false;
  retaken_for_repaint = false;
  resized = 0;
  return read_size(rows, cols);
}

bool terminal_take_resumed() {
  bool stale = retaken_keys_stale;
  retaken_keys_stale = false;
  return stale;
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
  if (timeout_ms < 0) check_holder_next();
  act_on_signals();
  pollfd fds[2] = {{kIn, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready <= 0) {
    act_on_signals();
    return 0;
  }
  if (fds[1].revents & POLLIN) {
    drain_wake_pipe();
    act_on_signals();
    return 0;  // the wait may have been long: the caller looks at the clock again
  }
  if (fds[0].revents & POLLIN) {
    ssize_t n = read(kIn, buffer, static_cast<size_t>(capacity));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      act_on_signals();
      return 0;
    }
    die_of(SIGHUP);  // end of file or an error: the terminal is gone
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) die_of(SIGHUP);
  return 0;
}
