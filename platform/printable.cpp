// SPDX-License-Identifier: MIT
#include "platform/printable.h"

#include <cstdio>
#include <cstring>

// Returns the length the whole escaped text needs, as snprintf does, while out holds at most
// size-1 bytes and a zero; each control byte or byte outside valid UTF-8 becomes a backslash and
// three octal digits, so 0x1B takes four bytes.
size_t printable_text(const char* text, char* out, size_t size) {
  size_t length = 0;
  bool cut = false;
  // Appends count bytes, or nothing once one piece did not fit: the text is cut, never split.
  auto put = [&](const char* piece, size_t count) {
    // Strictly less keeps one byte for the terminating zero.
    if (!cut && length + count < size) {
      std::memcpy(out + length, piece, count);
    } else {
      cut = true;
    }
    length += count;
  };
  size_t written = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    unsigned char lead = *p;
    // 0x80 to 0xC1 and 0xF5 upward never lead a sequence, so bytes 0 escapes that byte alone.
    int bytes = lead < 0x80                    ? 1
                : lead >= 0xC2 && lead <= 0xDF ? 2
                : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                               : 0;
    for (int k = 1; k < bytes; ++k) {
      if ((p[k] & 0xC0) != 0x80) bytes = 0;  // also stops at the terminating zero
    }
    // 0xC2 followed by 0x80 to 0x9F is a C1 control, U+0080 to U+009F.
    bool control = lead < 0x20 || lead == 0x7F || (lead == 0xC2 && bytes == 2 && p[1] < 0xA0);
    if (bytes == 0 || control) {
      for (int k = 0; k < (bytes == 0 ? 1 : bytes); ++k) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03o", p[k]);
        put(code, 4);
      }
      p += bytes == 0 ? 1 : bytes;
    } else {
      put(reinterpret_cast<const char*>(p), static_cast<size_t>(bytes));
      p += bytes;
    }
    if (!cut) written = length;
  }
  if (size > 0) out[written] = '\0';
  return length;
}
