// SPDX-License-Identifier: MIT
// The VT encoder's cursor moves, played by libvterm: from each of a set of positions to each of
// a set of targets, the move is as short as the shortest byte string of the forms a VT terminal
// offers for it, found by trying them in libvterm, and the terminal's cursor lands on the target.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/model/screen.h"
#include "platform/model/vt.h"

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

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

// The shortest of the moves a VT terminal offers from (row, col) to (to_row, to_col), found by
// trying byte strings in libvterm, on a screen of dots with an "o" at (row, col - 1): an absolute
// move alone (trailing parameters of 1 left out), or a vertical move (line feeds, up or down)
// and then a horizontal one (right, left, backspaces, to a column, a carriage return alone or
// followed by right, or the cells in between written again as they show, from the cursor or
// from column 0 after a carriage return). Counts in any spelling, with a count of 1 or without.
class MoveSearch {
 public:
  std::string shortest(int row, int col, int to_row, int to_col) {
    if (row == to_row && col == to_col) return "";
    std::string best;
    auto offer = [&best](const std::string& bytes) {
      if (best.empty() || bytes.size() < best.size()) best = bytes;
    };
    for (const std::string& bytes : absolute_moves(to_row, to_col)) {
      if (land(row, col, bytes) == Position{to_row, to_col}) offer(bytes);
    }
    const int o_col = col - 1;  // the "o" on the starting row
    auto verticals = vertical_.find(Position{row, col});
    if (verticals == vertical_.end()) {
      verticals =
          vertical_.emplace(Position{row, col}, shortest_from(row, col, vertical_moves())).first;
    }
    for (const auto& [after, vertical] : verticals->second) {
      if (after.first != to_row) continue;
      const int o_on_row = after.first == row ? o_col : -1;
      const auto& horizontal = horizontal_from(after.first, after.second, o_on_row);
      auto to = horizontal.find(Position{to_row, to_col});
      if (to != horizontal.end()) offer(vertical + to->second);
    }
    // The winner, whole, from the start.
    EXPECT_EQ(land(row, col, best), (Position{to_row, to_col})) << testing::PrintToString(best);
    return best;
  }

 private:
  using Position = std::pair<int, int>;

  static std::string csi(int n, char final) { return "\x1b[" + std::to_string(n) + final; }
  static std::vector<std::string> counted(int n, char final) {
    std::vector<std::string> forms{csi(n, final)};
    if (n == 1) forms.push_back(std::string("\x1b[") + final);
    return forms;
  }
  static std::vector<std::string> absolute_moves(int to_row, int to_col) {
    const std::string r = std::to_string(to_row + 1);
    std::vector<std::string> forms{"\x1b[" + r + ";" + std::to_string(to_col + 1) + "H"};
    if (to_col == 0) forms.push_back("\x1b[" + r + "H");
    if (to_col == 0 && to_row == 0) forms.push_back("\x1b[H");
    return forms;
  }
  static std::vector<std::string> vertical_moves() {
    std::vector<std::string> moves{""};
    for (int n = 1; n < kRows; ++n) {
      moves.push_back(std::string(static_cast<size_t>(n), '\n'));
      for (char final : {'A', 'B'}) {
        for (const std::string& form : counted(n, final)) moves.push_back(form);
      }
    }
    return moves;
  }
  // On a row of dots with an "o" at o_col (-1: none), from col.
  static std::vector<std::string> horizontal_moves(int col, int o_col) {
    auto cells = [o_col](int from, int n) {
      std::string text;
      for (int c = from; c < from + n; ++c) text += c == o_col ? 'o' : '.';
      return text;
    };
    std::vector<std::string> moves{"", "\r"};
    for (int n = 1; n <= kCols; ++n) {
      for (char final : {'C', 'D', 'G'}) {
        for (const std::string& form : counted(n, final)) {
          moves.push_back(form);
          if (final == 'C') moves.push_back("\r" + form);
        }
      }
      moves.push_back(std::string(static_cast<size_t>(n), '\b'));
      if (col + n <= kCols) moves.push_back(cells(col, n));
      moves.push_back("\r" + cells(0, n));
    }
    return moves;
  }
  // Where `bytes` leave the cursor from (row, col), asked of libvterm.
  Position land(int row, int col, const std::string& bytes) {
    term_.feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H" + bytes);
    const VTermPos end = term_.cursor();
    return {end.row, end.col};
  }
  // For each place some of `moves` reach from (row, col), the shortest that does.
  std::map<Position, std::string> shortest_from(int row, int col,
                                                const std::vector<std::string>& moves) {
    std::map<Position, std::string> reached;
    for (const std::string& bytes : moves) {
      auto [it, added] = reached.emplace(land(row, col, bytes), bytes);
      if (!added && bytes.size() < it->second.size()) it->second = bytes;
    }
    return reached;
  }
  const std::map<Position, std::string>& horizontal_from(int row, int col, int o_col) {
    const std::tuple<int, int, int> key{row, col, o_col};
    auto known = horizontal_.find(key);
    if (known == horizontal_.end()) {
      known = horizontal_.emplace(key, shortest_from(row, col, horizontal_moves(col, o_col))).first;
    }
    return known->second;
  }

  Libvterm term_;
  std::map<Position, std::map<Position, std::string>> vertical_;
  std::map<std::tuple<int, int, int>, std::map<Position, std::string>> horizontal_;
};

std::string render(Screen& screen, VtEncoder& vt) {
  std::string out;
  vt.encode(screen.take_update(), out);
  return out;
}

TEST(CursorMove, IsTheShortestFormAndLandsOnTheTarget) {
  MoveSearch search;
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
          const std::string shortest = search.shortest(from_row, from_col, to_row, to_col);
          EXPECT_EQ(bytes.size() - 1, shortest.size())
              << where << testing::PrintToString(bytes) << " against "
              << testing::PrintToString(shortest);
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
