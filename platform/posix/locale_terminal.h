// SPDX-License-Identifier: MIT
// What the terminal's type and the locale let the game do, checked before the terminal is
// touched: a type that can place text and show the Chinese texts, and a character set the texts
// can be written in.
#pragma once

#include <cstddef>

#include "platform/model/glyph_encoder.h"

// Refuses TERM=dumb (no cursor addressing) and the Linux console (TERM=linux: no Chinese glyphs,
// no two-column cells) with a one-line reason in error. An unset or empty TERM is taken as an
// xterm-compatible terminal.
bool terminal_type_usable(const char* term, char* error, size_t error_size);

// Reads the locale's character set (setlocale(LC_CTYPE, ""), nl_langinfo(CODESET); a locale
// that cannot be set counts as C). UTF-8 and C/POSIX are written in UTF-8; GB18030, GBK and
// GB2312 through a conversion set up here, once, which terminal_glyph_encoder then gives; any
// other character set is refused with a one-line reason in error.
bool locale_charset_usable(char* error, size_t error_size);

// How the VT encoder writes glyphs for this terminal, once locale_charset_usable has accepted
// it: nullptr for UTF-8, else the conversion to the locale's character set.
GlyphEncoder terminal_glyph_encoder();
