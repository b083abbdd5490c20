// SPDX-License-Identifier: MIT
// Text as it may be shown on a terminal: control characters (C0, DEL, and C1 as UTF-8) and bytes
// that are not UTF-8 become octal escapes such as \033, so that a name or an argument never acts
// on the terminal it is echoed to. In fixed buffers: nothing is allocated.
#pragma once

#include <cstddef>

// Writes the printable form of text into out (size bytes, always terminated when size > 0; cut
// before an escape or a character that does not fit whole). Returns the length the whole form
// takes, which may be more than was written.
size_t printable_text(const char* text, char* out, size_t size);
