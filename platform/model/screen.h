// SPDX-License-Identifier: MIT
// The screen model: what the game has drawn, what the terminal shows, and the changes between.
//
// The game writes text at a cursor in a current attribute, as on a console. The model keeps two
// grids of cells: `back` (what the game wants on screen) and `front` (what the terminal shows,
// as far as we know). `take_update` works out what brings the terminal from front to back, as
// data (the changed runs of cells, a clear, the cursor's visibility), and makes front equal
// back. A backend draws the update its own way: through the VT encoder (platform/model/vt.h) into
// escape text, or with console calls.
// A cell's colour is its fore- and its background: a blank shows its background, so a blank on
// another background is a changed cell too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A blank (or erased cell) shows only its background; any other glyph shows both colours.
constexpr bool shows_foreground(char32_t glyph) { return glyph != U' ' && glyph != kErased; }

struct Cell {
  char32_t glyph = kUntouched;
  uint8_t attr = kBrightWhite;
};

// Cells next to each other on one row that changed, all in one attribute, drawn left to right.
struct ChangedRun {
  int row;
  int col;       // the first cell's column
  int columns;   // columns covered: a wide character covers two
  uint8_t attr;  // console attribute of every cell of the run
  int first;     // index of the run's first glyph in ScreenUpdate::glyphs
  int length;    // glyphs in the run; a wide character is one glyph, its right half none
};

enum class CursorChange : uint8_t { kNone, kShow, kHide };

// What the terminal must do to show the game's screen, in this order: forget what it is known to
// show (when `forget`: colour and cursor position are then unknown), show or hide the cursor,
// clear (every cell erased, on clear_attr's background where the terminal erases in the current
// background, cursor where it was), then draw the runs. A run's glyph may be kErased: a blank.
// An update that clears also has runs for every cell of the screen, erased ones as blanks on
// the clear's background, so that no cell is left to the terminal's own erase.
// The runs come in row order and left to right; no two touch the same cell. Valid until the
// screen's next take_update, clear, resize or repaint request; the arrays belong to the screen
// and never grow after a resize.
struct ScreenUpdate {
  bool forget = false;
  CursorChange cursor = CursorChange::kNone;
  bool clear = false;
  uint8_t clear_attr = 0;  // the clear's background, in an attribute's background bits
  bool color = true;       // off: every cell in the terminal's own colours, the attributes ignored
  const ChangedRun* runs = nullptr;
  int run_count = 0;
  const char32_t* glyphs = nullptr;  // the runs' text, one code point per glyph
  int rows = 0;
  int cols = 0;
  // The terminal's own size, at least the model's. An update that clears also paints what lies
  // beyond the model's edge, right of its rows and below them, as blanks on clear_attr's
  // background: a terminal may erase in its own colours there too.
  int terminal_rows = 0;
  int terminal_cols = 0;
  // What the terminal shows once the whole update is drawn, row by row; kUntouched where it is
  // not known. For every cell left of a run on the run's own row this is also what the terminal
  // shows at the moment that run is drawn: drawing a run changes no cell to its left, except to
  // make it unknown, and such a cell is unknown here too. An encoder may rely on it to reach a
  // run by writing the cells before it again.
  const Cell* shown = nullptr;

  bool empty() const { return !clear && cursor == CursorChange::kNone && run_count == 0; }
  const Cell& shown_cell(int row, int col) const {
    return shown[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)];
  }
};

class Screen {
 public:
  // Sizes the model, keeping what was drawn where it still fits. What the terminal shows becomes
  // unknown: the next update forgets it and draws every drawn cell, without clearing the others.
  // Allocates the update's arrays for the new size: nothing else in the model allocates.
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Moves the cursor; positions outside the screen are clamped to it.
  void move_cursor(int row, int col);
  void set_attribute(uint8_t attr) { attr_ = attr; }
  int cursor_row() const { return cursor_row_; }
  // Equals cols() while a wrap is pending after the last column, as on a terminal.
  int cursor_col() const { return cursor_col_; }

  // Writes UTF-8 text at the cursor in the current attribute and advances the cursor. Text wraps
  // at the right edge; a wide character that does not fit in the last column moves whole to the
  // next row and leaves that column blank; text below the last row is dropped. Invalid UTF-8
  // shows as U+FFFD; control characters are dropped.
  void write(const char* text, size_t length);
  void write(const std::string& text) { write(text.data(), text.size()); }

  // The terminal's size where it is larger than the model, whose cells it does not have: only
  // an update that clears paints them (ScreenUpdate::terminal_rows). Never below the model's.
  void set_terminal_size(int rows, int cols) {
    terminal_rows_ = rows;
    terminal_cols_ = cols;
  }

  // Blanks every cell (kErased); the next update clears the terminal first, with the current
  // attribute's background as the terminal's background, and paints every cell.
  void clear();
  // The next update forgets what the terminal shows, clears it and paints every cell: what the
  // game has drawn, and blanks on the last clear's background everywhere else.
  void request_full_repaint();
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
  // With colour off the update asks for no colour at all, neither fore- nor background.
  void set_color_enabled(bool enabled) {
    color_enabled_ = enabled;
    mark_all_rows();
  }

  // What makes the terminal show this screen, from what it shows now; empty when nothing
  // changed. The terminal is then taken to show it.
  const ScreenUpdate& take_update();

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
  void forget_front_partner(int row, int col);
  bool cell_current(size_t i) const;
  void add_to_update(int row, int col, const Cell& cell, int width);
  void forget_terminal();
  void mark_all_rows() { written_.assign(static_cast<size_t>(rows_), WrittenSpan{0, cols_}); }
  // Marks columns [first, end) of a row, clamped to the screen, as possibly changed.
  void mark_written(int row, int first, int end);

  int rows_ = 0;
  int cols_ = 0;
  int terminal_rows_ = 0;  // the terminal's size as told, 0 until told
  int terminal_cols_ = 0;
  std::vector<Cell> back_;   // what the game has drawn
  std::vector<Cell> front_;  // what the terminal shows; kUntouched where unknown
  // The columns of each row written to since the last update: only these can differ from the
  // terminal, so an update looks at the cells that were written, not at every cell of a row.
  struct WrittenSpan {
    int first = 0;
    int end = 0;  // one past the last; empty when first >= end
  };
  std::vector<WrittenSpan> written_;
  int cursor_row_ = 0;  // the game's cursor
  int cursor_col_ = 0;
  uint8_t attr_ = kBrightWhite;
  bool cursor_visible_ = true;
  bool color_enabled_ = true;
  bool clear_pending_ = false;
  bool forget_pending_ = false;
  uint8_t clear_background_ = 0;  // the background of the last clear, which erased cells show
  int lowest_drawn_row_ = -1;

  // Whether the terminal shows its cursor, as far as we know.
  Tristate term_cursor_visible_ = Tristate::kUnknown;

  // The update handed out by take_update; its arrays are sized for the screen by resize.
  ScreenUpdate update_;
  std::vector<ChangedRun> runs_;
  std::vector<char32_t> glyphs_;
  int glyph_count_ = 0;
};
