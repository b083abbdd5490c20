// SPDX-License-Identifier: MIT
// The terminal's mode on POSIX systems (raw_mode.cpp), used by the session (terminal.cpp) and
// job control (job_control.cpp): taking the terminal in raw mode, giving it back as it was, from
// the game or from a signal handler.
#pragma once

#include <signal.h>

// How long the text that gives the terminal back may wait for a terminal that does not read.
constexpr int kRestoreWaitMs = 1000;

extern volatile sig_atomic_t raw_active;  // while the game holds the terminal in raw mode

// Reads the shell's settings, to give back should the game end before it takes the terminal, and
// makes the text that gives the terminal back.
bool save_shell_mode();
// Takes the terminal from the foreground: the shell's settings saved, raw input, the game's
// screen. False, the terminal as it was, in the background or when the terminal refuses.
bool enter_raw_mode();
// Gives the terminal back as it was taken, within a bounded wait; nothing if it is not held.
void leave_raw_mode();
// Whether the terminal still has the game's raw settings (after a stop the shell may have set
// its own).
bool holds_raw_mode();
// leave_raw_mode for a signal handler: async-signal-safe calls only.
void restore_from_handler();
