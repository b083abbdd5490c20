// SPDX-License-Identifier: MIT
// The size the game needs of the terminal, as the game hands it down (its layout is its own),
// and the one test of it that every backend's refusal and the console's notice share.
#pragma once

#include <cstddef>

struct TerminalSize {
  int rows;
  int cols;
};

// Whether a terminal of `found` holds `needed`. When it does not, writes prefix and then
// "COLSxROWS needed, COLSxROWS found" into text, the sizes as terminals name them (columns
// first), cut to text_size.
bool terminal_size_fits(TerminalSize needed, TerminalSize found, const char* prefix, char* text,
                        size_t text_size);

// The one refusal of a terminal that is too small, which every backend's terminal_open gives:
// true, with "the terminal is too small: COLSxROWS needed, COLSxROWS found" in error, when a
// terminal of `found` does not hold `needed`.
bool terminal_too_small(TerminalSize needed, TerminalSize found, char* error, size_t error_size);
