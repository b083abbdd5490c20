// SPDX-License-Identifier: MIT
// The cursor moves a VT terminal offers and what each costs in bytes: the one cost model of the
// VT encoder (platform/model/vt.cpp), which writes the cheapest move, and of the measure's lower
// bound (bench/measure.cpp), which counts it. Each brings its own cost of writing cells again,
// the one form whose cost depends on what the screen shows.
#pragma once

#include <cstdint>

// A cost no real move reaches: a form that cannot be taken.
constexpr int kImpossibleMove = 1 << 20;

// A backspace moves one column left and costs one byte: up to four of them are no longer than
// ESC [ n D. (No terminal wraps a backspace to the row above unless reverse-wrap is set, which
// the game never sets, and the cursor never goes left of column 0.)
constexpr int kMostBackspaces = 4;

// Decimal digits of n >= 0.
constexpr int decimal_length(int n) {
  int length = 1;
  for (; n >= 10; n /= 10) ++length;
  return length;
}

// Bytes of ESC [ n final, the count left out when it is 1.
constexpr int csi_length(int n) { return n == 1 ? 3 : 3 + decimal_length(n); }

// Bytes of ESC [ row ; col H (both from zero here, from one on the wire), with a column 1 left
// out, and a row 1 too when the column is.
constexpr int absolute_move_length(int row, int col) {
  if (row == 0 && col == 0) return 3;
  return 3 + decimal_length(row + 1) + (col == 0 ? 0 : 1 + decimal_length(col + 1));
}

// How a move changes rows: line feeds (raw output, so a line feed keeps the column), or ESC [ n
// A (up) or B (down).
enum class VerticalWay : uint8_t { kStay, kLineFeeds, kUpDown };

// How a move reaches the column on the target row.
enum class HorizontalWay : uint8_t {
  kStay,
  kRight,          // ESC [ n C
  kRewrite,        // the cells in between written again
  kLeft,           // ESC [ n D
  kBackspaces,     // up to kMostBackspaces
  kToColumn,       // ESC [ n G
  kReturn,         // a carriage return, to column 0
  kReturnRight,    // a carriage return, then ESC [ n C
  kReturnRewrite,  // a carriage return, then the cells from column 0 written again
};

struct CursorMove {
  bool absolute;  // ESC [ row ; col H; otherwise the vertical, then the horizontal way
  VerticalWay vertical;
  HorizontalWay horizontal;
  int cost;  // bytes
};

// The cheapest move from (from_row, from_col) to (row, col): the absolute move when the cursor
// is unknown (from_row < 0), else the shortest of the absolute move and a vertical move combined
// with the shortest horizontal one, the first of equal ones in the order of HorizontalWay, the
// absolute move before any other of its length. rewrite_cost(from, to) is what writing the cells
// [from, to) of the target row again costs, or kImpossibleMove where it may not be done; it is
// asked only where it could win (each cell costs a byte at the least).
template <typename RewriteCost>
CursorMove cheapest_cursor_move(int from_row, int from_col, int row, int col,
                                RewriteCost&& rewrite_cost) {
  CursorMove move{true, VerticalWay::kStay, HorizontalWay::kStay, 0};
  if (from_row == row && from_col == col)
    return CursorMove{false, move.vertical, move.horizontal, 0};
  move.cost = absolute_move_length(row, col);
  if (from_row < 0) return move;

  const int dr = row - from_row;
  const int vertical_length = csi_length(dr > 0 ? dr : -dr);
  int vertical_cost = 0;
  VerticalWay vertical = VerticalWay::kStay;
  if (dr > 0 && dr <= vertical_length) {
    vertical = VerticalWay::kLineFeeds;
    vertical_cost = dr;
  } else if (dr != 0) {
    vertical = VerticalWay::kUpDown;
    vertical_cost = vertical_length;
  }

  HorizontalWay horizontal = HorizontalWay::kStay;
  int horizontal_cost = 0;
  const int dc = col - from_col;
  if (dc != 0) {
    horizontal_cost = kImpossibleMove;
    auto consider = [&](HorizontalWay way, int cost) {
      if (cost < horizontal_cost) horizontal = way, horizontal_cost = cost;
    };
    consider(dc > 0 ? HorizontalWay::kRight : HorizontalWay::kLeft, csi_length(dc > 0 ? dc : -dc));
    if (dc > 0 && dc < horizontal_cost)
      consider(HorizontalWay::kRewrite, rewrite_cost(from_col, col));
    if (dc < 0 && -dc <= kMostBackspaces) consider(HorizontalWay::kBackspaces, -dc);
    consider(HorizontalWay::kToColumn, csi_length(col + 1));
    if (col == 0) {
      consider(HorizontalWay::kReturn, 1);
    } else {
      consider(HorizontalWay::kReturnRight, 1 + csi_length(col));
      if (1 + col < horizontal_cost) {
        consider(HorizontalWay::kReturnRewrite, 1 + rewrite_cost(0, col));
      }
    }
  }
  if (move.cost <= vertical_cost + horizontal_cost) return move;
  return CursorMove{false, vertical, horizontal, vertical_cost + horizontal_cost};
}
