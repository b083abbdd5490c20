// SPDX-License-Identifier: MIT
// Drawing: the playfield, its frame, the status panel and the instruction screen. Display reads
// the game's records and draws through the console; it changes nothing but `map`.
#pragma once

#include <cstdint>

void buff_in_map();   // composes `map` from the records
void dis_map();       // prints the cells of `map` the screen does not show yet
void dis_keep_out();  // the right wall and the bottom rule, drawn once
void dis_data();      // the status panel beside the playfield
void game_info();     // the instruction screen; returns after a key, with the screen cleared

// Text in the panel's column, from kPanelCol: a label in its colour, then a value in bright
// white. Each row remembers how many columns its text took, so that narrower text written there
// later blanks what the wider text left, and how many were written since it was blank, which
// blank_panel_row blanks again (at_least columns if that is more). blank_panel_rows blanks a
// block of rows as one, each as wide as the widest of them.
void print_panel_row(int row, uint8_t colour, const char* label, const char* value = "");
void blank_panel_row(int row, uint8_t colour, int at_least = 0);
void blank_panel_rows(int first, int last, uint8_t colour, int at_least = 0);

// Forgets what the grid and the panel show and how wide the panel's values were printed: on a
// new screen the next frame prints all 400 cells and every panel row, and has nothing to blank.
// Until then a frame prints only the cells and rows that differ from what it printed before,
// which leaves the screen the same as printing them all again.
void reset_panel();
