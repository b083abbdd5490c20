// SPDX-License-Identifier: MIT
// The only console the game sees: coloured text at a place, printf at the cursor, a key poll,
// a blocking key read, clearing the screen and hiding the cursor. It behaves like a Windows
// console: every coloured print leaves the attribute at bright white, and arrow keys arrive as
// two bytes (kKeyPrefixExtended, then kKeyUp/kKeyDown/kKeyLeft/kKeyRight:
// platform/keys/key_bytes.h).
//
// Everything is drawn into a screen model; its update (the changed cells) goes to the terminal
// backend each time the game asks for a key.
#pragma once

#include <cstdint>

#include "platform/console/compiler.h"
#include "platform/model/terminal_size.h"

class Screen;

// Colour numbers; a coloured print shows them with the intensity bit.
constexpr uint8_t kGreen = 2;
constexpr uint8_t kCyan = 3;
constexpr uint8_t kRed = 4;
constexpr uint8_t kWhite = 7;

// The platform's bound on the screen model, whatever size the terminal reports: a terminal that
// reports a huge size costs no more memory or time than one of 100 x 30. The model never goes
// below the size the game hands down as the size it needs (console_open's `needed`).
constexpr int kMaxModelRows = 40;
constexpr int kMaxModelCols = 160;
// Beyond the model, a full repaint paints the terminal's cells as blanks, one run a row, up to
// this bound: a 4K screen at a 6 x 12 pixel font shows 640 x 180 cells, and a repaint of a
// hostile size (65535 x 65535) costs some 130 kilobytes.
constexpr int kMaxPaintedRows = 200;
constexpr int kMaxPaintedCols = 640;

// Sizes the screen model to the terminal of rows x cols, never below `needed` (the game's size)
// nor above kMaxModelRows x kMaxModelCols; while a resized terminal is smaller than `needed`, it
// shows a notice instead. With color off no colour codes are sent. (How glyphs are written,
// UTF-8 or the locale's character set, is the backend's business.)
void console_open(TerminalSize needed, int rows, int cols, bool color);
// The screen model, for reading back what is drawn.
Screen& console_screen();

// Sets the attribute to colour | 8, writes the text at the cursor, then sets it to 15.
void colo_print(uint8_t colour, const char* text);
// Moves the cursor to column col of row row, zero-based.
void set_y_x(int row, int col);
void y_x_colo_print(int row, int col, uint8_t colour, const char* text);
// printf at the cursor, in the current attribute (bright white after any coloured print).
void console_printf(const char* format, ...) TOVALIN_PRINTF_FORMAT(1, 2);
// Blanks the whole screen and homes the cursor.
void clear_screen();
void hide_cursor();

// The next key byte if one is waiting, else 0; never more than one byte per call. Sends what was
// drawn first, unless it is held for this pass (console_hold_output). When no byte is waiting it
// waits up to the key wait (set_key_wait_ms) for one.
uint8_t get_key();
// Holds what was drawn so far until the end of the next pass, which follows at once: the two
// passes reach the terminal in one write, as one update to the later screen, so a value the
// later pass replaces is never shown. Holds for one pass; never more than a few passes in a row.
void console_hold_output();
// The next key byte, waiting as long as it takes. Sends what was drawn first.
uint8_t wait_key();
// How long get_key may wait for a key when none is waiting, in ms; negative: until a key comes.
// It never waits while a key byte is pending, in the terminal or half-decoded here.
void set_key_wait_ms(int ms);
int key_wait_ms();
// How long the next get_key would wait when no key comes: 0 while a decoded key byte is ready,
// and never past the moment a half-read escape sequence resolves as a lone Escape.
int console_wait_ms();

// Shows what was drawn on the terminal. Returns whether anything had changed.
bool console_flush();
// Drops keys typed so far, queued or half-decoded (after the game was suspended).
void console_drop_keys();
// Whether the player has left the game since the last call: the terminal (or the page) reported
// a lost focus, or the game was suspended and has the terminal again. since_wall_ms receives the
// wall-clock moment (platform/clock.h) from which nothing of the game reached them.
bool console_take_player_left(int32_t* since_wall_ms);
