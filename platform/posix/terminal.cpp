// SPDX-License-Identifier: MIT
// The terminal on POSIX systems: raw input while the game is in the foreground, output in one
// write that never holds up a quit, signals turned into flags the key wait acts on, and the
// terminal given back as it was on every way out.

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

#include "platform/posix/locale_terminal.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/screen.h"
#include "platform/utf8.h"
#include "platform/vt.h"

#ifdef TOVALIN_SANITIZE
// The sanitizers' runtime calls this before a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// How long the text that gives the terminal back may wait for a terminal that does not read.
constexpr int kRestoreWaitMs = 1000;
// How long a terminal that has no size yet (an emulator that sets it just after starting the
// game) is waited for, and how often it is asked meanwhile.
constexpr int kSizeWaitMs = 1000;
constexpr int kSizePollMs = 10;

VtEncoder encoder;
// The bytes of one update, reserved by the first one (the screen model's size, never the
// terminal's, which may be huge), so that it grows only when a resize grows the model.
std::string frame;

termios saved_mode{};  // the shell's settings, read afresh each time the game takes the terminal
termios raw_mode{};    // the game's settings, while it holds the terminal
bool session_open = false;
volatile sig_atomic_t raw_active = 0;
// Where output goes: the terminal opened afresh without blocking where that is possible, so that
// no write can hold up a quit. O_NONBLOCK is never set on the descriptor the game inherited: the
// shell shares it. Otherwise standard output itself, written only once poll says it has room.
int out_fd = kOut;
int wake_pipe[2] = {-1, -1};  // a signal handler writes a byte here to end a wait

// Set by the handlers, acted on by the key wait (and by a write that waits).
volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// Set when the game takes the terminal again after it was suspended or in the background.
bool repaint_after_resume = false;
bool keys_stale = false;
// Set when a write finds the terminal gone (hung up, or its emulator closed): the game ends.
bool output_lost = false;
// The line left on the user's screen after the game (terminal_set_summary), in the locale's
// encoding with its line end; empty unless the game ended by the player's answer.
std::string summary;

// The bytes that give the terminal back (vt_restore_text), with the cursor on a fresh line below
// the game once it has drawn. Two copies, so that a fatal signal always finds a whole one.
struct RestoreText {
  char bytes[128];
  int length;
};
RestoreText restore_text[2] = {};  // filled in by terminal_open
volatile sig_atomic_t restore_index = 0;

// Every signal whose default action ends the process, and how the game meets it. A quit signal
// sets a flag: the loop gives the terminal back and dies of the same signal, and a write that
// waits gives up its frame. A fatal one (a crash, or a signal that comes from the call that
// caused it) gives the terminal back in its handler and dies at once. The real-time signals,
// whose numbers are known only when the program runs, are quit signals too.
enum class Ending : uint8_t { kQuit, kFatal };
struct EndingSignal {
  int sig;
  Ending how;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, Ending::kQuit},
    {SIGTERM, Ending::kQuit},
    {SIGHUP, Ending::kQuit},
    {SIGQUIT, Ending::kQuit},
    {SIGPIPE, Ending::kQuit},
    {SIGALRM, Ending::kQuit},
    {SIGUSR1, Ending::kQuit},
    {SIGUSR2, Ending::kQuit},
    {SIGXCPU, Ending::kQuit},
    {SIGVTALRM, Ending::kQuit},
    {SIGPROF, Ending::kQuit},
#if defined(__linux__)
    // Elsewhere SIGIO is ignored by default, and the other two do not exist.
    {SIGIO, Ending::kQuit},
    {SIGPWR, Ending::kQuit},
    {SIGSTKFLT, Ending::kQuit},
#endif
#ifdef SIGEMT
    {SIGEMT, Ending::kFatal},
#endif
    {SIGXFSZ, Ending::kFatal},
    {SIGSEGV, Ending::kFatal},
    {SIGABRT, Ending::kFatal},
    {SIGBUS, Ending::kFatal},
    {SIGFPE, Ending::kFatal},
    {SIGILL, Ending::kFatal},
    {SIGTRAP, Ending::kFatal},
    {SIGSYS, Ending::kFatal},
};

void drain_wake_pipe() {
  char drain[32];
  while (read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

// Writes all bytes, waiting on the terminal and on the signal pipe at once whenever it has no
// room. With give_up_on_signals a quit or a suspension drops the rest (the frame is repainted
// whole after a resume anyway); with a deadline (a monotonic_ms() value, or -1) the rest is
// dropped when it passes. Returns whether everything was written.
bool write_all(const char* data, size_t length, bool give_up_on_signals, int64_t deadline) {
  // Where the descriptor blocks, poll first, and write a small piece: one larger than the room
  // poll saw could wait (a signal without SA_RESTART cuts even that wait short).
  const bool blocking = out_fd == kOut;
  bool may_write = !blocking;
  while (length > 0) {
    if (give_up_on_signals && (quit_signal != 0 || suspend_requested != 0)) return false;
    if (may_write) {
      size_t piece = blocking && length > 256 ? 256 : length;
      ssize_t n = write(out_fd, data, piece);
      if (n > 0) {
        data += n;
        length -= static_cast<size_t>(n);
        may_write = !blocking;
        continue;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        output_lost = true;  // EIO, ENXIO: the terminal is gone
        return false;
      }
      if (n < 0 && errno == EINTR) continue;
    }
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - monotonic_ms();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{out_fd, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, give_up_on_signals && wake_pipe[0] >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (fds[1].revents & POLLIN) drain_wake_pipe();  // the flags say what came
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      output_lost = true;
      return false;
    }
    may_write = (fds[0].revents & POLLOUT) != 0;
  }
  return true;
}

void wake_waits() {
  int saved_errno = errno;
  char byte = 1;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_quit_signal(int sig) {
  if (quit_signal == 0) quit_signal = sig;
  wake_waits();
}
void on_suspend(int) {
  suspend_requested = 1;
  wake_waits();
}
void on_continue(int) {
  continued = 1;
  wake_waits();
}
void on_resize(int) {
  resized = 1;
  wake_waits();
}

// Only async-signal-safe calls: the restore text if the terminal takes it within the bounded
// wait, the shell's settings, nothing else.
void restore_from_handler() {
  if (raw_active == 0) return;
  raw_active = 0;
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  const RestoreText& text = restore_text[restore_index];
  pollfd out{out_fd, POLLOUT, 0};
  if (poll(&out, 1, kRestoreWaitMs) > 0) {
    (void)!write(out_fd, text.bytes, static_cast<size_t>(text.length));
  }
  tcsetattr(kIn, TCSANOW, &saved_mode);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Gives the terminal back, then dies of the same signal.
void on_fatal_signal(int sig) {
  restore_from_handler();
  signal(sig, SIG_DFL);
  raise(sig);
}

#ifdef TOVALIN_SANITIZE
void on_sanitizer_death() { restore_from_handler(); }
#endif

// Installs a handler only where the signal has its default action: an ignored signal (a game
// started with nohup, say) stays ignored. No SA_RESTART: a signal cuts a blocked call short.
void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(sig, &action, nullptr);
}

bool in_foreground() { return tcgetpgrp(kIn) == getpgrp(); }

// Whether the terminal is still the session's: after a hang-up (its emulator closed, the session
// leader gone) it is nobody's controlling terminal, and nothing can give it back.
bool terminal_still_ours() {
  pid_t terminal_session = tcgetsid(kIn);
  return terminal_session >= 0 && terminal_session == getsid(0);
}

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
  const RestoreText& text = restore_text[restore_index];
  write_all(text.bytes, static_cast<size_t>(text.length), false, monotonic_ms() + kRestoreWaitMs);
  raw_active = 0;
  set_mode(saved_mode, TCSANOW);
  tcflush(kIn, TCIFLUSH);
}

bool read_size(int* rows, int* cols) {
  winsize size{};
  if (ioctl(kOut, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

[[noreturn]] void die_of(int sig) {
  terminal_close();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if the signal did not end the process after all.
  _exit(128 + sig);
}

// Stops the game as the terminal stops a background process that wants it, until the shell
// brings it to the foreground. SIGTTOU is what the shell expects ("Stopped (tty output)"); if
// it is ignored, SIGSTOP, which cannot be.
void stop_until_continued() {
  struct sigaction ttou {};
  sigaction(SIGTTOU, nullptr, &ttou);
  kill(0, ttou.sa_handler == SIG_DFL ? SIGTTOU : SIGSTOP);
}

// Ctrl+Z: the shell gets the terminal back as it was, then the game stops until continued.
void suspend() {
  leave_raw_mode();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again, perhaps already asked to quit (the shell's kill %1 is SIGTERM then SIGCONT).
  install(SIGTSTP, on_suspend);
}

// Acts on what the handlers noted. A quit comes first, before any work of resuming; then a
// suspension; then, while the session lacks the terminal, the game waits stopped until it is in
// the foreground, takes the terminal and asks for a repaint with the keys typed meanwhile dropped.
void act_on_signals() {
  while (true) {
    if (quit_signal != 0) die_of(quit_signal);
    if (suspend_requested != 0) {
      suspend_requested = 0;
      suspend();
      continue;
    }
    if (!session_open) return;
    if (!terminal_still_ours()) die_of(SIGHUP);
    if (raw_active != 0 && continued == 0 && !in_foreground()) {
      // The foreground taken away without a stop: the launcher that started the game has ended
      // and its shell has the terminal. It gets its screen and settings back now.
      leave_raw_mode();
    }
    if (raw_active != 0 && continued != 0) {
      // Stopped by other means than Ctrl+Z (kill -STOP) and continued: the shell may have set
      // its own settings meanwhile, or kept the terminal. The screen is repainted either way.
      continued = 0;
      repaint_after_resume = true;
      keys_stale = true;  // and the game was away
      termios now{};
      if (!in_foreground() || tcgetattr(kIn, &now) != 0 || !same_mode(now, raw_mode)) {
        raw_active = 0;  // not ours any more: taken afresh below, once in the foreground
      }
    }
    if (raw_active != 0) return;
    continued = 0;
    if (enter_raw_mode()) {
      tcflush(kIn, TCIFLUSH);
      repaint_after_resume = true;
      keys_stale = true;
      return;
    }
    if (quit_signal != 0) continue;
    stop_until_continued();
    // The stop of a process group that has no parent left in the session (orphaned: its
    // launcher is gone) is dropped, and nobody can ever bring it to the foreground: the game
    // ends rather than wait for ever. A stopped game comes back here continued.
    if (continued == 0 && quit_signal == 0 && suspend_requested == 0 && !in_foreground()) {
      die_of(SIGHUP);
    }
  }
}

}  // namespace

bool terminal_open(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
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
  // Some emulators start the game before they know their own size (0 x 0), and set it a moment
  // later.
  int64_t size_deadline = monotonic_ms() + kSizeWaitMs;
  while (!read_size(rows, cols) && monotonic_ms() < size_deadline) {
    poll(nullptr, 0, kSizePollMs);
  }
  if (!read_size(rows, cols)) {
    snprintf(error, error_size, "cannot read the terminal's size");
    return false;
  }
  if (!terminal_size_fits(needed, {*rows, *cols}, "the terminal is too small: ", error,
                          error_size)) {
    return false;
  }
  if (tcgetattr(kIn, &saved_mode) != 0) {
    snprintf(error, error_size, "cannot read the terminal's settings: %s", strerror(errno));
    return false;
  }
  if (pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  char path[256] = {};
  int own = ttyname_r(kOut, path, sizeof path) != 0
                ? -1
                : open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0) out_fd = own;
  for (RestoreText& text : restore_text)
    text.length = vt_leave_text(0, text.bytes, sizeof text.bytes);
  for (const EndingSignal& ending : kEndingSignals) {
    install(ending.sig, ending.how == Ending::kQuit ? on_quit_signal : on_fatal_signal);
  }
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_quit_signal);
#endif
  install(SIGTSTP, on_suspend);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
#ifdef TOVALIN_SANITIZE
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
  encoder.set_glyph_encoder(terminal_glyph_encoder());
  session_open = true;
  // Started in the background (tovalin &), the game waits stopped until fg.
  act_on_signals();
  repaint_after_resume = false;
  keys_stale = false;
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
  GlyphEncoder glyph_encoder = terminal_glyph_encoder();
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  size_t length = strlen(line);
  size_t pos = 0;
  while (pos < length) {
    char32_t glyph = decode_utf8(bytes, length, &pos);
    if (glyph_encoder == nullptr || glyph < 0x80) {
      append_utf8(glyph, summary);
    } else {
      glyph_encoder(glyph, summary);
    }
  }
  summary += "\r\n";
}

// Only while the game holds the terminal: a game in the background must not draw over the
// shell. Everything is repainted once it has the terminal again.
void terminal_show(const ScreenUpdate& update) {
  if (raw_active == 0) return;
  frame.reserve(VtEncoder::frame_capacity(update.rows, update.cols));  // grows only on a resize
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

void terminal_set_final_score(int) {}  // the exit status carries it, capped

void terminal_set_exit_row(int row) {
  int next = 1 - restore_index;
  RestoreText& text = restore_text[next];
  text.length = vt_leave_text(row, text.bytes, sizeof text.bytes);
  restore_index = next;
}

bool terminal_take_repaint(int* rows, int* cols) {
  if (!repaint_after_resume && resized == 0) return false;
  repaint_after_resume = false;
  resized = 0;
  return read_size(rows, cols);
}

bool terminal_take_resumed() {
  bool stale = keys_stale;
  keys_stale = false;
  return stale;
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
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
