// SPDX-License-Identifier: MIT
// What the console layer needs of the terminal the game runs in. Each operating system provides
// one implementation (platform/posix, platform/web, platform/windows; CMake picks the folder);
// the tests provide a fake one at link time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/model/terminal_size.h"

struct ScreenUpdate;

// Shows a screen update (platform/model/screen.h): on a VT terminal as the VT encoder's bytes, in
// one write where the system allows; on a console with the console's own calls.
void terminal_show(const ScreenUpdate& update);

// Blanks the terminal in its own colours and shows one line of plain text at the top left. What
// the terminal shows is then unknown to the backend; the screen model's next update must be a
// full repaint.
void terminal_show_notice(const char* text, size_t length);

// Waits at most timeout_ms (negative: without limit) for input and reads what is there, at most
// capacity bytes. Returns the number of bytes read, 0 when the time ran out. A wait may end
// early (a signal the game acts on); the caller just polls again.
int terminal_read(uint8_t* buffer, int capacity, int timeout_ms);

// Notes where the cursor must be left when the game ends, as a zero-based screen row: the row
// below everything drawn. Kept up to date by the console so that every exit path can use it.
void terminal_set_exit_row(int row);

// Asks whether the terminal needs a full repaint (it was resumed or resized) and clears the
// request; rows and cols receive the terminal's current size.
bool terminal_take_repaint(int* rows, int* cols);

// Asks whether the game was suspended or in the background and has taken the terminal again
// since the last call, and clears the answer: keys decoded before then are stale.
bool terminal_take_resumed();

// Takes over the terminal: checks that standard input and output are a terminal of at least
// the size the game needs (terminal_too_small), of a kind that can show the game and in a locale
// whose character set can, saves its settings and switches to raw input. On failure writes a
// one-line reason into error and changes nothing. rows and cols receive the size.
bool terminal_open(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols);

// The checks of terminal_open alone, which change nothing: whether the game could take the
// terminal now. The game asks before it touches anything of its own (the score table), so that
// a start that is refused leaves everything as it was.
bool terminal_check(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols);

// The largest exit status the system reports whole: 255 on POSIX, where a status holds 8 bits.
int terminal_max_exit_status();

// How the help tells the status of a game ended at once (Ctrl+C, a signal, a closed window):
// one sentence, or "" where no such status is seen.
const char* terminal_quit_status_help();

// Hands the platform the game's final score, whole, just before terminal_close. Where the exit
// status cannot carry it (it is capped at terminal_max_exit_status), a platform may show it its
// own way: the web page shows it below the terminal. The others need nothing of it.
void terminal_set_final_score(int score);

// Hands the platform the line (UTF-8, no line end) to leave on the user's screen when the player
// has quit: terminal_close shows it once the user's own screen is back, in the terminal's own
// colours and the locale's encoding, on a line of its own. A game ended any other way (a signal,
// a lost terminal) leaves nothing but the restore.
void terminal_set_summary(const char* line);

// Gives the terminal back as it was found: the user's own screen (the game draws on one of its
// own where the terminal has one), settings, colours, a visible cursor, and the cursor on a
// fresh line below the user's text; then the summary line, if one was handed over.
void terminal_close();
