// SPDX-License-Identifier: MIT
#include "platform/model/vt.h"

#include <cstdio>
#include <cstring>

#include "platform/model/cursor_move.h"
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

void append(std::string& out, const Csi& csi) {
  out.append(csi.text, static_cast<size_t>(csi.length));
}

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
// kImpossibleMove when the rule forbids it, in the terminal's current colours.
int VtEncoder::gap_rewrite_cost(const ScreenUpdate& update, int row, int from, int to) const {
  if (!can_rewrite_gap(update, row, from, to, term_fg_, term_bg_)) return kImpossibleMove;
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const char32_t glyph = update.shown_cell(row, c).glyph;
    if (glyph != kWideTail) cost += utf8_length(glyph);
  }
  return cost;
}

// Moves the terminal's cursor with the shortest sequence (platform/model/cursor_move.h).
void VtEncoder::move_cursor(const ScreenUpdate& update, int row, int col, std::string& out) {
  const CursorMove move = cheapest_cursor_move(
      term_row_, term_col_, row, col,
      [&](int from, int to) { return gap_rewrite_cost(update, row, from, to); });
  if (move.cost == 0) return;
  auto emit_gap = [&](int from, int to) {
    for (int c = from; c < to; ++c) {
      char32_t g = update.shown_cell(row, c).glyph;
      if (g != kWideTail) emit_glyph(g, out);
    }
  };
  if (move.absolute) {
    append(out, make_absolute_move(row, col));
  } else {
    const int dr = row - term_row_;
    const int dc = col - term_col_;
    switch (move.vertical) {
      case VerticalWay::kStay: break;
      case VerticalWay::kLineFeeds: out.append(static_cast<size_t>(dr), '\n'); break;
      case VerticalWay::kUpDown:
        append(out, make_csi(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A'));
        break;
    }
    switch (move.horizontal) {
      case HorizontalWay::kStay: break;
      case HorizontalWay::kRight:
      case HorizontalWay::kLeft:
        append(out, make_csi(dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D'));
        break;
      case HorizontalWay::kRewrite: emit_gap(term_col_, col); break;
      case HorizontalWay::kBackspaces: out.append(static_cast<size_t>(-dc), '\b'); break;
      case HorizontalWay::kToColumn: append(out, make_csi(col + 1, 'G')); break;
      case HorizontalWay::kReturn: out += '\r'; break;
      case HorizontalWay::kReturnRight:
        out += '\r';
        append(out, make_csi(col, 'C'));
        break;
      case HorizontalWay::kReturnRewrite:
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

// The terminal's cells beyond the model, each row's as one run of blanks on the clear's
// background (autowrap is off: the last column takes a blank without scrolling). The cursor is
// unknown afterwards.
void VtEncoder::paint_beyond_model(const ScreenUpdate& update, std::string& out) {
  if (update.terminal_rows <= update.rows && update.terminal_cols <= update.cols) return;
  for (int r = 0; r < update.terminal_rows; ++r) {
    int from = r < update.rows ? update.cols : 0;
    if (from >= update.terminal_cols) continue;
    Csi move = make_absolute_move(r, from);
    append(out, move);
    out.append(static_cast<size_t>(update.terminal_cols - from), ' ');
  }
  term_row_ = term_col_ = -1;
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
    paint_beyond_model(update, out);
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

size_t VtEncoder::frame_capacity(int rows, int cols, int terminal_rows, int terminal_cols) {
  // Per cell at most a move (ESC [ rrr ; ccc H, 10 bytes), a colour code (a bright foreground and
  // the direct black, ESC [ 97 ; 48 ; 2 ; 0 ; 0 ; 0 m, 16) and a character of up to eight bytes
  // (the glyph encoder's bound); the markers and the cursor and clear codes around them. Beyond
  // the model, a blank a cell and a move (ESC [ rrrrr ; ccccc H) a row.
  const size_t model = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  const size_t terminal = static_cast<size_t>(std::max(rows, terminal_rows)) *
                          static_cast<size_t>(std::max(cols, terminal_cols));
  return model * 34 + (terminal - model) + static_cast<size_t>(std::max(rows, terminal_rows)) * 14 +
         64;
}

int vt_restore_text(int exit_row, char* text, size_t text_size) {
  // Onto the last drawn row, then a line feed: below it, scrolling if it is the bottom row.
  int n = exit_row > 0 ? std::snprintf(text, text_size, "%s\x1b[%dH\r\n", kVtRestore, exit_row)
                       : std::snprintf(text, text_size, "%s\r\n", kVtRestore);
  return n < 0 ? 0 : n < static_cast<int>(text_size) ? n : static_cast<int>(text_size) - 1;
}

int vt_leave_text(char* text, size_t text_size) {
  int n =
      std::snprintf(text, text_size, "%s\x1b[H\x1b[2J%s%s", kVtRestore, kVtUserScreen, kVtRestore);
  return n < 0 ? 0 : n < static_cast<int>(text_size) ? n : static_cast<int>(text_size) - 1;
}
