// SPDX-License-Identifier: MIT
// Compiler-specific attributes, each behind one macro, so that a compiler without them (MSVC)
// still builds the game: there the macro is empty.
#pragma once

// Checks the printf-style format at parameter format_index against the arguments from
// parameter first_argument on (both counted from 1).
#if defined(__GNUC__) || defined(__clang__)
#define TOVALIN_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define TOVALIN_PRINTF_FORMAT(format_index, first_argument)
#endif
