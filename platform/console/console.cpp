// SPDX-License-Identifier: MIT
#include "platform/console/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/keys/keys.h"
#include "platform/model/screen.h"
#include "platform/terminal.h"

namespace {

Screen screen;
KeyDecoder decoder;
int key_wait = 1;
int exit_row = -1;          // last value told to the terminal layer
TerminalSize game_needs{};  // the least the game needs, handed down by console_open
// While the terminal is smaller than the game, it shows only a notice; the game goes on in the
// screen model and is repainted whole once the terminal is large enough again.
bool too_small = false;
// Whether the player has left the game since the game last asked, and the wall-clock ms from
// which nothing reached them: the terminal lost focus, or the game was suspended.
bool player_left = false;
int32_t left_at_ms = 0;

void note_player_left(int32_t since_ms) {
  if (player_left) return;
  player_left = true;
  left_at_ms = since_ms;
}
// Passes whose drawing is held for the next one (console_hold_output), and how many in a row.
bool output_held = false;
int held_in_a_row = 0;
constexpr int kMostHeldInARow = 64;  // more than the enemy table's refill of one a pass

// Reads what the terminal has within timeout_ms into the decoder.
void read_input(int timeout_ms) {
  uint8_t bytes[64];
  int room = decoder.free_space() / 2;  // each byte yields at most two key bytes
  if (room <= 0) return;
  const int32_t waited_from = wall_clock();
  int n = terminal_read(bytes, room < 64 ? room : 64, timeout_ms);
  // Keys typed before a suspension, and any sequence half-read then, are not for the game now.
  // Nothing changed on screen between the start of this wait and the suspension, wherever in
  // the wait it came: the player has been away since the wait began.
  if (terminal_take_resumed()) {
    console_drop_keys();
    note_player_left(waited_from);
  }
  const int32_t now = wall_clock();
  for (int i = 0; i < n; ++i) decoder.feed(bytes[i], now);
  if (decoder.take_focus_lost()) note_player_left(now);
}

// The model's rows or columns for a terminal of `size`: never smaller than the game, so that what
// was drawn once (the wall, the rule) is still there when a shrunken terminal grows again, and
// never larger than the platform's bound.
int model_size(int size, int smallest, int largest) {
  return size < smallest ? smallest : size > largest ? largest : size;
}

}  // namespace

void console_open(TerminalSize needed, int rows, int cols, bool color) {
  game_needs = needed;
  screen = Screen{};
  screen.resize(model_size(rows, game_needs.rows, kMaxModelRows),
                model_size(cols, game_needs.cols, kMaxModelCols));
  screen.set_terminal_size(std::min(rows, kMaxPaintedRows), std::min(cols, kMaxPaintedCols));
  screen.set_color_enabled(color);
  screen.set_attribute(kBrightWhite);
  // The game's screen holds nothing of the user's: the first update paints all of it black.
  screen.clear();
  screen.move_cursor(0, 0);
  decoder.reset();
  player_left = false;
  exit_row = -1;
  too_small = false;
  output_held = false;
  held_in_a_row = 0;
}

Screen& console_screen() { return screen; }

void colo_print(uint8_t colour, const char* text) {
  screen.set_attribute(static_cast<uint8_t>(colour | 8));
  screen.write(text, std::char_traits<char>::length(text));
  screen.set_attribute(kBrightWhite);
}

void set_y_x(int row, int col) { screen.move_cursor(row, col); }

void y_x_colo_print(int row, int col, uint8_t colour, const char* text) {
  set_y_x(row, col);
  colo_print(colour, text);
}

void console_printf(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  screen.write(text, n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : sizeof text - 1);
}

void clear_screen() {
  screen.clear();
  screen.move_cursor(0, 0);
}

void hide_cursor() { screen.set_cursor_visible(false); }

namespace {

// Shows the notice when the terminal is smaller than the game; returns whether it did.
bool show_notice_if_too_small(int rows, int cols) {
  constexpr char kName[] = "tovalin: ";  // left out where the line would not fit
  char text[96];
  if (terminal_size_fits(game_needs, {rows, cols}, kName, text, sizeof text)) return false;
  const char* shown = text;
  int n = static_cast<int>(std::char_traits<char>::length(text));
  if (n > cols) shown += sizeof kName - 1, n -= static_cast<int>(sizeof kName - 1);
  terminal_show_notice(shown, static_cast<size_t>(n < cols ? n : cols));
  return true;
}

}  // namespace

bool console_flush() {
  int rows = 0;
  int cols = 0;
  if (terminal_take_repaint(&rows, &cols)) {
    int model_rows = model_size(rows, game_needs.rows, kMaxModelRows);
    int model_cols = model_size(cols, game_needs.cols, kMaxModelCols);
    if (model_rows != screen.rows() || model_cols != screen.cols()) {
      screen.resize(model_rows, model_cols);
    }
    screen.set_terminal_size(std::min(rows, kMaxPaintedRows), std::min(cols, kMaxPaintedCols));
    screen.request_full_repaint();
    too_small = show_notice_if_too_small(rows, cols);
    if (too_small) return true;
  }
  if (too_small) return false;
  const ScreenUpdate& update = screen.take_update();
  if (!update.empty()) terminal_show(update);
  int row = screen.lowest_drawn_row() + 1;
  if (row != exit_row) {
    exit_row = row;
    terminal_set_exit_row(row);
  }
  return !update.empty();
}

void set_key_wait_ms(int ms) { key_wait = ms; }
int key_wait_ms() { return key_wait; }

int console_wait_ms() {
  if (decoder.has_key()) return 0;
  int wait = key_wait;
  if (decoder.sequence_pending()) {
    int32_t left = clock_gap(wall_clock(), decoder.pending_deadline());
    if (left < 0) left = 0;
    if (wait < 0 || left < wait) wait = left;
  }
  return wait;
}

void console_hold_output() { output_held = true; }

uint8_t get_key() {
  if (output_held && held_in_a_row < kMostHeldInARow) {
    ++held_in_a_row;
  } else {
    console_flush();
    held_in_a_row = 0;
  }
  output_held = false;
  uint8_t key = 0;
  if (decoder.next(&key, wall_clock())) return key;
  read_input(console_wait_ms());
  return decoder.next(&key, wall_clock()) ? key : 0;
}

// Each wait starts with a flush, as a pass of play does: a resume or a resize during the wait
// repaints the screen or shows the too-small notice.
uint8_t wait_key() {
  uint8_t key = 0;
  while (true) {
    console_flush();
    if (decoder.next(&key, wall_clock())) break;
    int wait = -1;
    if (decoder.sequence_pending()) {
      int32_t left = clock_gap(wall_clock(), decoder.pending_deadline());
      wait = left < 0 ? 0 : left;
    }
    read_input(wait);
  }
  return key;
}

void console_drop_keys() { decoder.reset(); }

bool console_take_player_left(int32_t* since_wall_ms) {
  if (!player_left) return false;
  player_left = false;
  *since_wall_ms = left_at_ms;
  return true;
}
