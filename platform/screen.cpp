// SPDX-License-Identifier: MIT
#include "platform/screen.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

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

char32_t decode_utf8(const unsigned char* text, size_t length, size_t* pos) {
  unsigned char lead = text[*pos];
  ++*pos;
  if (lead < 0x80) return lead;
  int extra;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  size_t p = *pos;
  for (int k = 0; k < extra; ++k, ++p) {
    if (p >= length || (text[p] & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (text[p] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacement;
  }
  *pos = p;
  return value;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int glyph_width(char32_t c) {
  if (c < 0x300) return 1;  // Latin text and the game's frame, the common case by far
  if (in_ranges(c, kZeroWidthRanges, std::size(kZeroWidthRanges))) return 0;
  return in_ranges(c, kWideRanges, std::size(kWideRanges)) ? 2 : 1;
}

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
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    if (glyph_width(c) == 0) c = kReplacement;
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
  // The same character again in the same colour changes nothing; the game redraws its whole
  // grid every frame, so this is what keeps an update from looking at unchanged rows.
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
  if (clear_pending_) {
    for (Cell& c : front_) c = Cell{kErased, update_.clear_attr};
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
      if (cell_current(i) && (!holds_wide || front_[i + 1].glyph == kWideTail)) continue;
      int width = glyph_width(b.glyph);

      add_to_update(r, c, b, width);

      // A terminal blanks the other half of a wide character that is written over.
      blank_front_partner(r, c);
      if (width == 2) blank_front_partner(r, c + 1);
      front_[i] = b;
      if (width == 2) front_[i + 1] = back_[i + 1];
      c += width - 1;
    }
  }
  return update_;
}

// Terminals differ in what they leave in the other half of a wide character written over: most
// blank it, some keep a stale half. It becomes unknown, so the update writes it again.
void Screen::blank_front_partner(int row, int col) {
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
