// SPDX-License-Identifier: MIT
// Drawing: the playfield, its frame, the status panel, the instruction screen and the texts of
// the loop's phases. Display reads the game's records and draws through the console; it changes
// nothing but `map`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/game_record.h"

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

// The texts of the loop's phases (display/prompts.cpp), on the panel's top rows.
// The game-over prompt, "GAME OVER " and "One More? Y/N", and under it "最高分：" and the best
// when the game was recorded in the table, with "新纪录" when it set it.
void show_game_over(const GameRecord& record);
void blank_game_over();  // the prompt and the best, blanked
// While paused, where the prompt would stand: "暂停" and "按 p 继续".
void show_pause_lines();
void blank_pause_lines();
// "EXIT" below the bottom rule, when the player quits.
void show_exit_line();
// The line the game leaves behind once the player has quit, when its last frame is gone with its
// screen: "EXIT" and the score, then the best score when the game was recorded in the table, and
// "新纪录" when it set it. UTF-8, no line end; returns its length, at most size - 1.
int format_exit_summary(char* text, size_t size, int32_t score, const GameRecord& record);
