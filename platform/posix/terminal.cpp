// The terminal on POSIX systems: raw input, output in one write, signals turned into flags the
// key wait acts on, and the terminal given back as it was on every way out.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/posix/locale_terminal.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/vt.h"

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

termios saved_mode{};
bool session_open = false;
VtEncoder encoder;
std::string frame;  // the bytes of one update, reserved at start-up
bool raw_active = false;
int wake_pipe[2] = {-1, -1};  // a signal handler writes a byte here to end the key wait

// Set by the handlers, acted on by the key wait.
volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;

// The bytes that give the terminal back: colours reset, cursor shown, cursor on a fresh line
// below the game. Two copies, so that a fatal signal always finds a whole one.
struct RestoreText {
  char bytes[64];
  int length;
};
// Synchronized output is ended too, in case the game stopped in the middle of a frame.
RestoreText restore_text[2] = {{"\x1b[?2026l\x1b[0m\x1b[?25h", 18},
                               {"\x1b[?2026l\x1b[0m\x1b[?25h", 18}};
volatile sig_atomic_t restore_index = 0;

// Signals that end the game after the terminal is restored, and those that are fatal.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void write_all(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(kOut, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{kOut, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

void wake_key_wait() {
  int saved_errno = errno;
  char byte = 1;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_quit_signal(int sig) {
  quit_signal = sig;
  wake_key_wait();
}
void on_suspend(int) {
  suspend_requested = 1;
  wake_key_wait();
}
void on_continue(int) {
  resumed = 1;
  wake_key_wait();
}
void on_resize(int) {
  resized = 1;
  wake_key_wait();
}

// Only async-signal-safe calls: give the terminal back, then die of the same signal.
void on_fatal_signal(int sig) {
  if (raw_active) {
    const RestoreText& text = restore_text[restore_index];
    (void)!write(kOut, text.bytes, static_cast<size_t>(text.length));
    tcsetattr(kIn, TCSANOW, &saved_mode);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installs a handler only where the signal has its default action: an ignored signal (a game
// started with nohup, say) stays ignored.
void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(sig, &action, nullptr);
}

void enter_raw_mode() {
  termios raw = saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays: Ctrl+C, Ctrl+Z
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(kIn, TCSANOW, &raw);
  raw_active = true;
}

// Colours, cursor and the line below the game; then the saved settings.
void leave_raw_mode() {
  if (!raw_active) return;
  const RestoreText& text = restore_text[restore_index];
  write_all(text.bytes, static_cast<size_t>(text.length));
  tcsetattr(kIn, TCSAFLUSH, &saved_mode);
  raw_active = false;
}

bool read_size(int* rows, int* cols) {
  winsize size{};
  if (ioctl(kOut, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

void die_of(int sig) {
  terminal_close();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if the signal did not end the process after all.
  // cppcheck-suppress unreachableCode
  _exit(128 + sig);
}

// Ctrl+Z: the shell gets the terminal back as it was; on resume raw mode comes back, the keys
// typed meanwhile are dropped and the screen is repainted.
void suspend() {
  leave_raw_mode();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again.
  install(SIGTSTP, on_suspend);
  resumed = 1;
}

void act_on_signals() {
  if (quit_signal != 0) die_of(quit_signal);
  if (suspend_requested != 0) {
    suspend_requested = 0;
    suspend();
  }
  if (resumed != 0 && session_open && !raw_active) {
    enter_raw_mode();
    tcflush(kIn, TCIFLUSH);
  }
}

}  // namespace

bool terminal_open(char* error, size_t error_size, int* rows, int* cols) {
  if (!isatty(kIn)) {
    snprintf(error, error_size, "standard input is not a terminal");
    return false;
  }
  if (!isatty(kOut)) {
    snprintf(error, error_size, "standard output is not a terminal");
    return false;
  }
  if (!terminal_type_usable(getenv("TERM"), error, error_size)) return false;
  if (!locale_charset_usable(error, error_size)) return false;
  if (!read_size(rows, cols)) {
    snprintf(error, error_size, "cannot read the terminal's size");
    return false;
  }
  if (*rows < kMinTerminalRows || *cols < kMinTerminalCols) {
    snprintf(error, error_size, "the terminal is too small: %dx%d needed, %dx%d found",
             kMinTerminalCols, kMinTerminalRows, *cols, *rows);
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
  for (int sig : kQuitSignals) install(sig, on_quit_signal);
  for (int sig : kFatalSignals) install(sig, on_fatal_signal);
  install(SIGTSTP, on_suspend);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
  frame.reserve(VtEncoder::frame_capacity(*rows, *cols));
  encoder.set_glyph_encoder(terminal_glyph_encoder());
  enter_raw_mode();
  session_open = true;
  return true;
}

void terminal_close() {
  if (!session_open) return;
  leave_raw_mode();
  session_open = false;
}

void terminal_show(const ScreenUpdate& update) {
  frame.reserve(VtEncoder::frame_capacity(update.rows, update.cols));  // grows only on a resize
  frame.clear();
  encoder.encode_frame(update, frame);
  write_all(frame.data(), frame.size());
}

void terminal_show_notice(const char* text, size_t length) {
  frame.clear();
  encoder.encode_notice(text, length, frame);
  write_all(frame.data(), frame.size());
}

int terminal_max_exit_status() { return 255; }

void terminal_set_exit_row(int row) {
  int next = 1 - restore_index;
  RestoreText& text = restore_text[next];
  // Onto the last drawn row, then a line feed: below it, scrolling if it is the bottom row.
  text.length = row > 0 ? snprintf(text.bytes, sizeof text.bytes,
                                    "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[%dH\r\n", row)
                        : snprintf(text.bytes, sizeof text.bytes, "\x1b[?2026l\x1b[0m\x1b[?25h\r\n");
  restore_index = next;
}

bool terminal_take_repaint(int* rows, int* cols) {
  if (resumed == 0 && resized == 0) return false;
  resumed = 0;
  resized = 0;
  if (!read_size(rows, cols)) return false;
  return true;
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
    char drain[32];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    act_on_signals();
  }
  if (fds[0].revents & POLLIN) {
    ssize_t n = read(kIn, buffer, static_cast<size_t>(capacity));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    die_of(SIGHUP);  // end of file or an error: the terminal is gone
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) die_of(SIGHUP);
  return 0;
}
