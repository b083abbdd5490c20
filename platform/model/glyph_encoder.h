// SPDX-License-Identifier: MIT
// How a glyph reaches a terminal whose character set is not UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "platform/model/utf8.h"

// Appends one glyph (a code point) in the terminal's character set. It must not fail (a glyph
// the character set lacks comes out as one '?' a column) and must not allocate beyond the
// capacity the update has reserved: at most 8 bytes a glyph. nullptr where the terminal takes
// UTF-8.
using GlyphEncoder = void (*)(char32_t code_point, std::string& out);

// Appends one glyph as the terminal takes it: ASCII, and everything where `encoder` is nullptr,
// in UTF-8; the rest through `encoder`.
inline void append_glyph(GlyphEncoder encoder, char32_t glyph, std::string& out) {
  if (encoder == nullptr || glyph < 0x80) {
    append_utf8(glyph, out);
  } else {
    encoder(glyph, out);
  }
}

// Appends UTF-8 text as the terminal takes it, glyph by glyph (malformed bytes as
// kReplacementCharacter).
inline void append_text(GlyphEncoder encoder, const char* text, size_t length, std::string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t pos = 0; pos < length;) append_glyph(encoder, decode_utf8(bytes, length, &pos), out);
}
