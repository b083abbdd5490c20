// SPDX-License-Identifier: MIT
// The screen model and the VT encoder under any text (invalid UTF-8 included) at any positions
// and colours.
//
// Property: the encoder's bytes of each update, played by a real terminal emulator (libvterm) on
// top of everything sent before, leave it showing exactly what the model holds, cell for cell
// and colour for colour (fore- and background), wherever the game has drawn.
#include <fuzzer/FuzzedDataProvider.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/model/glyph_width.h"
#include "platform/model/screen.h"
#include "platform/model/vt.h"

namespace {

// The terminal's colour index for a console colour (bits 1 blue, 2 green, 4 red, 8 bright).
int terminal_colour(int colour) {
  int ansi = ((colour & 4) ? 1 : 0) | ((colour & 2) ? 2 : 0) | ((colour & 1) ? 4 : 0);
  return ansi + ((colour & 8) ? 8 : 0);
}

bool is_colour(const VTermColor& got, int colour) {
  return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == terminal_colour(colour);
}

[[noreturn]] void mismatch(const char* what, int r, int c, const Cell& want,
                           const VTermScreenCell& got) {
  std::fprintf(stderr, "%s at row %d col %d: model U+%04X attr %d, terminal U+%04X width %d\n",
               what, r, c, static_cast<unsigned>(want.glyph), want.attr,
               static_cast<unsigned>(got.chars[0]), got.width);
  std::abort();
}

void check(const Screen& screen, VTermScreen* vts, bool colour) {
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) {
      const Cell& want = screen.cell(r, c);
      if (want.glyph == kUntouched || want.glyph == kWideTail) continue;
      VTermScreenCell got{};
      vterm_screen_get_cell(vts, VTermPos{r, c}, &got);
      uint32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      // libvterm erases in the current background, as most terminals do.
      char32_t glyph = want.glyph == kErased ? U' ' : want.glyph;
      if (shown != glyph) mismatch("character", r, c, want, got);
      if (got.width != glyph_width(glyph)) mismatch("width", r, c, want, got);
      if (colour && !is_colour(got.bg, background_of(want.attr))) {
        mismatch("background", r, c, want, got);
      }
      if (colour && glyph != U' ' && !is_colour(got.fg, foreground_of(want.attr))) {
        mismatch("colour", r, c, want, got);
      }
    }
  }
}

// Terminals disagree on the widths of most scripts beyond Latin and CJK (each has its own table;
// libvterm's is older than Unicode's), and the game prints nothing else. So the text keeps
// ASCII, CJK ideographs, CJK punctuation and full-width forms, Latin-1, and every malformed
// byte; other well-formed characters become '?'.
std::string game_alphabet(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    bool whole = length > 1 && i + length <= text.size();
    char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; whole && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    bool keep = !whole || c < 0x300 || (c >= 0x3000 && c <= 0x303E) ||
                (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF60);
    size_t taken = whole ? static_cast<size_t>(length) : 1;
    // A '?' in place of what is left out, so that no new sequence forms across the gap.
    if (keep) {
      out.append(text, i, taken);
    } else {
      out += '?';
    }
    i += taken;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  int rows = input.ConsumeIntegralInRange<int>(1, 30);
  int cols = input.ConsumeIntegralInRange<int>(2, 100);
  bool colour = input.ConsumeBool();

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* vts = vterm_obtain_screen(vt);
  vterm_screen_reset(vts, 1);

  Screen screen;
  VtEncoder encoder;
  screen.resize(rows, cols);
  screen.set_color_enabled(colour);
  std::string update;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        screen.move_cursor(input.ConsumeIntegralInRange<int>(-2, rows + 2),
                           input.ConsumeIntegralInRange<int>(-2, cols + 2));
        break;
      case 1:
        // Mostly the game's own, on black; now and then any fore- and background.
        screen.set_attribute(input.ConsumeBool() ? input.ConsumeIntegralInRange<uint8_t>(1, 15)
                                                 : input.ConsumeIntegral<uint8_t>());
        break;
      case 2:
      case 3: {
        screen.write(game_alphabet(input.ConsumeRandomLengthString(64)));
        break;
      }
      case 4: screen.clear(); break;
      case 5: screen.set_cursor_visible(input.ConsumeBool()); break;
      case 6: screen.request_full_repaint(); break;
      default: {
        update.clear();
        encoder.encode(screen.take_update(), update);
        vterm_input_write(vt, update.data(), update.size());
        check(screen, vts, colour);
        break;
      }
    }
  }
  update.clear();
  encoder.encode(screen.take_update(), update);
  vterm_input_write(vt, update.data(), update.size());
  check(screen, vts, colour);
  vterm_free(vt);
  return 0;
}
