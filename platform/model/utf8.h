// SPDX-License-Identifier: MIT
// UTF-8, the one codec of the game's text: the screen model decodes what the game writes, the
// VT encoder and the locale's conversion encode what it shows, the command line checks what it
// echoes.
#pragma once

#include <cstddef>
#include <string>

// What malformed input decodes to.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Control characters (C0, DEL and C1), which act on a terminal rather than show.
constexpr bool is_control_character(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Bytes of the sequence a byte leads: 1 for ASCII, 2 to 4 for a lead byte, 0 for a byte that
// leads no well-formed sequence (a continuation byte, C0, C1, F5 to FF).
constexpr int utf8_sequence_length(unsigned char lead) {
  return lead < 0x80                    ? 1
         : lead >= 0xC2 && lead <= 0xDF ? 2
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                        : 0;
}

// Bytes of a code point's UTF-8 form, 1 to 4.
constexpr int utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of a code point into four bytes of room; returns how many it wrote.
int encode_utf8(char32_t code_point, char* bytes);
// Appends the UTF-8 form of a code point.
void append_utf8(char32_t code_point, std::string& out);

// Decodes one UTF-8 sequence at text[*pos], advancing *pos. Malformed input (a byte that leads
// nothing, a sequence cut short, an overlong form, a surrogate, a value past U+10FFFF) yields
// kReplacementCharacter and consumes one byte, so decoding always makes progress.
char32_t decode_utf8(const unsigned char* text, size_t length, size_t* pos);
