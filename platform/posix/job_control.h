// SPDX-License-Identifier: MIT
// The POSIX terminal's signals and job control (job_control.cpp), for the session (terminal.cpp:
// its size and reads), its output (terminal_output.cpp) and its mode (raw_mode.cpp). The handlers
// only set flags and wake a wait; the key wait and a waiting write act on them through
// act_on_signals, which takes and gives back the terminal through raw_mode.h.
#pragma once

#include <signal.h>

#include "platform/posix/raw_mode.h"

// Job control's side.

// Set by the handlers, acted on by the key wait (and by a write that waits). quit_signal is the
// first quit signal that came, 0 before one.
extern volatile sig_atomic_t quit_signal;
extern volatile sig_atomic_t suspend_requested;
extern volatile sig_atomic_t resized;
// A handler writes a byte here to end a wait; both ends are -1 when there is no pipe.
extern int wake_pipe[2];

// The wake pipe and every handler, where the signal has its default action. Once, when the
// terminal is opened.
void install_signal_handlers();
void drain_wake_pipe();
// Whether the game's process group has the terminal's foreground.
bool in_foreground();
// Gives the terminal back, then dies of the signal (or exits 128 + sig if it does not end the
// process after all).
[[noreturn]] void die_of(int sig);
// Acts on what the handlers noted: dies of a quit, suspends on Ctrl+Z, and while the session
// lacks the terminal waits stopped until it is in the foreground again, then takes it. Whether
// the session still has the terminal is asked at most every 100 ms while the game holds it, and
// at the next call after check_holder_next() (before a wait with no end).
void act_on_signals();
void check_holder_next();

// Set by the session (terminal.cpp) between terminal_open and terminal_close: only then does
// act_on_signals take the terminal back.
extern bool session_open;

// Set when the terminal was taken again after the game was away (suspended, stopped, in the
// background); the session takes each: the screen is repainted whole (terminal_take_repaint)
// and the keys typed meanwhile are dropped (terminal_take_resumed).
extern bool retaken_for_repaint;
extern bool retaken_keys_stale;
