// SPDX-License-Identifier: MIT
// Signals and job control on POSIX systems: a quit signal ends the game through the loop, a
// fatal one gives the terminal back from its handler, Ctrl+Z and a stop from elsewhere give the
// shell its terminal until the game is continued in the foreground.
#include "platform/posix/job_control.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/posix/monotonic_clock.h"
#include "platform/terminal.h"

#ifdef TOVALIN_SANITIZE
// The sanitizers' runtime calls this before a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

// Set by the handlers, acted on by the key wait (and by a write that waits).
volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};

bool session_open = false;
bool retaken_for_repaint = false;
bool retaken_keys_stale = false;

namespace {

constexpr int kIn = STDIN_FILENO;

// Set when the game is continued after a stop, whoever stopped it.
volatile sig_atomic_t continued = 0;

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
    {SIGSEGV, Ending::kFatal},
    {SIGABRT, Ending::kFatal},
    {SIGBUS, Ending::kFatal},
    {SIGFPE, Ending::kFatal},
    {SIGILL, Ending::kFatal},
    {SIGTRAP, Ending::kFatal},
    {SIGSYS, Ending::kFatal},
};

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

// Gives the terminal back, then dies of the same signal.
void on_fatal_signal(int sig) {
  restore_from_handler();
  signal(sig, SIG_DFL);
  raise(sig);
}

#ifdef TOVALIN_SANITIZE
void on_sanitizer_death() { restore_from_handler(); }
#endif

#if defined(__linux__)
// The signal the system sends when the process that started the game ends (PR_SET_PDEATHSIG):
// the last real-time one. Sent by anyone else it ends the game as the other real-time signals
// do, the settings given back first in its handler.
int launcher_gone_signal() { return SIGRTMAX; }

// The launcher ended: a script that ran the game in the background of its own job and exited
// under it. Nobody waits for the game's process group any more; the launcher's shell takes the
// terminal back and, as its job has left it, keeps the settings it finds there as its own, a
// moment after this signal. So the settings go back in the handler, before anything else, and
// the game then ends as on any quit signal (of this one, which nobody is left to report).
void on_launcher_gone(int sig) {
  restore_from_handler();
  on_quit_signal(sig);
}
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

// Whether the terminal is still the session's: after a hang-up (its emulator closed, the session
// leader gone) it is nobody's controlling terminal, and nothing can give it back. The game never
// changes its own session or process group, so those are asked once.
bool terminal_still_ours() {
  static const pid_t own_session = getsid(0);
  pid_t terminal_session = tcgetsid(kIn);
  return terminal_session >= 0 && terminal_session == own_session;
}

// Who holds the terminal changes without a signal to the game (a launcher that ends, a hang-up
// that reaches only the foreground), so the kernel is asked, but at most this often while the
// game plays: each asking is two system calls, and a late-game wake makes only two more.
constexpr int64_t kHolderCheckMs = 100;
int64_t next_holder_check_ms = INT64_MIN;

bool holder_check_due() {
  int64_t now = monotonic_ms();
  if (now < next_holder_check_ms) return false;
  next_holder_check_ms = now + kHolderCheckMs;
  return true;
}

// The terminal was taken again after the game was away.
void note_terminal_retaken() {
  retaken_for_repaint = true;
  retaken_keys_stale = true;
}

// Asks to be told when the process that started the game ends, where the system can tell (on
// Linux); if it has ended already, as if told now. Elsewhere the check of the terminal's holder
// finds the terminal taken, later.
void watch_launcher() {
#if defined(__linux__)
  struct sigaction action {};
  if (sigaction(launcher_gone_signal(), nullptr, &action) != 0) return;
  if (action.sa_handler != on_launcher_gone) return;  // the signal was ignored at start
  const pid_t launcher = getppid();
  if (prctl(PR_SET_PDEATHSIG, launcher_gone_signal()) == 0 && getppid() != launcher) {
    raise(launcher_gone_signal());
  }
#endif
}

}  // namespace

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

namespace {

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

}  // namespace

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
    if (raw_active != 0 && continued == 0 && !holder_check_due()) return;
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
      note_terminal_retaken();  // and the game was away
      if (!in_foreground() || !holds_raw_mode()) {
        raw_active = 0;  // not ours any more: taken afresh below, once in the foreground
      }
    }
    if (raw_active != 0) return;
    continued = 0;
    if (enter_raw_mode()) {
      tcflush(kIn, TCIFLUSH);
      note_terminal_retaken();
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

bool in_foreground() {
  static const pid_t own_group = getpgrp();
  return tcgetpgrp(kIn) == own_group;
}

void check_holder_next() { next_holder_check_ms = INT64_MIN; }

void drain_wake_pipe() {
  char drain[32];
  while (read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

void install_signal_handlers() {
  if (pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  for (const EndingSignal& ending : kEndingSignals) {
    install(ending.sig, ending.how == Ending::kQuit ? on_quit_signal : on_fatal_signal);
  }
#if defined(__linux__)
  install(launcher_gone_signal(), on_launcher_gone);  // before the other real-time signals
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_quit_signal);
#endif
  install(SIGTSTP, on_suspend);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
  // A file written past the size limit (ulimit -f) is a write that fails with EFBIG, which the
  // score table reports as any failed write, not a signal that ends the game.
  signal(SIGXFSZ, SIG_IGN);
  watch_launcher();
#ifdef TOVALIN_SANITIZE
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
}
