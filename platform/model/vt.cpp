// SPDX-License-Identifier: MIT
#include "platform/model/vt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/model/gap_rewrite.h"
#include "platform/model/glyph_width.h"
#include "platform/model/utf8.h"

namespace {

// A control sequence with one optional count: ESC [ n final, the count left out when it is 1.
struct Csi {
  char text[16];
  int length;
};

// Writes n (0 or more) in decimal at p and returns the end: the encoder's numbers, without the
// cost of a formatted print on every cursor move.
char* put_number(char* p, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

char* put_introducer(char* p) {
  *p++ = '\x1b';
  *p++ = '[';
  return p;
}

Csi make_csi(int n, char final) {
  Csi csi{};
  char* p = put_introducer(csi.text);
  if (n != 1) p = put_number(p, n);
  *p++ = final;
  csi.length = static_cast<int>(p - csi.text);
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

// The parameters that name a background of black beyond palette colour 0.
constexpr char kIndexedBlack[] = "48;5;16";
constexpr char kDirectBlack[] = "48;2;0;0;0";

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

constexpr int kImpossible = 1 << 20;

// ESC [ row ; col H, with a column 1 left out, and a row 1 too when the column is.
Csi make_absolute_move(int row, int col) {
  Csi csi{};
  char* p = put_introducer(csi.text);
  if (row != 0 || col != 0) p = put_number(p, row + 1);
  if (col != 0) {
    *p++ = ';';
    p = put_number(p, col + 1);
  }
  *p++ = 'H';
  csi.length = static_cast<int>(p - csi.text);
  return csi;
}

// Lengths of what make_csi and make_absolute_move would write, without writing it: a move weighs
// several forms and writes one.
int decimal_length(int n) {
  int length = 1;
  for (; n >= 10; n /= 10) ++length;
  return length;
}
int csi_length(int n) { return n == 1 ? 3 : 3 + decimal_length(n); }
int absolute_move_length(int row, int col) {
  if (row == 0 && col == 0) return 3;
  return 3 + decimal_length(row + 1) + (col == 0 ? 0 : 1 + decimal_length(col + 1));
}
void append(std::string& out, const Csi& csi) {
  out.append(csi.text, static_cast<size_t>(csi.length));
}

// The ways of moving along the target row; the cheapest one considered is taken.
enum class Way {
  kStay,
  kRight,
  kRewrite,
  kLeft,
  kBackspaces,
  kToColumn,
  kReturn,
  kReturnRight,
  kReturnRewrite
};
struct Horizontal {
  Way way = Way::kStay;
  int cost = 0;
  void consider(Way candidate, int candidate_cost) {
    if (candidate_cost < cost) way = candidate, cost = candidate_cost;
  }
};

// A backspace moves one column left and costs one byte: up to four of them are no longer than
// ESC [ n D. (No terminal wraps a backspace to the row above unless reverse-wrap is set, which
// the game never sets, and the cursor never goes left of column 0.)
constexpr int kMostBackspaces = 4;

// Synchronized output: the terminal shows what lies between the markers at once.
constexpr char kBeginFrame[] = "\x1b[?2026h";
constexpr char kEndFrame[] = "\x1b[?2026l";
constexpr size_t kMarkerLength = sizeof kBeginFrame - 1;
constexpr size_t kSynchronizeFrom = 64;

}  // namespace

void VtEncoder::forget() {
  term_row_ = term_col_ = -1;
  term_fg_ = term_bg_ = -1;
}

// Bytes needed to reach `to` from `from` on `row` by writing the cells between again, or
// kImpossible when the rule forbids it, in the terminal's current colours.
int VtEncoder::gap_rewrite_cost(const ScreenUpdate& update, int row, int from, int to) const {
  if (!can_rewrite_gap(update, row, from, to, term_fg_, term_bg_)) return kImpossible;
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const char32_t glyph = update.shown_cell(row, c).glyph;
    if (glyph != kWideTail) cost += utf8_length(glyph);
  }
  return cost;
}

// Moves the terminal's cursor with the shortest sequence: an absolute move, or a vertical move
// (line feeds, up, down) combined with the shortest horizontal one on the target row (right,
// left, backspaces, to a column, a carriage return and then right, or the cells in between
// written again).
void VtEncoder::move_cursor(const ScreenUpdate& update, int row, int col, std::string& out) {
  if (term_row_ == row && term_col_ == col) return;

  if (term_row_ < 0) {
    append(out, make_absolute_move(row, col));
    term_row_ = row;
    term_col_ = col;
    return;
  }

  // Vertical part: line feeds (raw output, so a line feed keeps the column) or CUU/CUD.
  int dr = row - term_row_;
  int vertical_length = csi_length(dr > 0 ? dr : -dr);
  int vertical_cost = dr == 0 ? 0 : dr > 0 ? std::min(dr, vertical_length) : vertical_length;

  // Horizontal part on the target row.
  Horizontal horizontal;
  int dc = col - term_col_;
  if (dc != 0) {
    horizontal.cost = kImpossible;
    horizontal.consider(dc > 0 ? Way::kRight : Way::kLeft, csi_length(dc > 0 ? dc : -dc));
    // Writing cells again costs a byte a column at the least: it is worked out only where that
    // could beat what is known already.
    if (dc > 0 && dc < horizontal.cost) {
      horizontal.consider(Way::kRewrite, gap_rewrite_cost(update, row, term_col_, col));
    }
    if (dc < 0 && -dc <= kMostBackspaces) horizontal.consider(Way::kBackspaces, -dc);
    horizontal.consider(Way::kToColumn, csi_length(col + 1));
    if (col == 0) {
      horizontal.consider(Way::kReturn, 1);
    } else {
      horizontal.consider(Way::kReturnRight, 1 + csi_length(col));
      if (1 + col < horizontal.cost) {
        horizontal.consider(Way::kReturnRewrite, 1 + gap_rewrite_cost(update, row, 0, col));
      }
    }
  }

  auto emit_gap = [&](int from, int to) {
    for (int c = from; c < to; ++c) {
      char32_t g = update.shown_cell(row, c).glyph;
      if (g != kWideTail) emit_glyph(g, out);
    }
  };
  if (absolute_move_length(row, col) <= vertical_cost + horizontal.cost) {
    append(out, make_absolute_move(row, col));
  } else {
    if (dr > 0 && dr <= vertical_length) {
      out.append(static_cast<size_t>(dr), '\n');
    } else if (dr != 0) {
      append(out, make_csi(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A'));
    }
    switch (horizontal.way) {
      case Way::kStay: break;
      case Way::kRight:
      case Way::kLeft: append(out, make_csi(dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D')); break;
      case Way::kRewrite: emit_gap(term_col_, col); break;
      case Way::kBackspaces: out.append(static_cast<size_t>(-dc), '\b'); break;
      case Way::kToColumn: append(out, make_csi(col + 1, 'G')); break;
      case Way::kReturn: out += '\r'; break;
      case Way::kReturnRight:
        out += '\r';
        append(out, make_csi(col, 'C'));
        break;
      case Way::kReturnRewrite:
        out += '\r';
        emit_gap(0, col);
        break;
    }
  }
  term_row_ = row;
  term_col_ = col;
}

// Sets the terminal's colours for a cell: its background, and its foreground unless it is a
// blank, in one code, each part only where it changes.
void VtEncoder::emit_colour(const ScreenUpdate& update, const Cell& cell, std::string& out) {
  if (!update.color) return;
  int fg = foreground_of(cell.attr);
  int bg = background_of(cell.attr);
  bool set_fg = shows_foreground(cell.glyph) && fg != term_fg_;
  bool set_bg = bg != term_bg_;
  if (!set_fg && !set_bg) return;
  char code[24];
  char* end = put_introducer(code);
  if (set_fg) end = put_number(end, sgr_foreground(fg));
  if (set_fg && set_bg) *end++ = ';';
  if (set_bg && bg == 0 && black_ != VtBlack::kPalette) {
    const char* black = black_ == VtBlack::kDirect ? kDirectBlack : kIndexedBlack;
    size_t length = black_ == VtBlack::kDirect ? sizeof kDirectBlack - 1 : sizeof kIndexedBlack - 1;
    std::memcpy(end, black, length);
    end += length;
  } else if (set_bg) {
    end = put_number(end, sgr_background(bg));
  }
  *end++ = 'm';
  out.append(code, static_cast<size_t>(end - code));
  if (set_fg) term_fg_ = fg;
  term_bg_ = bg;
}

void VtEncoder::encode(const ScreenUpdate& update, std::string& out) {
  if (update.forget) forget();
  if (update.cursor != CursorChange::kNone) {
    out += update.cursor == CursorChange::kShow ? "\x1b[?25h" : "\x1b[?25l";
  }
  if (update.clear) {
    // Erase-display keeps the cursor where it is. Most terminals erase in the current
    // background, so it is set first; where one does not, the game's own cells still carry it.
    emit_colour(update, Cell{kErased, update.clear_attr}, out);
    out += "\x1b[2J";
  }
  for (int k = 0; k < update.run_count; ++k) {
    const ChangedRun& run = update.runs[k];
    move_cursor(update, run.row, run.col, out);
    for (int g = 0; g < run.length; ++g) {
      char32_t glyph = update.glyphs[run.first + g];
      emit_colour(update, Cell{glyph, run.attr}, out);
      emit_glyph(glyph == kErased ? U' ' : glyph, out);
      term_col_ += glyph_width(glyph);
    }
    if (term_col_ >= update.cols) term_row_ = term_col_ = -1;  // pending wrap: position unreliable
  }
}

void VtEncoder::encode_frame(const ScreenUpdate& update, std::string& out) {
  size_t start = out.size();
  out.append(kBeginFrame, kMarkerLength);
  encode(update, out);
  size_t body = out.size() - start - kMarkerLength;
  if (body == 0) {
    out.resize(start);
  } else if (body < kSynchronizeFrom) {
    out.erase(start, kMarkerLength);
  } else {
    out.append(kEndFrame, sizeof kEndFrame - 1);
  }
}

void VtEncoder::encode_notice(const char* text, size_t length, std::string& out) {
  out.append("\x1b[0m\x1b[H\x1b[2J");
  out.append(text, length);
  forget();
}

VtBlack vt_black_for(const char* term, const char* colorterm) {
  const bool multiplexer =
      term != nullptr && (starts_with(term, "screen") || starts_with(term, "tmux"));
  if (!multiplexer && colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return VtBlack::kDirect;
  }
  if (term == nullptr) return VtBlack::kPalette;
  if (std::strstr(term, "-direct") != nullptr) return VtBlack::kDirect;
  if (std::strstr(term, "256color") != nullptr) return VtBlack::kIndexed;
  return VtBlack::kPalette;
}

size_t VtEncoder::frame_capacity(int rows, int cols) {
  // Per cell at most a move (ESC [ rrr ; ccc H, 10 bytes), a colour code (a bright foreground and
  // the direct black, ESC [ 97 ; 48 ; 2 ; 0 ; 0 ; 0 m, 16) and a character of up to eight bytes
  // (the glyph encoder's bound); the markers and the cursor and clear codes around them.
  return static_cast<size_t>(rows) * static_cast<size_t>(cols) * 34 + 64;
}

int vt_restore_text(int exit_row, char* text, size_t text_size) {
  // Onto the last drawn row, then a line feed: below it, scrolling if it is the bottom row.
  int n = exit_row > 0 ? std::snprintf(text, text_size, "%s\x1b[%dH\r\n", kVtRestore, exit_row)
                       : std::snprintf(text, text_size, "%s\r\n", kVtRestore);
  return n < 0 ? 0 : n < static_cast<int>(text_size) ? n : static_cast<int>(text_size) - 1;
}

int vt_leave_text(int exit_row, char* text, size_t text_size) {
  int n = vt_restore_text(exit_row, text, text_size);
  int more = std::snprintf(text + n, text_size - static_cast<size_t>(n), "%s%s", kVtUserScreen,
                           kVtRestore);
  n += more < 0 ? 0 : more;
  return n < static_cast<int>(text_size) ? n : static_cast<int>(text_size) - 1;
}
