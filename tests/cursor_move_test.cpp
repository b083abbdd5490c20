// SPDX-License-Identifier: MIT
// The VT encoder's cursor moves, played by libvterm: from each of a set of positions to each of
// a set of targets, the move is the shortest of the forms a VT terminal offers for it, and the
// terminal's cursor lands on the target.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/model/screen.h"
#include "platform/model/vt.h"

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

// Bytes of ESC [ n final, the count left out when it is 1.
int csi_length(int n) { return n == 1 ? 3 : 3 + static_cast<int>(std::to_string(n).size()); }

// The shortest of the forms that take the cursor from (row, col) to (to_row, to_col) on a screen
// whose cells all hold one known ASCII character in the current colours, so any of them may be
// written again: the absolute move, or a vertical move (line feeds, up or down) and then one
// horizontal move (right, left, backspaces, to a column, a carriage return alone or followed by
// right, or the cells in between written again, at most six of them).
int shortest_move(int row, int col, int to_row, int to_col) {
  if (row == to_row && col == to_col) return 0;
  auto digits = [](int n) { return static_cast<int>(std::to_string(n).size()); };
  int absolute = to_col != 0   ? 4 + digits(to_row + 1) + digits(to_col + 1)  // ESC [ r ; c H
                 : to_row != 0 ? 3 + digits(to_row + 1)                       // ESC [ r H
                               : 3;                                           // ESC [ H
  int dr = to_row - row;
  int vertical = dr == 0 ? 0 : dr > 0 ? std::min(dr, csi_length(dr)) : csi_length(-dr);
  int dc = to_col - col;
  int horizontal = 0;
  if (dc != 0) {
    horizontal = std::min(csi_length(dc > 0 ? dc : -dc), csi_length(to_col + 1));
    if (dc > 0 && dc <= 6) horizontal = std::min(horizontal, dc);
    if (dc < 0) horizontal = std::min(horizontal, -dc);
    int after_return = to_col == 0 ? 0 : csi_length(to_col);
    if (to_col > 0 && to_col <= 6) after_return = std::min(after_return, to_col);
    horizontal = std::min(horizontal, 1 + after_return);
  }
  return std::min(absolute, vertical + horizontal);
}

struct Libvterm {
  Libvterm() : vt(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
  }
  ~Libvterm() { vterm_free(vt); }
  Libvterm(const Libvterm&) = delete;
  Libvterm& operator=(const Libvterm&) = delete;
  void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
  }
  uint32_t glyph(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt), VTermPos{row, col}, &cell);
    return cell.chars[0];
  }
  VTerm* vt;
};

std::string render(Screen& screen, VtEncoder& vt) {
  std::string out;
  vt.encode(screen.take_update(), out);
  return out;
}

TEST(CursorMove, IsTheShortestFormAndLandsOnTheTarget) {
  // Starting columns are where a cell written just before leaves the cursor.
  const int rows[] = {0, 1, 2, 9, 10, 23};
  const int from_cols[] = {1, 2, 4, 5, 8, 11, 40, 78};
  const int to_cols[] = {0, 1, 2, 3, 6, 7, 10, 11, 39, 79};
  for (int from_row : rows) {
    for (int from_col : from_cols) {
      for (int to_row : rows) {
        for (int to_col : to_cols) {
          Screen screen;
          screen.resize(kRows, kCols);
          VtEncoder vt;
          Libvterm term;
          const std::string dots(kCols, '.');
          for (int r = 0; r < kRows; ++r) {
            screen.move_cursor(r, 0);
            screen.write(dots);
          }
          term.feed(render(screen, vt));
          screen.move_cursor(from_row, from_col - 1);
          screen.write("o");
          term.feed(render(screen, vt));
          ASSERT_EQ(term.cursor().row, from_row);
          ASSERT_EQ(term.cursor().col, from_col);

          screen.move_cursor(to_row, to_col);
          screen.write("x");
          std::string bytes = render(screen, vt);
          term.feed(bytes);
          char where[96];
          std::snprintf(where, sizeof where, "from (%d, %d) to (%d, %d): ", from_row, from_col,
                        to_row, to_col);
          ASSERT_FALSE(bytes.empty()) << where;
          EXPECT_EQ(bytes.back(), 'x') << where << testing::PrintToString(bytes);
          EXPECT_EQ(static_cast<int>(bytes.size()) - 1,
                    shortest_move(from_row, from_col, to_row, to_col))
              << where << testing::PrintToString(bytes);
          EXPECT_EQ(bytes.find("\x1b[D"), std::string::npos) << where << "one column left";
          EXPECT_EQ(term.glyph(to_row, to_col), U'x') << where << testing::PrintToString(bytes);
          if (to_row != from_row || to_col != from_col - 1) {
            EXPECT_EQ(term.glyph(from_row, from_col - 1), U'o') << where;
          }
          if (to_col + 1 < kCols) {
            EXPECT_EQ(term.cursor().row, to_row) << where;
            EXPECT_EQ(term.cursor().col, to_col + 1) << where;
          }
        }
      }
    }
  }
}

}  // namespace
