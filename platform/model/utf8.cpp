// SPDX-License-Identifier: MIT
#include "platform/model/utf8.h"

int encode_utf8(char32_t c, char* bytes) {
  int length = utf8_length(c);
  if (length == 1) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  // The lead byte's high bits say how many bytes follow; each continuation carries six bits.
  constexpr unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  bytes[0] = static_cast<char>(kLeadMarks[length] | (c >> (6 * (length - 1))));
  for (int k = 1; k < length; ++k) {
    bytes[k] = static_cast<char>(0x80 | ((c >> (6 * (length - 1 - k))) & 0x3F));
  }
  return length;
}

void append_utf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(encode_utf8(c, bytes)));
}

char32_t decode_utf8(const unsigned char* text, size_t length, size_t* pos) {
  unsigned char lead = text[*pos];
  ++*pos;
  int bytes = utf8_sequence_length(lead);
  if (bytes == 1) return lead;
  if (bytes == 0) return kReplacementCharacter;
  // The smallest code point each length may carry: below it the form is overlong.
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t value = lead & (0x7F >> bytes);
  size_t p = *pos;
  for (int k = 1; k < bytes; ++k, ++p) {
    if (p >= length || (text[p] & 0xC0) != 0x80) return kReplacementCharacter;
    value = (value << 6) | (text[p] & 0x3F);
  }
  if (value < kMinimum[bytes] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacementCharacter;
  }
  *pos = p;
  return value;
}
