// SPDX-License-Identifier: MIT
#include "platform/model/glyph_width.h"

#include <gtest/gtest.h>

namespace {

TEST(GlyphWidth, WideForChineseAndFullWidthPunctuationNoneForCombiningMarks) {
  struct Case {
    char32_t c;
    int width;
  };
  // U+0301, U+302E and U+3099 must take no column; the CJK ideograph, kana and full-width
  // punctuation take two; Latin letters, precomposed é included, take one.
  const Case cases[] = {{U'a', 1},      {U'|', 1},      {U'游', 2},     {U'：', 2},     {U'，', 2},
                        {U'（', 2},     {U'）', 2},     {U'。', 2},     {U'\u0301', 0}, {U'é', 1},
                        {U'\u302E', 0}, {U'\u3099', 0}, {U'\u3001', 2}, {U'\u3042', 2}};
  // The code point is printed as an int so a failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(glyph_width(c.c), c.width) << static_cast<int>(c.c);
}

}  // namespace
