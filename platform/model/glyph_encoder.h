// SPDX-License-Identifier: MIT
// How a glyph reaches a terminal whose character set is not UTF-8.
#pragma once

#include <string>

// Appends one glyph (a code point) in the terminal's character set. It must not fail (a glyph
// the character set lacks comes out as one '?' a column) and must not allocate beyond the
// capacity the update has reserved: at most 8 bytes a glyph. nullptr where the terminal takes
// UTF-8.
using GlyphEncoder = void (*)(char32_t code_point, std::string& out);
