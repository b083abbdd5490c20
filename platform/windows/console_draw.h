// SPDX-License-Identifier: MIT
// Screen updates drawn into a console screen buffer with the console's own calls: for each run a
// cursor position, an attribute and its UTF-16 text. No escape text on the way, and each glyph is
// converted once, from the update's code points.
#pragma once

#include <windows.h>

#include <cstddef>

struct ScreenUpdate;

// Where the game's screen lies in a console screen buffer, and what the console had before.
struct ConsoleCanvas {
  HANDLE out = INVALID_HANDLE_VALUE;
  COORD origin{0, 0};  // the buffer cell of the game's row 0, column 0: the window's top left
  int rows = 0;        // the window's size in cells
  int cols = 0;
  // The console's own attribute: the notice uses it, a clear keeps its foreground, and with
  // colour off everything is drawn in it.
  WORD base_attr = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  CONSOLE_CURSOR_INFO cursor{};  // the console's cursor shape, kept when it is shown or hidden
};

// Carries out the update: the cursor shown or hidden, the window cleared, each run written at
// its place. The cursor is left after the last text written.
void draw_update(const ConsoleCanvas& canvas, const ScreenUpdate& update);

// Clears the window in the console's own attribute and writes one line of text at its top left
// (a notice that the window is too small: plain ASCII).
void draw_notice(const ConsoleCanvas& canvas, const char* text, size_t length);

// Shows or hides the cursor, keeping the console's cursor shape.
void show_console_cursor(const ConsoleCanvas& canvas, bool visible);
