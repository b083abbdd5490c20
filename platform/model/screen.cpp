// SPDX-License-Identifier: MIT
#include "platform/model/screen.h"

#include <algorithm>

#include "platform/model/glyph_width.h"
#include "platform/model/utf8.h"

void Screen::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 2);
  std::vector<Cell> kept(static_cast<size_t>(rows) * cols, Cell{});
  lowest_drawn_row_ = -1;
  for (int r = 0; r < std::min(rows, rows_); ++r) {
    for (int c = 0; c < std::min(cols, cols_); ++c) {
      Cell kept_cell = back_[index(r, c)];
      // A wide character cut in half by the new right edge is lost.
      if (c == cols - 1 && kept_cell.glyph != kWideTail && glyph_width(kept_cell.glyph) == 2) {
        kept_cell.glyph = ' ';
      }
      kept[static_cast<size_t>(r) * cols + c] = kept_cell;
      if (kept_cell.glyph != kUntouched && shows_foreground(kept_cell.glyph)) {
        lowest_drawn_row_ = r;
      }
    }
  }
  rows_ = rows;
  cols_ = cols;
  back_.swap(kept);
  front_.assign(back_.size(), Cell{});
  mark_all_rows();
  cursor_row_ = std::min(cursor_row_, rows_ - 1);
  cursor_col_ = std::min(cursor_col_, cols_ - 1);
  // Each cell changes at most once per update, so the screen's cells bound both arrays.
  runs_.assign(back_.size(), ChangedRun{});
  glyphs_.assign(back_.size(), 0);
  // Nothing is known of the terminal; cells the game never drew are left as they are.
  forget_terminal();
}

void Screen::forget_terminal() {
  forget_pending_ = true;
  term_cursor_visible_ = Tristate::kUnknown;
}

void Screen::move_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, rows_ - 1);
  cursor_col_ = std::clamp(col, 0, cols_ - 1);
}

void Screen::write(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t pos = 0;
  while (pos < length) {
    char32_t c = decode_utf8(bytes, length, &pos);
    if (is_control_character(c)) continue;
    if (glyph_width(c) == 0) c = kReplacementCharacter;
    put_glyph(c);
  }
}

// Places one glyph at the cursor, wrapping first where the cursor stands past the last column.
void Screen::put_glyph(char32_t glyph) {
  int width = glyph_width(glyph);
  if (cursor_col_ >= cols_) {
    cursor_col_ = 0;
    ++cursor_row_;
  }
  if (width == 2 && cursor_col_ == cols_ - 1) {
    // Does not fit: the last column is left blank and the character moves to the next row.
    put_glyph(' ');
    cursor_col_ = 0;
    ++cursor_row_;
  }
  if (cursor_row_ >= rows_) {
    cursor_row_ = rows_ - 1;  // text below the last row is dropped
    cursor_col_ = cols_;
    return;
  }
  // The same character again in the same colour changes nothing, and marks nothing for the
  // update: text printed again as it stands (the prompt on every pass at game over, a panel row
  // rewritten) costs no bytes and keeps the update from looking at unchanged rows.
  size_t i = index(cursor_row_, cursor_col_);
  bool same = back_[i].glyph == glyph && back_[i].attr == attr_ &&
              (width == 1 || (back_[i + 1].glyph == kWideTail && back_[i + 1].attr == attr_));
  if (same) {
    cursor_col_ += width;
    return;
  }
  // The cell, and its neighbours, which may hold the other half of a wide character blanked here.
  mark_written(cursor_row_, cursor_col_ - 1, cursor_col_ + width + 1);
  for (int k = 0; k < width; ++k) blank_wide_partner(cursor_row_, cursor_col_ + k);
  back_[index(cursor_row_, cursor_col_)] = Cell{glyph, attr_};
  if (glyph != ' ' && cursor_row_ > lowest_drawn_row_) lowest_drawn_row_ = cursor_row_;
  if (width == 2) back_[index(cursor_row_, cursor_col_ + 1)] = Cell{kWideTail, attr_};
  cursor_col_ += width;
}

void Screen::mark_written(int row, int first, int end) {
  first = std::max(first, 0);
  end = std::min(end, cols_);
  WrittenSpan& span = written_[static_cast<size_t>(row)];
  if (span.first >= span.end) {
    span = WrittenSpan{first, end};
  } else {
    span.first = std::min(span.first, first);
    span.end = std::max(span.end, end);
  }
}

// Before a cell is overwritten: the other half of a wide character there becomes a blank.
void Screen::blank_wide_partner(int row, int col) {
  Cell& here = back_[index(row, col)];
  if (here.glyph == kWideTail && col > 0) {
    back_[index(row, col - 1)].glyph = ' ';
  } else if (here.glyph != kWideTail && glyph_width(here.glyph) == 2 && col + 1 < cols_) {
    back_[index(row, col + 1)].glyph = ' ';
  }
  here.glyph = ' ';
}

void Screen::clear() {
  for (Cell& c : back_) c = Cell{kErased, attr_};
  lowest_drawn_row_ = -1;
  clear_pending_ = true;
  clear_background_ = background_of(attr_);
  mark_all_rows();
}

// The repaint's erase is in the last clear's background, which the erased cells show.
void Screen::request_full_repaint() {
  clear_pending_ = true;
  forget_terminal();
  mark_all_rows();
}

// An erased cell is current while the terminal holds what its erase left (or something we do
// not know, which a repaint's erase will settle); a blank where its background is right; any
// other glyph where both colours are right.
bool Screen::cell_current(size_t i) const {
  const Cell& b = back_[i];
  const Cell& f = front_[i];
  if (b.glyph == kUntouched || b.glyph == kWideTail) return true;
  if (b.glyph == kErased) return f.glyph == kErased || f.glyph == kUntouched;
  if (b.glyph != f.glyph) return false;
  if (!color_enabled_) return true;
  if (!shows_foreground(b.glyph)) return background_of(b.attr) == background_of(f.attr);
  return b.attr == f.attr;
}

// Appends a changed cell to the update: to the last run where it continues it on the same row in
// the same attribute, else as a new run.
void Screen::add_to_update(int row, int col, const Cell& cell, int width) {
  ChangedRun* last = nullptr;
  if (update_.run_count > 0) last = &runs_[static_cast<size_t>(update_.run_count - 1)];
  if (last == nullptr || last->row != row || last->col + last->columns != col ||
      last->attr != cell.attr) {
    last = &runs_[static_cast<size_t>(update_.run_count++)];
    *last = ChangedRun{row, col, 0, cell.attr, glyph_count_, 0};
  }
  glyphs_[static_cast<size_t>(glyph_count_++)] = cell.glyph;
  last->columns += width;
  ++last->length;
}

const ScreenUpdate& Screen::take_update() {
  update_.forget = forget_pending_;
  forget_pending_ = false;
  update_.color = color_enabled_;
  update_.rows = rows_;
  update_.cols = cols_;
  update_.terminal_rows = std::max(rows_, terminal_rows_);
  update_.terminal_cols = std::max(cols_, terminal_cols_);
  update_.runs = runs_.data();
  update_.glyphs = glyphs_.data();
  update_.shown = front_.data();
  update_.run_count = 0;
  glyph_count_ = 0;

  Tristate wanted = cursor_visible_ ? Tristate::kOn : Tristate::kOff;
  update_.cursor = CursorChange::kNone;
  if (term_cursor_visible_ != wanted) {
    update_.cursor = cursor_visible_ ? CursorChange::kShow : CursorChange::kHide;
    term_cursor_visible_ = wanted;
  }
  update_.clear = clear_pending_;
  update_.clear_attr = static_cast<uint8_t>(clear_background_ << 4);
  // A clear paints every cell: a terminal may erase in its own colours (GNU screen without
  // "bce"), so its erase is not trusted to leave the cells black. A cell never drawn is painted
  // as an erased one.
  const bool paint_all = clear_pending_;
  if (clear_pending_) {
    for (Cell& c : back_) {
      if (c.glyph == kUntouched) c = Cell{kErased, update_.clear_attr};
    }
    for (Cell& c : front_) c = Cell{};
    clear_pending_ = false;
  }
  for (int r = 0; r < rows_; ++r) {
    WrittenSpan span = written_[static_cast<size_t>(r)];
    if (span.first >= span.end) continue;
    written_[static_cast<size_t>(r)] = WrittenSpan{};
    for (int c = span.first; c < span.end; ++c) {
      size_t i = index(r, c);
      const Cell& b = back_[i];
      // A cell is followed by a wide character's right half exactly when it holds a wide
      // character: that test spares most cells the width lookup.
      bool holds_wide = c + 1 < cols_ && back_[i + 1].glyph == kWideTail;
      if (!paint_all && cell_current(i) && (!holds_wide || front_[i + 1].glyph == kWideTail)) {
        continue;
      }
      int width = glyph_width(b.glyph);

      add_to_update(r, c, b, width);

      // The other half of a wide character written over is no longer known: it is written again.
      forget_front_partner(r, c);
      if (width == 2) forget_front_partner(r, c + 1);
      front_[i] = b;
      if (width == 2) front_[i + 1] = back_[i + 1];
      c += width - 1;
    }
  }
  return update_;
}

// Terminals differ in what they leave in the other half of a wide character written over: most
// blank it, some keep a stale half. It becomes unknown, so the update writes it again.
void Screen::forget_front_partner(int row, int col) {
  const Cell& here = front_[index(row, col)];
  if (here.glyph == kWideTail && col > 0) {
    front_[index(row, col - 1)] = Cell{};
    mark_written(row, col - 1, col);  // already passed: the next update sends it
  } else if (here.glyph != kWideTail && glyph_width(here.glyph) == 2 && col + 1 < cols_) {
    front_[index(row, col + 1)] = Cell{};
  }
}

std::string Screen::row_text(int row) const {
  std::string text;
  for (int c = 0; c < cols_; ++c) {
    char32_t g = back_[index(row, c)].glyph;
    if (g == kWideTail) continue;
    append_utf8(g == kUntouched || g == kErased ? U' ' : g, text);
  }
  return text;
}
