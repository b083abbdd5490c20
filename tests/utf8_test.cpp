// SPDX-License-Identifier: MIT
#include "platform/model/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The replacement character each malformed byte is expected to decode to.
constexpr char32_t kBad = kReplacementCharacter;

// Decodes a whole string by calling decode_utf8 until pos reaches the end; decode_utf8 advances
// pos through the pointer, so the loop ends only if each call consumes at least one byte. For
// example, "b\xE4\xB8" yields b, kBad, kBad.
std::vector<char32_t> decode_all(const std::string& text) {
  // char may be signed, so bytes from 0x80 up are reread as unsigned before decoding.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(decode_utf8(bytes, text.size(), &pos));
  return out;
}

// Renders bytes as "E6 B8 B8 ", so a failed comparison prints readable byte values rather than raw
// UTF-8.
std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // Room for two hex digits, the space and the terminator; snprintf is bounded by sizeof code.
    char code[4];
    std::snprintf(code, sizeof code, "%02X ", b);
    out += code;
  }
  return out;
}

// Each code point at the edges of the four lengths: its bytes, and back.
TEST(Utf8, EncodesEachLengthAndDecodesItBack) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {
      {U'a', "a"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {U'é', "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'游', "\xE6\xB8\xB8"},
      {0xD7FF, "\xED\x9F\xBF"},  // just below the surrogates
      {0xE000, "\xEE\x80\x80"},  // just above them
      {kReplacementCharacter, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x20000, "\xF0\xA0\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    // Four bytes, the longest sequence, with no terminator: length bounds the string made from it.
    char bytes[4];
    int length = encode_utf8(c.c, bytes);
    EXPECT_EQ(hex(std::string(bytes, static_cast<size_t>(length))), hex(c.bytes));
    // The leading "x" shows that append_utf8 adds to the string rather than replacing it.
    std::string appended = "x";
    append_utf8(c.c, appended);
    EXPECT_EQ(hex(appended), hex("x" + c.bytes));
    EXPECT_EQ(utf8_length(c.c), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(utf8_sequence_length(static_cast<unsigned char>(c.bytes[0])),
              static_cast<int>(c.bytes.size()));
    // The encoded bytes decode back to exactly one code point, the one they came from.
    EXPECT_EQ(decode_all(c.bytes), std::vector<char32_t>{c.c});
  }
}

// Whatever is not UTF-8 decodes as U+FFFD one byte at a time, so what follows it still shows.
TEST(Utf8, MalformedInputIsOneReplacementPerByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> decoded;
  };
  // One kBad per byte: in "\xF0\x9F\xE6\xB8\xB8" the lead E6 cuts off the four-byte sequence after
  // two bytes, which give two replacements, and 游 still decodes whole.
  const Case cases[] = {
      {"a lone continuation byte", "\x80z", {kBad, U'z'}},
      {"a byte that is never UTF-8", "\xFF\xFE", {kBad, kBad}},
      {"overlong two bytes", "\xC0\x80", {kBad, kBad}},
      {"overlong two bytes, highest", "\xC1\xBF", {kBad, kBad}},
      {"overlong three bytes of an escape", "\xE0\x80\x9B", {kBad, kBad, kBad}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", {kBad, kBad, kBad, kBad}},
      {"first surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"last surrogate", "\xED\xBF\xBF", {kBad, kBad, kBad}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"a lead past F4", "\xF5\x80\x80\x80", {kBad, kBad, kBad, kBad}},
      {"cut short at the end", "b\xE4\xB8", {U'b', kBad, kBad}},
      {"cut short by a plain byte", "\xE4\xB8z", {kBad, kBad, U'z'}},
      {"cut short by a new lead", "\xF0\x9F\xE6\xB8\xB8", {kBad, kBad, U'游'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.decoded) << c.name;
}

TEST(Utf8, SequenceLengthOfEveryKindOfByte) {
  struct Case {
    unsigned char byte;
    int length;  // 0: leads no sequence
  };
  // C0 and C1 would only lead overlong two-byte forms, and F5 and above would lead values past
  // U+10FFFF, so all of them give 0.
  const Case cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0},
                        {0xC1, 0}, {0xC2, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
                        {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_sequence_length(c.byte), c.length) << static_cast<int>(c.byte);
  }
}

// C0, DEL and C1 act on a terminal; the characters around them show.
TEST(Utf8, ControlCharactersAreC0DelAndC1) {
  for (char32_t c : {0x00, 0x1B, 0x1F, 0x7F, 0x80, 0x9B, 0x9F}) {
    EXPECT_TRUE(is_control_character(c)) << static_cast<uint32_t>(c);
  }
  // 0x20 and 0xA0 are the first characters after the C0 and C1 ranges.
  for (char32_t c : {0x20, 0x7E, 0xA0, 0xFFFD}) {
    EXPECT_FALSE(is_control_character(c)) << static_cast<uint32_t>(c);
  }
}

}  // namespace
