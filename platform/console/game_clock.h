// SPDX-License-Identifier: MIT
// The game clock the rules read: the time played, which stops while the game is paused. Its
// readings wrap as the wall clock's do (platform/clock.h), and are compared through the same
// helpers.
#pragma once

#include <cstdint>

// Milliseconds played: the wall clock less every pause. Every deadline and end time of the rules
// is a reading of this clock, so a pause of any length (more than 2^31 ms too) leaves them where
// they stood. While paused it reads the moment it stopped.
int32_t game_clock();
// Stops the game clock at the moment the wall clock read `since_wall_ms` (at most a pause's
// length ago: the time a player left unnoticed, a suspension). Nothing while it is stopped.
void pause_game_clock(int32_t since_wall_ms);
// Goes on from the moment it stopped. Nothing while it runs.
void resume_game_clock();
bool game_clock_paused();
// Running, and equal to the wall clock, as at program start.
void reset_game_clock();

// The loop's schedule of passes (core/main_loop.h): a pass of the live game reads the game clock
// between `earliest` and `latest`, and a pause stops it there. A pass that comes late reads the
// moment it was due, and one that comes early (a key ready in the millisecond of the last pass)
// the first it may take, so that what the game does follows from the keys and the clock of the
// passes that read them alone. Without `bounded`, no latest: only a key can end the wait.
void set_game_clock_window(int32_t earliest, int32_t latest, bool bounded);
// No window: the clock reads as played (the tests' passes, a replay's own clock).
void clear_game_clock_window();
// From now until release_game_clock, the game clock reads `at`: the clock of one pass, which
// every step of the pass reads alike.
void hold_game_clock(int32_t at);
void release_game_clock();
// The clock as played, outside any window or hold: what the loop waits by.
int32_t played_clock();
