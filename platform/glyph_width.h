// SPDX-License-Identifier: MIT
// How many terminal columns a character takes, as the screen model and every backend count them.
#pragma once

// Display width of a code point in terminal columns: 2 for East Asian wide and full-width
// characters, 0 for combining marks, joiners and selectors, 1 otherwise.
int glyph_width(char32_t code_point);
