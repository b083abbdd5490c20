// SPDX-License-Identifier: MIT
// What the web page asks of the game before it starts it: the grids its terminal may get. The
// page gives the terminal the widest grid where it fits at a readable font, else the one the
// game needs, so the sizes come from the game's own layout, here.
#include "display/layout.h"

extern "C" {

int tovalin_grid_rows();
int tovalin_grid_needed_cols();
int tovalin_grid_widest_cols();

// The rows of every grid: the game's screen.
int tovalin_grid_rows() { return kGameNeeds.rows; }
// The columns the game needs: its panel's widest row.
int tovalin_grid_needed_cols() { return kGameNeeds.cols; }
// The columns of the widest text it draws, the instruction screen's longest line.
int tovalin_grid_widest_cols() { return kWidestTextColumns; }
}
