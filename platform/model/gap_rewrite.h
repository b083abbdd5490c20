// SPDX-License-Identifier: MIT
// Reaching a cell to the right by writing the cells before it again, as they already show: on a
// terminal a few glyphs are often shorter than a cursor move, and on a console they let one call
// write on past a gap. Each backend weighs what the rewrite costs it; the rule of which cells may
// be rewritten is this one.
#pragma once

#include "platform/model/screen.h"

// The most cells a rewrite covers.
constexpr int kMostRewrittenColumns = 6;

// Whether columns [from, to) of `row` may be written again, from `from`, to arrive at `to`: at
// most kMostRewrittenColumns of them, each known to be on screen (the update's `shown` cells hold
// for the cells left of the run being reached), none a wide character cut by `from` or `to`, and,
// with colour on, each in the colours the text is written in (`foreground` and `background`, as
// in an attribute; a blank needs only the background).
bool can_rewrite_gap(const ScreenUpdate& update, int row, int from, int to, int foreground,
                     int background);
