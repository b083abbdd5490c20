// SPDX-License-Identifier: MIT
#include "platform/model/gap_rewrite.h"

#include "platform/model/glyph_width.h"

bool can_rewrite_gap(const ScreenUpdate& update, int row, int from, int to, int foreground,
                     int background) {
  // An empty run (from equal to to) passes with nothing to check; a reversed run, or one longer
  // than kMostRewrittenColumns, is refused.
  if (to < from || to - from > kMostRewrittenColumns) return false;
  for (int c = from; c < to; ++c) {
    const Cell& shown = update.shown_cell(row, c);
    if (shown.glyph == kUntouched || shown.glyph == kErased) return false;
    if (shown.glyph == kWideTail) {
      // A right half at `from` would be written without its left half, which lies outside the run.
      if (c == from) return false;
      continue;
    }
    // A wide character in the run's last column would spill its right half onto `to`, the cell
    // being reached.
    if (glyph_width(shown.glyph) == 2 && c + 1 >= to) return false;
    if (!update.color) continue;
    if (background_of(shown.attr) != background) return false;
    if (shows_foreground(shown.glyph) && foreground_of(shown.attr) != foreground) return false;
  }
  return true;
}
