// SPDX-License-Identifier: MIT
// A small terminal emulator for tests, written independently of the screen model: it applies
// the bytes the game sends (cursor moves, fore- and background colours, erase, UTF-8 text) to a
// grid of cells, so a test can check that the update bytes really produce the screen the model
// holds. Colours are the SGR numbers that set them: 39 and 49 for the terminal's own (the
// 256-colour and direct forms as kIndexedColour and kDirectColour below).
//
// Like most terminals it erases in the current background; made with kEraseInDefault it erases
// in its own default background instead, as some terminals do. It has an alternate screen
// (ESC [ ? 1049 h and l, which save and restore the cursor), and takes character set
// designations (ESC ( B) and shifts (SI, SO) without showing them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/model/glyph_width.h"
#include "platform/model/screen.h"

class MiniTerminal {
 public:
  enum Erase { kEraseInCurrent, kEraseInDefault };
  // The colour numbers of the extended forms: kIndexedColour + n for index n (ESC [ 48 ; 5 ; n m),
  // kDirectColour + 0xRRGGBB for a direct colour (ESC [ 48 ; 2 ; r ; g ; b m).
  static constexpr int kIndexedColour = 1000;
  static constexpr int kDirectColour = 0x1000000;
  MiniTerminal(int rows, int cols, Erase erase = kEraseInCurrent)
      : rows_(rows),
        cols_(cols),
        erase_(erase),
        cells_(rows * cols, Cell{'?', 0, 0}),
        other_(rows * cols, Cell{' ', 39, 49}) {}

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1B) {
        i = control(bytes, i);
      } else if (b == '\r') {
        col_ = 0, pending_wrap_ = false, ++i;
      } else if (b == '\b') {
        if (col_ > 0) --col_;
        pending_wrap_ = false, ++i;
      } else if (b == '\n') {
        if (row_ < rows_ - 1) ++row_;
        pending_wrap_ = false, ++i;
      } else if (b < 0x20) {
        ++i;  // SI, SO, BEL: nothing to show
      } else {
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
        put(c);
        i += len;
      }
    }
  }

  char32_t glyph(int r, int c) const { return cells_[r * cols_ + c].glyph; }
  // The row as UTF-8, wide characters once.
  std::string row_text(int r) const {
    std::string out;
    for (int c = 0; c < cols_; ++c) {
      char32_t g = glyph(r, c);
      if (g == kWideTail) continue;
      // UTF-8: one byte below U+0080, else a lead byte and a continuation byte per 6 bits.
      const char32_t lead[] = {0x00, 0xC0, 0xE0, 0xF0};
      int tail = g < 0x80 ? 0 : g < 0x800 ? 1 : g < 0x10000 ? 2 : 3;
      out += static_cast<char>(lead[tail] | (g >> (6 * tail)));
      for (int k = tail - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((g >> (6 * k)) & 0x3F));
    }
    return out;
  }
  int fg(int r, int c) const { return cells_[r * cols_ + c].fg; }
  int bg(int r, int c) const { return cells_[r * cols_ + c].bg; }
  bool cursor_visible() const { return cursor_visible_; }
  bool on_alternate_screen() const { return alternate_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

 private:
  struct Cell {
    char32_t glyph;
    int fg;
    int bg;
  };

  Cell& at(int r, int c) { return cells_[r * cols_ + c]; }

  void blank_partner(int r, int c) {
    if (at(r, c).glyph == kWideTail && c > 0) at(r, c - 1).glyph = ' ';
    if (c + 1 < cols_ && at(r, c + 1).glyph == kWideTail) at(r, c + 1).glyph = ' ';
  }

  void put(char32_t c) {
    int width = glyph_width(c);
    if (pending_wrap_ || (width == 2 && col_ == cols_ - 1)) {
      col_ = 0, pending_wrap_ = false;
      if (row_ < rows_ - 1) ++row_;
    }
    for (int k = 0; k < width; ++k) blank_partner(row_, col_ + k);
    at(row_, col_) = Cell{c, fg_, bg_};
    if (width == 2) at(row_, col_ + 1) = Cell{kWideTail, fg_, bg_};
    col_ += width;
    if (col_ >= cols_) col_ = cols_ - 1, pending_wrap_ = true;
  }

  size_t control(const std::string& s, size_t i) {
    if (i + 2 < s.size() && (s[i + 1] == '(' || s[i + 1] == ')')) return i + 3;
    if (i + 1 >= s.size() || s[i + 1] != '[') return i + 1;
    size_t j = i + 2;
    bool priv = j < s.size() && s[j] == '?';
    if (priv) ++j;
    std::vector<int> params{0};
    bool given = false;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
      if (s[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (s[j] - '0');
        given = true;
      }
      ++j;
    }
    if (j >= s.size()) return j;  // cut off before its final byte
    char final = s[j];
    int n = params[0] == 0 ? 1 : params[0];
    if (priv) {
      if (params[0] == 25) cursor_visible_ = final == 'h';
      if (params[0] == 1049 && (final == 'h') != alternate_) switch_screen(final == 'h');
      return j + 1;
    }
    pending_wrap_ = false;
    switch (final) {
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(rows_ - 1, row_ + n); break;
      case 'C': col_ = std::min(cols_ - 1, col_ + n); break;
      case 'D': col_ = std::max(0, col_ - n); break;
      case 'G': col_ = std::min(cols_ - 1, n - 1); break;
      case 'H':
        row_ = std::min(rows_ - 1, (params[0] == 0 ? 1 : params[0]) - 1);
        col_ = std::min(cols_ - 1, (params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1);
        break;
      case 'J':
        if (params[0] == 2)
          for (Cell& c : cells_) c = Cell{' ', fg_, erase_ == kEraseInCurrent ? bg_ : 49};
        break;
      case 'm':
        for (size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 38 || p == 48) {
            // 5;n: a 256-colour index; 2;r;g;b: a direct colour.
            int colour = -1;
            if (k + 2 < params.size() && params[k + 1] == 5) {
              colour = kIndexedColour + params[k + 2];
              k += 2;
            } else if (k + 4 < params.size() && params[k + 1] == 2) {
              colour = kDirectColour + (params[k + 2] << 16) + (params[k + 3] << 8) + params[k + 4];
              k += 4;
            }
            if (colour >= 0) (p == 38 ? fg_ : bg_) = colour;
            continue;
          }
          if (p == 0) fg_ = 39, bg_ = 49;
          if (p == 39 || (p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg_ = p;
          if (p == 49 || (p >= 40 && p <= 47) || (p >= 100 && p <= 107)) bg_ = p;
        }
        if (!given) fg_ = 39, bg_ = 49;
        break;
      default: break;
    }
    return j + 1;
  }

  // Onto the alternate screen, blank, with the cursor saved; or back, with the cursor restored.
  void switch_screen(bool to_alternate) {
    if (to_alternate) {
      saved_row_ = row_, saved_col_ = col_;
      cells_.swap(other_);
      for (Cell& c : cells_) c = Cell{' ', 39, erase_ == kEraseInCurrent ? bg_ : 49};
    } else {
      cells_.swap(other_);
      row_ = saved_row_, col_ = saved_col_;
    }
    alternate_ = to_alternate;
    pending_wrap_ = false;
  }

  int rows_, cols_;
  Erase erase_;
  std::vector<Cell> cells_;
  std::vector<Cell> other_;  // the screen not shown: the alternate one, or the main one
  bool alternate_ = false;
  int saved_row_ = 0, saved_col_ = 0;
  int row_ = 0, col_ = 0, fg_ = 39, bg_ = 49;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
};
