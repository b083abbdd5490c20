// SPDX-License-Identifier: MIT
#include "platform/vt.h"

#include <algorithm>
#include <cstdio>

#include "platform/glyph_width.h"
#include "platform/utf8.h"

namespace {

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

constexpr int kImpossible = 1 << 20;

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

// Whether the cell, written now, would come out in its own colours without a colour code.
bool VtEncoder::matches_terminal(const ScreenUpdate& update, const Cell& cell) const {
  if (!update.color) return true;
  if (background_of(cell.attr) != term_bg_) return false;
  return !shows_foreground(cell.glyph) || foreground_of(cell.attr) == term_fg_;
}

// Bytes needed to reach `to` from `from` on `row` by writing the cells between again, or
// kImpossible when one of them is not known to be on screen or needs another colour than the
// current. What the terminal shows there comes from the update's `shown` cells, which hold for
// the cells left of the run being reached.
int VtEncoder::gap_rewrite_cost(const ScreenUpdate& update, int row, int from, int to) const {
  if (to - from > 6) return kImpossible;
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const Cell& shown = update.shown_cell(row, c);
    if (shown.glyph == kUntouched || shown.glyph == kErased) return kImpossible;
    if (shown.glyph == kWideTail) {
      if (c == from) return kImpossible;
      continue;
    }
    if (glyph_width(shown.glyph) == 2 && c + 1 >= to) return kImpossible;
    if (!matches_terminal(update, shown)) return kImpossible;
    cost += utf8_length(shown.glyph);
  }
  return cost;
}

// Moves the terminal's cursor with the shortest sequence: an absolute move, or a vertical move
// followed by a relative move, a carriage return, or the cells in between written again.
void VtEncoder::move_cursor(const ScreenUpdate& update, int row, int col, std::string& out) {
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
  int here_gap = dc > 0 ? gap_rewrite_cost(update, row, term_col_, col) : kImpossible;
  int here_cost = dc == 0 ? 0 : std::min(relative.length, here_gap);
  Csi from_start = make_csi(col, 'C');
  int start_gap = gap_rewrite_cost(update, row, 0, col);
  int start_cost = 1 + (col == 0 ? 0 : std::min(from_start.length, start_gap));

  auto emit_gap = [&](int from, int to) {
    for (int c = from; c < to; ++c) {
      char32_t g = update.shown_cell(row, c).glyph;
      if (g != kWideTail) emit_glyph(g, out);
    }
  };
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
        emit_gap(term_col_, col);
      } else if (dc != 0) {
        out.append(relative.text, relative.length);
      }
    } else {
      out += '\r';
      if (col != 0 && start_gap <= from_start.length) {
        emit_gap(0, col);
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
void VtEncoder::emit_colour(const ScreenUpdate& update, const Cell& cell, std::string& out) {
  if (!update.color) return;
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

size_t VtEncoder::frame_capacity(int rows, int cols) {
  // Per cell at most a move (ESC [ rrr ; ccc H), a colour code and a character of up to eight
  // bytes (the glyph encoder's bound); the markers and the cursor and clear codes around them.
  return static_cast<size_t>(rows) * static_cast<size_t>(cols) * 28 + 64;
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
