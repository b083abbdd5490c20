// SPDX-License-Identifier: MIT
#include "platform/screen.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Range {
  char32_t first;
  char32_t last;
};

// East Asian wide and full-width blocks; enough for CJK text, its punctuation and emoji.
constexpr Range kWideRanges[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// Characters that take no column of their own (combining marks, joiners, selectors), checked
// before the wide blocks: the CJK blocks hold combining tone and voicing marks too.
constexpr Range kZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
    {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

bool in_ranges(char32_t c, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  }
  return false;
}

int utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// A control sequence with one optional count: ESC [ n final, the count left out when it is 1.
struct Csi {
  char text[16];
  int length;
};

Csi make_csi(int n, char final) {
  Csi csi{};
  csi.length = n == 1 ? std::snprintf(csi.text, sizeof csi.text, "\x1b[%c", final)
                      : std::snprintf(csi.text, sizeof csi.text, "\x1b[%d%c", n, final);
  return csi;
}

// The terminal's colour number (0..7) of a console colour, whose bit order (1 blue, 2 green,
// 4 red) is the reverse of the terminal's.
int ansi_colour(int colour) {
  return ((colour & 4) ? 1 : 0) | ((colour & 2) ? 2 : 0) | ((colour & 1) ? 4 : 0);
}
// SGR codes of a console colour (0..15): bright (90+, 100+) or normal (30+, 40+).
int sgr_foreground(int colour) { return ((colour & 8) ? 90 : 30) + ansi_colour(colour); }
int sgr_background(int colour) { return ((colour & 8) ? 100 : 40) + ansi_colour(colour); }

// A blank shows only its background; any other glyph shows both colours.
bool shows_foreground(char32_t glyph) { return glyph != U' ' && glyph != kErased; }

constexpr int kImpossible = 1 << 20;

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
  // Nothing is known of the terminal; cells the game never drew are left as they are.
  term_row_ = term_col_ = -1;
  term_fg_ = term_bg_ = -1;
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
  row_written_[static_cast<size_t>(cursor_row_)] = 1;
  for (int k = 0; k < width; ++k) blank_wide_partner(cursor_row_, cursor_col_ + k);
  back_[index(cursor_row_, cursor_col_)] = Cell{glyph, attr_};
  if (glyph != ' ' && cursor_row_ > lowest_drawn_row_) lowest_drawn_row_ = cursor_row_;
  if (width == 2) back_[index(cursor_row_, cursor_col_ + 1)] = Cell{kWideTail, attr_};
  cursor_col_ += width;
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
  term_row_ = -1;
  term_col_ = -1;
  term_fg_ = term_bg_ = -1;
  term_cursor_visible_ = Tristate::kUnknown;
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

// Whether the cell, written now, would come out in its own colours without a colour code.
bool Screen::blank_matches_terminal(const Cell& cell) const {
  if (!color_enabled_) return true;
  if (background_of(cell.attr) != term_bg_) return false;
  return !shows_foreground(cell.glyph) || foreground_of(cell.attr) == term_fg_;
}

// Bytes needed to reach `to` from `from` on `row` by writing the cells between again, or
// kImpossible when one of them is not on screen yet or needs another colour than the current.
int Screen::gap_rewrite_cost(int row, int from, int to) const {
  if (to - from > 6) return kImpossible;
  int cost = 0;
  for (int c = from; c < to; ++c) {
    size_t i = index(row, c);
    const Cell& b = back_[i];
    if (b.glyph == kUntouched || b.glyph == kErased || !cell_current(i)) return kImpossible;
    if (b.glyph == kWideTail) {
      if (c == from) return kImpossible;
      continue;
    }
    if (glyph_width(b.glyph) == 2 && c + 1 >= to) return kImpossible;
    if (!blank_matches_terminal(b)) return kImpossible;
    cost += utf8_length(b.glyph);
  }
  return cost;
}

void Screen::emit_gap(int row, int from, int to, std::string& out) {
  for (int c = from; c < to; ++c) {
    char32_t g = back_[index(row, c)].glyph;
    if (g != kWideTail) emit_glyph(g, out);
  }
}

// Moves the terminal's cursor with the shortest sequence: an absolute move, or a vertical move
// followed by a relative move, a carriage return, or the cells in between written again.
void Screen::move_terminal_cursor(int row, int col, std::string& out) {
  if (term_row_ == row && term_col_ == col) return;

  char absolute[24];
  int absolute_length = 0;
  if (col != 0) {
    absolute_length = std::snprintf(absolute, sizeof absolute, "\x1b[%d;%dH", row + 1, col + 1);
  } else if (row != 0) {
    absolute_length = std::snprintf(absolute, sizeof absolute, "\x1b[%dH", row + 1);
  } else {
    absolute_length = std::snprintf(absolute, sizeof absolute, "\x1b[H");
  }
  if (term_row_ < 0) {
    out.append(absolute, absolute_length);
    term_row_ = row;
    term_col_ = col;
    return;
  }

  // Vertical part: line feeds (raw output, so a line feed keeps the column) or CUU/CUD.
  int dr = row - term_row_;
  Csi vertical = make_csi(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
  int vertical_cost = dr == 0 ? 0 : dr > 0 ? std::min(dr, vertical.length) : vertical.length;

  // Horizontal part on the target row, from the current column or from column 0 after CR.
  int dc = col - term_col_;
  Csi relative = make_csi(dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D');
  int here_gap = dc > 0 ? gap_rewrite_cost(row, term_col_, col) : kImpossible;
  int here_cost = dc == 0 ? 0 : std::min(relative.length, here_gap);
  Csi from_start = make_csi(col, 'C');
  int start_gap = gap_rewrite_cost(row, 0, col);
  int start_cost = 1 + (col == 0 ? 0 : std::min(from_start.length, start_gap));

  int relative_cost = vertical_cost + std::min(here_cost, start_cost);
  if (absolute_length <= relative_cost) {
    out.append(absolute, absolute_length);
  } else {
    if (dr > 0 && dr <= vertical.length) {
      out.append(static_cast<size_t>(dr), '\n');
    } else if (dr != 0) {
      out.append(vertical.text, vertical.length);
    }
    if (here_cost <= start_cost) {
      if (dc != 0 && here_gap <= relative.length) {
        emit_gap(row, term_col_, col, out);
      } else if (dc != 0) {
        out.append(relative.text, relative.length);
      }
    } else {
      out += '\r';
      if (col != 0 && start_gap <= from_start.length) {
        emit_gap(row, 0, col, out);
      } else if (col != 0) {
        out.append(from_start.text, from_start.length);
      }
    }
  }
  term_row_ = row;
  term_col_ = col;
}

// Sets the terminal's colours for a cell: its background, and its foreground unless it is a
// blank, in one code, each part only where it changes.
void Screen::emit_colour(const Cell& cell, std::string& out) {
  if (!color_enabled_) return;
  int fg = foreground_of(cell.attr);
  int bg = background_of(cell.attr);
  bool set_fg = shows_foreground(cell.glyph) && fg != term_fg_;
  bool set_bg = bg != term_bg_;
  if (!set_fg && !set_bg) return;
  char code[16];
  int n = set_fg && set_bg ? std::snprintf(code, sizeof code, "\x1b[%d;%dm", sgr_foreground(fg),
                                           sgr_background(bg))
          : set_fg         ? std::snprintf(code, sizeof code, "\x1b[%dm", sgr_foreground(fg))
                           : std::snprintf(code, sizeof code, "\x1b[%dm", sgr_background(bg));
  out.append(code, static_cast<size_t>(n));
  if (set_fg) term_fg_ = fg;
  term_bg_ = bg;
}

void Screen::render_update(std::string& out) {
  Tristate wanted = cursor_visible_ ? Tristate::kOn : Tristate::kOff;
  if (term_cursor_visible_ != wanted) {
    out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
    term_cursor_visible_ = wanted;
  }
  if (clear_pending_) {
    // Erase-display keeps the cursor where it is. Most terminals erase in the current
    // background, so it is set first; where one does not, the game's own cells still carry it.
    emit_colour(Cell{kErased, static_cast<uint8_t>(clear_background_ << 4)}, out);
    out += "\x1b[2J";
    for (Cell& c : front_) c = Cell{kErased, static_cast<uint8_t>(clear_background_ << 4)};
    clear_pending_ = false;
  }
  for (int r = 0; r < rows_; ++r) {
    if (!row_written_[static_cast<size_t>(r)]) continue;
    row_written_[static_cast<size_t>(r)] = 0;
    for (int c = 0; c < cols_; ++c) {
      size_t i = index(r, c);
      const Cell& b = back_[i];
      int width = glyph_width(b.glyph);
      bool tail_current = width != 2 || front_[i + 1].glyph == kWideTail;
      if (cell_current(i) && tail_current) continue;

      move_terminal_cursor(r, c, out);
      emit_colour(b, out);
      emit_glyph(b.glyph == kErased ? U' ' : b.glyph, out);

      // A terminal blanks the other half of a wide character that is written over.
      blank_front_partner(r, c);
      if (width == 2) blank_front_partner(r, c + 1);
      front_[i] = b;
      if (width == 2) front_[i + 1] = back_[i + 1];
      term_col_ += width;
      if (term_col_ >= cols_) term_row_ = term_col_ = -1;  // pending wrap: position unreliable
      c += width - 1;
    }
  }
}

// Terminals differ in what they leave in the other half of a wide character written over: most
// blank it, some keep a stale half. It becomes unknown, so the update writes it again.
void Screen::blank_front_partner(int row, int col) {
  const Cell& here = front_[index(row, col)];
  if (here.glyph == kWideTail && col > 0) {
    front_[index(row, col - 1)] = Cell{};
    row_written_[static_cast<size_t>(row)] = 1;  // already passed: the next update sends it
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

