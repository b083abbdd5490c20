// SPDX-License-Identifier: MIT
// The VT encoder: a screen update (platform/model/screen.h) as the bytes a VT-style terminal
// (xterm, and everything that follows it) needs to carry it out. The shortest cursor moves, a
// colour code (fore- and background) only where the colour changes, synchronized output around a
// large frame. Used by the POSIX and web backends; the encoder writes nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/model/glyph_encoder.h"
#include "platform/model/screen.h"
#include "platform/model/utf8.h"

// How the game's black background is named to the terminal. Palette colour 0 is what themes
// change (#171421 in gnome-terminal, #2E3436 in tilix); the 256-colour index 16 is black in
// every palette that has it, and a direct colour is exact.
enum class VtBlack : uint8_t { kPalette, kIndexed, kDirect };

// The black a terminal takes, from its TERM and COLORTERM (either may be nullptr): direct where
// COLORTERM says truecolor or 24bit, or TERM names a direct-colour type; index 16 where TERM
// names a 256-colour type; palette colour 0 otherwise. Under a multiplexer (TERM screen* or
// tmux*) COLORTERM is the outer terminal's and says nothing of what the multiplexer takes.
VtBlack vt_black_for(const char* term, const char* colorterm);

class VtEncoder {
 public:
  // Appends the bytes that carry out `update` on a terminal that has received every byte this
  // encoder produced before, and nothing else since. Nothing for an empty update.
  void encode(const ScreenUpdate& update, std::string& out);

  // The same, as one frame the terminal shows only once all of it has arrived: between the
  // synchronized-output markers, unless the update is so small (a few cells, which the terminal
  // takes in at once anyway) that the markers would cost more than the update itself.
  void encode_frame(const ScreenUpdate& update, std::string& out);

  // Appends the bytes that blank the terminal in its own colours and show one line of plain text
  // at the top left. Forgets what the terminal is known to show.
  void encode_notice(const char* text, size_t length, std::string& out);

  // Glyphs beyond ASCII are written with `glyph_encoder`, for a terminal whose character set is
  // not UTF-8 (nullptr: UTF-8). The screen model stays in code points.
  void set_glyph_encoder(GlyphEncoder glyph_encoder) { glyph_encoder_ = glyph_encoder; }

  // How black backgrounds are written (kPalette until told).
  void set_black(VtBlack black) { black_ = black; }

  // Room enough in a byte buffer for any frame of a rows x cols screen, so that a buffer
  // reserved once never grows while the game runs.
  static size_t frame_capacity(int rows, int cols, int terminal_rows = 0, int terminal_cols = 0);

 private:
  void forget();
  void move_cursor(const ScreenUpdate& update, int row, int col, std::string& out);
  void paint_beyond_model(const ScreenUpdate& update, std::string& out);
  int gap_rewrite_cost(const ScreenUpdate& update, int row, int from, int to) const;
  void emit_colour(const ScreenUpdate& update, const Cell& cell, std::string& out);
  void emit_glyph(char32_t glyph, std::string& out) const {
    append_glyph(glyph_encoder_, glyph, out);
  }

  GlyphEncoder glyph_encoder_ = nullptr;
  VtBlack black_ = VtBlack::kPalette;

  // What we know of the terminal: its cursor, fore- and background colour (-1 = unknown, each a
  // console colour 0..15).
  int term_row_ = -1;
  int term_col_ = -1;
  int term_fg_ = -1;
  int term_bg_ = -1;
};

// The bytes that take a VT terminal for the game: its alternate screen (the terminal saves the
// user's screen, cursor, attributes and character set, and brings them back with
// kVtUserScreen), then the state the game relies on whatever an earlier program left: attributes
// reset, ASCII in G0 and G0 selected, no scroll region, insert and origin mode off, and autowrap
// off (the game places every run itself; a cell written in the bottom right corner must not
// scroll the screen). Last, focus reports (mode 1004), so that the game pauses when its window
// loses the focus.
constexpr char kVtEnter[] = "\x1b[?1049h\x1b[0m\x1b(B\x0f\x1b[r\x1b[4l\x1b[?6l\x1b[?7l\x1b[?1004h";

// The sane state a VT terminal is given back in, whenever the game ends or is suspended:
// synchronized output ended (the game may have stopped in the middle of a frame; its ESC also
// ends any escape sequence a dropped frame left half-sent), focus reports off, colours reset,
// ASCII, the cursor shown, autowrap on.
constexpr char kVtRestore[] = "\x1b[?2026l\x1b[?1004l\x1b[0m\x1b(B\x0f\x1b[?25h\x1b[?7h";

// Back from the alternate screen to the user's own, with the cursor, attributes and character
// set it had when kVtEnter left it.
constexpr char kVtUserScreen[] = "\x1b[?1049l";

// Writes kVtRestore, then moves the cursor onto a fresh line below screen row exit_row - 1 (the
// last row drawn on; 0: nothing drawn, just a fresh line), into text. Returns the length, at
// most text_size - 1; 64 bytes always suffice.
int vt_restore_text(int exit_row, char* text, size_t text_size);

// The way back for a terminal taken with kVtEnter: the sane state, the game's screen blanked in
// the terminal's own colours with the cursor at the top left (where a terminal has no alternate
// screen, GNU screen with `altscreen off` or mosh, nothing of the game stays), the user's screen,
// and the sane state once more, since going back brings the attributes and character set of the
// user's screen back with it. Returns the length, at most text_size - 1; 64 bytes suffice.
int vt_leave_text(char* text, size_t text_size);
