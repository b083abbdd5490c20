// SPDX-License-Identifier: MIT
#include "platform/model/terminal_size.h"

#include <cstdio>

bool terminal_size_fits(TerminalSize needed, TerminalSize found, const char* prefix, char* text,
                        size_t text_size) {
  if (found.rows >= needed.rows && found.cols >= needed.cols) return true;
  // Columns come first: needing 24 rows by 80 columns and finding 20 by 100 gives "80x24 needed,
  // 100x20 found".
  std::snprintf(text, text_size, "%s%dx%d needed, %dx%d found", prefix, needed.cols, needed.rows,
                found.cols, found.rows);
  return false;
}

bool terminal_too_small(TerminalSize needed, TerminalSize found, char* error, size_t error_size) {
  // Inverts the fit test, so true means refusal, and the message is written only then.
  return !terminal_size_fits(needed, found, "the terminal is too small: ", error, error_size);
}
