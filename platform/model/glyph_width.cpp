// SPDX-License-Identifier: MIT
#include "platform/model/glyph_width.h"

#include <cstddef>
#include <iterator>

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// East Asian wide and full-width blocks; enough for CJK text, its punctuation and emoji.
constexpr Range kWideRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// Characters that take no column of their own (combining marks, joiners, selectors), checked
// before the wide blocks: the CJK blocks hold combining tone and voicing marks too.
constexpr Range kZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},
    {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

bool in_ranges(char32_t c, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  }
  return false;
}

}  // namespace

int glyph_width_above_latin(char32_t c) {
  // The CJK ideographs (the panel's labels) hold no mark of zero width: wide at once.
  if (c >= 0x4E00 && c <= 0x9FFF) return 2;
  if (in_ranges(c, kZeroWidthRanges, std::size(kZeroWidthRanges))) return 0;
  return in_ranges(c, kWideRanges, std::size(kWideRanges)) ? 2 : 1;
}
