// SPDX-License-Identifier: MIT
#include "platform/windows/console_draw.h"

#include "platform/model/gap_rewrite.h"
#include "platform/model/glyph_width.h"
#include "platform/model/screen.h"

namespace {

// UTF-16 text is written in pieces of at most this many code units: a run is one row, so a
// piece holds a whole run of any window up to kPiece / 2 columns, and a longer one in several.
constexpr int kPiece = 512;

COORD cell_at(const ConsoleCanvas& canvas, int row, int col) {
  return COORD{static_cast<SHORT>(canvas.origin.X + col),
               static_cast<SHORT>(canvas.origin.Y + row)};
}

void write_piece(const ConsoleCanvas& canvas, int row, int col, WORD attr, const wchar_t* text,
                 int length) {
  SetConsoleCursorPosition(canvas.out, cell_at(canvas, row, col));
  SetConsoleTextAttribute(canvas.out, attr);
  DWORD written = 0;
  WriteConsoleW(canvas.out, text, static_cast<DWORD>(length), &written, nullptr);
}

int append_utf16(char32_t c, wchar_t* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    return 2;
  }
  out[0] = static_cast<wchar_t>(c);
  return 1;
}

void clear_window(const ConsoleCanvas& canvas, WORD attr) {
  DWORD written = 0;
  for (int r = 0; r < canvas.rows; ++r) {
    COORD at = cell_at(canvas, r, 0);
    FillConsoleOutputCharacterW(canvas.out, L' ', static_cast<DWORD>(canvas.cols), at, &written);
    FillConsoleOutputAttribute(canvas.out, attr, static_cast<DWORD>(canvas.cols), at, &written);
  }
}

// The console attribute of a run: the game's own (its attributes are console attributes, fore-
// and background), or with colour off the console's.
WORD run_attribute(const ConsoleCanvas& canvas, const ScreenUpdate& update, uint8_t attr) {
  return update.color ? attr : canvas.base_attr;
}

// Text on its way to the console: one call for all of it, at one place in one attribute.
struct Piece {
  int row = -1;
  int col = 0;             // where it starts
  int end_col = 0;         // where the next glyph goes
  WORD attr = 0;           // the console attribute it is written in
  uint8_t model_attr = 0;  // the screen model's attribute of its runs
  wchar_t text[kPiece];
  int length = 0;  // UTF-16 code units

  void start(int at_row, int at_col, WORD with_attr, uint8_t with_model_attr) {
    row = at_row;
    col = end_col = at_col;
    attr = with_attr;
    model_attr = with_model_attr;
  }
  void flush(const ConsoleCanvas& canvas) {
    if (length > 0) write_piece(canvas, row, col, attr, text, length);
    length = 0;
    col = end_col;
  }
  void add(const ConsoleCanvas& canvas, char32_t glyph) {
    if (length > kPiece - 2) flush(canvas);
    length += append_utf16(glyph == kErased ? U' ' : glyph, text + length);
    end_col += glyph_width(glyph);
  }
};

// Whether the piece may go on to `to` on its row by writing the few cells before it again, rather
// than ending there, in the piece's colours. Fewer calls; and Wine's console, which counts a wide
// character as one cell, shows text written in one piece in the right columns.
bool can_bridge(const ScreenUpdate& update, const Piece& piece, int to) {
  return can_rewrite_gap(update, piece.row, piece.end_col, to, foreground_of(piece.model_attr),
                         background_of(piece.model_attr));
}

}  // namespace

void show_console_cursor(const ConsoleCanvas& canvas, bool visible) {
  CONSOLE_CURSOR_INFO info = canvas.cursor;
  info.bVisible = visible ? TRUE : FALSE;
  if (info.dwSize == 0) info.dwSize = 25;
  SetConsoleCursorInfo(canvas.out, &info);
}

void draw_update(const ConsoleCanvas& canvas, const ScreenUpdate& update) {
  if (update.cursor != CursorChange::kNone) {
    show_console_cursor(canvas, update.cursor == CursorChange::kShow);
  }
  if (update.clear) {
    // On the clear's background, where the game has colour; the console's foreground.
    WORD attr = canvas.base_attr;
    if (update.color) {
      attr = static_cast<WORD>((update.clear_attr & 0xF0) | (canvas.base_attr & 0x0F));
    }
    clear_window(canvas, attr);
  }
  Piece piece;
  for (int k = 0; k < update.run_count; ++k) {
    const ChangedRun& run = update.runs[k];
    // Runs outside the window (the screen model never shrinks below the game) are left out.
    if (run.row >= canvas.rows || run.col >= canvas.cols) continue;
    // After a clear the erased cells at a run's end are blank already: the fill wrote every cell
    // of the window. Written again as a piece of their own after wide characters, Wine's console
    // (one cell a wide character) would place them past the row's end.
    int length = run.length;
    if (update.clear) {
      while (length > 0 && update.glyphs[run.first + length - 1] == kErased) --length;
    }
    if (length == 0) continue;
    WORD attr = run_attribute(canvas, update, run.attr);
    bool joined = piece.length > 0 && piece.row == run.row && piece.attr == attr &&
                  can_bridge(update, piece, run.col);
    if (!joined) {
      piece.flush(canvas);
      piece.start(run.row, run.col, attr, run.attr);
    } else {
      for (int c = piece.end_col; c < run.col; ++c) {
        char32_t glyph = update.shown_cell(run.row, c).glyph;
        if (glyph != kWideTail) piece.add(canvas, glyph);
      }
    }
    for (int g = 0; g < length; ++g) piece.add(canvas, update.glyphs[run.first + g]);
  }
  piece.flush(canvas);
  if (piece.row >= 0) {
    int col = piece.end_col < canvas.cols ? piece.end_col : canvas.cols - 1;
    SetConsoleCursorPosition(canvas.out, cell_at(canvas, piece.row, col));
  }
}

void draw_notice(const ConsoleCanvas& canvas, const char* text, size_t length) {
  clear_window(canvas, canvas.base_attr);
  wchar_t piece[kPiece];
  int n = 0;
  for (size_t i = 0; i < length && n < kPiece; ++i) {
    piece[n++] = static_cast<unsigned char>(text[i]);
  }
  write_piece(canvas, 0, 0, canvas.base_attr, piece, n);
}
