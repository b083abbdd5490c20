// SPDX-License-Identifier: MIT
// Drawing: the playfield, its frame, the status panel and the instruction screen. Display reads
// the game's records and draws through the console; it changes nothing but `map`.
#pragma once

void buff_in_map();   // composes `map` from the records
void dis_map();       // prints all 400 cells of `map`
void dis_keep_out();  // the right wall and the bottom rule, drawn once
void dis_data();      // the status panel beside the playfield
void game_info();     // the instruction screen; returns after a key, with the screen cleared

// Forgets how wide the panel's values were printed (a new screen has nothing to blank).
void reset_panel();
