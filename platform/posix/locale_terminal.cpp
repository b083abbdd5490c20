// SPDX-License-Identifier: MIT
// The terminal's type and the locale's character set, as the game can use them.

#include "platform/posix/locale_terminal.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "platform/model/glyph_width.h"
#include "platform/model/utf8.h"
#include "platform/terminal.h"

namespace {

// The conversion from UTF-8 to the locale's character set, where that is a Chinese one.
iconv_t to_locale = nullptr;
bool converting = false;  // to_locale is open

// One glyph through the conversion, in buffers on the stack: nothing is allocated, and a glyph
// the character set lacks becomes a '?' a column, so the picture keeps its widths.
void append_in_locale(char32_t glyph, std::string& out) {
  char in[4];
  char converted[8];
  char* in_at = in;
  size_t in_left = static_cast<size_t>(encode_utf8(glyph, in));
  char* out_at = converted;
  size_t out_left = sizeof converted;
  size_t result = iconv(to_locale, &in_at, &in_left, &out_at, &out_left);
  if (result == static_cast<size_t>(-1) || in_left != 0) {
    iconv(to_locale, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    out.append(glyph_width(glyph) == 2 ? 2 : 1, '?');
    return;
  }
  out.append(converted, sizeof converted - out_left);
}

bool same(const char* a, const char* b) { return strcmp(a, b) == 0; }

}  // namespace

bool terminal_type_usable(const char* term, char* error, size_t error_size) {
  if (term == nullptr || *term == '\0') return true;
  if (same(term, "dumb")) {
    snprintf(error, error_size,
             "TERM=dumb cannot place text or show colours; play in a terminal emulator");
    return false;
  }
  if (same(term, "linux") || strncmp(term, "linux-", 6) == 0) {
    // No Chinese glyphs there, and no two-column cells. fbterm says TERM=linux too, and lacks the
    // bright colours; kmscon, a console of its own, says xterm-256color.
    snprintf(error, error_size,
             "TERM=%s: the Linux console cannot show Chinese; use a terminal emulator, or kmscon "
             "on the console",
             term);
    return false;
  }
  return true;
}

bool locale_charset_usable(char* error, size_t error_size) {
  const char* name = setlocale(LC_CTYPE, "");
  if (name == nullptr) return true;  // a locale that is not installed: C
  const char* codeset = nl_langinfo(CODESET);
  // Terminals in the C locale are UTF-8 today.
  if (same(codeset, "UTF-8") || same(name, "C") || same(name, "POSIX") ||
      same(codeset, "ANSI_X3.4-1968")) {
    return true;
  }
  if (same(codeset, "GB18030") || same(codeset, "GBK") || same(codeset, "GB2312")) {
    to_locale = iconv_open(codeset, "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's value for a failure
    if (to_locale == reinterpret_cast<iconv_t>(-1)) {
      snprintf(error, error_size, "cannot convert the texts to the locale's character set %s: %s",
               codeset, strerror(errno));
      return false;
    }
    converting = true;
    return true;
  }
  snprintf(error, error_size,
           "character set %s cannot show the texts; set a UTF-8 locale, e.g. LC_ALL=C.UTF-8",
           codeset);
  return false;
}

GlyphEncoder terminal_glyph_encoder() { return converting ? append_in_locale : nullptr; }
