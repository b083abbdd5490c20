// SPDX-License-Identifier: MIT
// The POSIX terminal's output (terminal_output.cpp), shared by the session (terminal.cpp) and
// the mode's enter and restore texts (raw_mode.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Where output goes: the terminal opened afresh without blocking where that is possible
// (terminal_open), so that no write can hold up a quit. O_NONBLOCK is never set on the
// descriptor the game inherited: the shell shares it. Otherwise standard output itself, written
// only once poll says it has room.
extern int out_fd;

// Set when a write finds the terminal gone (hung up, or its emulator closed): the game ends.
extern bool output_lost;

// Writes all bytes. With give_up_on_signals a quit or a suspension drops the rest; with a
// deadline (a monotonic_ms() value, or -1) the rest is dropped when it passes. Returns whether
// everything was written.
bool write_all(const char* data, size_t length, bool give_up_on_signals, int64_t deadline);
