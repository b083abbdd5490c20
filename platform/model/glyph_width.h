// SPDX-License-Identifier: MIT
// How many terminal columns a character takes, as the screen model and every backend count them.
#pragma once

// Display width of a code point in terminal columns: 2 for East Asian wide and full-width
// characters, 0 for combining marks, joiners and selectors, 1 otherwise.
int glyph_width_above_latin(char32_t code_point);  // the same, for code points from U+0300
inline int glyph_width(char32_t code_point) {
  // Latin text and the game's frame, the common case by far, without a call.
  return code_point < 0x300 ? 1 : glyph_width_above_latin(code_point);
}
