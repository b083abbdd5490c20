// SPDX-License-Identifier: MIT
// The screen model: what the game has drawn, what the terminal shows, and the bytes between.
//
// The game writes text at a cursor in a current attribute, as on a console. The model keeps two
// grids of cells: `back` (what the game wants on screen) and `front` (what the terminal shows,
// as far as we know). `render_update` appends the bytes that bring the terminal from front to
// back and makes front equal back: only changed cells, the shortest cursor moves, a colour code
// only where it changes. A cell's colour is its fore- and its background: a blank shows its
// background, so a blank on another background is a changed cell too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/glyph_encoder.h"

// Attributes are console attributes: the foreground in bits 0-3 (1 blue, 2 green, 4 red,
// 8 intensity), the background in bits 4-7 in the same order; a background of 0 is black.
constexpr uint8_t kBrightWhite = 15;  // on black
constexpr uint8_t foreground_of(uint8_t attr) { return attr & 0x0F; }
constexpr uint8_t background_of(uint8_t attr) { return attr >> 4; }

// Glyph of a cell the game has never written: the terminal shows whatever it held before.
constexpr char32_t kUntouched = 0;
// Glyph of the right half of a two-column character; its left neighbour holds the character.
constexpr char32_t kWideTail = 0xFFFFFFFF;
// Glyph of a cell blanked by clearing the screen: whatever the terminal's erase left there, a
// blank on the background that was current (black here) where the terminal erases in it, on
// its own default background where it does not.
constexpr char32_t kErased = 0xFFFFFFFE;

// Decodes one UTF-8 sequence at text[*pos], advancing *pos; malformed input yields U+FFFD and
// consumes one byte, so decoding always makes progress.
char32_t decode_utf8(const unsigned char* text, size_t length, size_t* pos);
// Appends the UTF-8 form of a code point.
void append_utf8(char32_t code_point, std::string& out);

// Display width of a code point in terminal columns: 2 for East Asian wide and full-width
// characters, 1 otherwise.
int glyph_width(char32_t code_point);

struct Cell {
  char32_t glyph = kUntouched;
  uint8_t attr = kBrightWhite;
};

class Screen {
 public:
  // Sizes the model, keeping what was drawn where it still fits. What the terminal shows becomes
  // unknown: the next update draws every drawn cell, without clearing the others.
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Moves the cursor; positions outside the screen are clamped to it.
  void move_cursor(int row, int col);
  void set_attribute(uint8_t attr) { attr_ = attr; }
  uint8_t attribute() const { return attr_; }
  int cursor_row() const { return cursor_row_; }
  // Equals cols() while a wrap is pending after the last column, as on a terminal.
  int cursor_col() const { return cursor_col_; }

  // Writes UTF-8 text at the cursor in the current attribute and advances the cursor. Text wraps
  // at the right edge; a wide character that does not fit in the last column moves whole to the
  // next row and leaves that column blank; text below the last row is dropped. Invalid UTF-8
  // shows as U+FFFD; control characters are dropped.
  void write(const char* text, size_t length);
  void write(const std::string& text) { write(text.data(), text.size()); }

  // Blanks every cell (kErased); the next update clears the terminal first, with the current
  // attribute's background as the terminal's background.
  void clear();
  // The next update clears the terminal and repaints every cell the game has drawn.
  void request_full_repaint();
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
  // With colour off the update carries no colour codes at all, neither fore- nor background.
  void set_color_enabled(bool enabled) {
    color_enabled_ = enabled;
    mark_all_rows();
  }

  // The model stays in code points; the update writes each glyph with `encoder` (nullptr:
  // UTF-8).
  void set_glyph_encoder(GlyphEncoder encoder) { encoder_ = encoder; }

  // Appends to `out` the bytes that make the terminal show this screen; nothing when nothing
  // changed.
  void render_update(std::string& out);

  // Reading the model back.
  const Cell& cell(int row, int col) const { return back_[index(row, col)]; }
  // The row as text: untouched and erased cells as spaces, wide characters once.
  std::string row_text(int row) const;
  // Lowest row the game has drawn a visible character on since the last clear, or -1.
  int lowest_drawn_row() const { return lowest_drawn_row_; }

 private:
  enum class Tristate : uint8_t { kUnknown, kOff, kOn };

  size_t index(int row, int col) const { return static_cast<size_t>(row) * cols_ + col; }
  void put_glyph(char32_t glyph);
  void blank_wide_partner(int row, int col);
  void blank_front_partner(int row, int col);
  bool cell_current(size_t i) const;
  void move_terminal_cursor(int row, int col, std::string& out);
  int gap_rewrite_cost(int row, int from, int to) const;
  void emit_gap(int row, int from, int to, std::string& out);
  void emit_colour(const Cell& cell, std::string& out);
  void emit_glyph(char32_t glyph, std::string& out) const {
    if (encoder_ == nullptr || glyph < 0x80) {
      append_utf8(glyph, out);
    } else {
      encoder_(glyph, out);
    }
  }
  bool blank_matches_terminal(const Cell& cell) const;
  void mark_all_rows() { row_written_.assign(static_cast<size_t>(rows_), 1); }

  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> back_;   // what the game has drawn
  std::vector<Cell> front_;  // what the terminal shows; kUntouched where unknown
  // Rows written to since the last update: only these can differ from the terminal, so an
  // update of an unchanged screen costs a look at each row, not at each cell.
  std::vector<uint8_t> row_written_;
  int cursor_row_ = 0;       // the game's cursor
  int cursor_col_ = 0;
  uint8_t attr_ = kBrightWhite;
  bool cursor_visible_ = true;
  bool color_enabled_ = true;
  GlyphEncoder encoder_ = nullptr;
  bool clear_pending_ = false;
  uint8_t clear_background_ = 0;  // the background of the last clear, which erased cells show
  int lowest_drawn_row_ = -1;

  // What we know of the terminal: its cursor, fore- and background colour (-1 = unknown, each
  // a console colour 0..15), cursor mode.
  int term_row_ = -1;
  int term_col_ = -1;
  int term_fg_ = -1;
  int term_bg_ = -1;
  Tristate term_cursor_visible_ = Tristate::kUnknown;
};
