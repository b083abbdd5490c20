// SPDX-License-Identifier: MIT
#include "platform/model/printable.h"

#include <cstdio>
#include <cstring>

#include "platform/model/utf8.h"

size_t printable_text(const char* text, char* out, size_t size) {
  size_t length = 0;
  bool cut = false;
  // Appends count bytes, or nothing once one piece did not fit: the text is cut, never split.
  auto put = [&](const char* piece, size_t count) {
    if (!cut && length + count < size) {
      std::memcpy(out + length, piece, count);
    } else {
      cut = true;
    }
    length += count;
  };
  size_t written = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t total = std::strlen(text);
  size_t pos = 0;
  while (pos < total) {
    size_t start = pos;
    char32_t c = decode_utf8(bytes, total, &pos);
    // Malformed input decodes as U+FFFD from one byte; the character itself takes three.
    bool malformed = c == kReplacementCharacter && pos - start == 1;
    if (malformed || is_control_character(c)) {
      for (size_t k = start; k < pos; ++k) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03o", bytes[k]);
        put(code, 4);
      }
    } else {
      put(text + start, pos - start);
    }
    if (!cut) written = length;
  }
  if (size > 0) out[written] = '\0';
  return length;
}
