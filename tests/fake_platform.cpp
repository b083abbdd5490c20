// SPDX-License-Identifier: MIT
#include "tests/fake_platform.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/model/screen.h"
#include "platform/model/utf8.h"
#include "platform/model/vt.h"
#include "platform/terminal.h"
#include "state/game_state.h"

namespace {

// The wall clock the game reads through wall_clock; only the test, and empty waits while
// waits_advance_clock is on, move it.
int32_t now_ms = 0;
std::deque<uint8_t> keys;
std::string written;
VtEncoder encoder;  // the bytes a VT terminal would receive, as the POSIX and web backends send
bool waits_advance_clock = false;
// Counts reads in a row that found no key and had no action to run; any read that delivers bytes
// sets it back to 0.
int empty_waits = 0;
bool repaint_pending = false;
int repaint_rows = 0;
int repaint_cols = 0;
bool resumed = false;
// Each action runs once, oldest first, on a read that finds no key queued.
std::deque<std::function<void()>> empty_wait_actions;

}  // namespace

int32_t wall_clock() { return now_ms; }

void terminal_show(const ScreenUpdate& update) { encoder.encode_frame(update, written); }

void terminal_show_notice(const char* text, size_t length) {
  encoder.encode_notice(text, length, written);
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
  // An action runs before the empty-key check, so keys it queues are delivered by this same read
  // instead of ending it with a timeout.
  if (keys.empty() && !empty_wait_actions.empty()) {
    auto action = std::move(empty_wait_actions.front());
    empty_wait_actions.pop_front();
    action();
    if (keys.empty()) return 0;
  }
  if (keys.empty()) {
    // A negative timeout waits for a key that the queue can never supply, and 100000 empty polls
    // in a row is taken as the same hang: the test is failed and a space is handed over so the
    // game can move on.
    if (timeout_ms < 0 || ++empty_waits > 100000) {
      ADD_FAILURE() << "the game waits for a key and none is queued";
      buffer[0] = ' ';
      empty_waits = 0;
      return 1;
    }
    // For example, a 1 ms wait at a clock of 500 leaves it at 501.
    if (waits_advance_clock) now_ms += timeout_ms;
    return 0;
  }
  empty_waits = 0;
  int n = 0;
  // At most capacity bytes go out; the rest stay queued for the next read.
  while (n < capacity && !keys.empty()) {
    buffer[n++] = keys.front();
    keys.pop_front();
  }
  return n;
}

void terminal_set_exit_row(int) {}
void terminal_set_summary(const char*) {}

// The request is handed over once; later calls return false until request_repaint is called again.
bool terminal_take_repaint(int* rows, int* cols) {
  if (!repaint_pending) return false;
  repaint_pending = false;
  *rows = repaint_rows;
  *cols = repaint_cols;
  return true;
}

bool terminal_take_resumed() {
  bool was = resumed;
  resumed = false;
  return was;
}

namespace fake {

void reset(int rows, int cols) {
  reset_game_state();
  now_ms = 0;
  reset_game_clock();
  keys.clear();
  written.clear();
  // A new encoder, so the next test's bytes are not encoded against the state the last test left.
  encoder = VtEncoder{};
  waits_advance_clock = false;
  empty_waits = 0;
  repaint_pending = false;
  resumed = false;
  empty_wait_actions.clear();
  // The game state and clocks are reset before the console is opened on the fresh fake at the
  // requested size.
  console_open(kGameNeeds, rows, cols, true);
  set_key_wait_ms(1);
}

void set_clock(int32_t ms) { now_ms = ms; }
int32_t clock() { return now_ms; }
void queue_keys(const std::string& bytes) { keys.insert(keys.end(), bytes.begin(), bytes.end()); }
bool keys_pending() { return !keys.empty(); }
void set_waits_advance_clock(bool on) { waits_advance_clock = on; }

// Swapping leaves written empty, so each take returns only what was sent since the previous one.
std::string take_written() {
  std::string out;
  out.swap(written);
  return out;
}

void request_repaint(int rows, int cols) {
  repaint_pending = true;
  repaint_rows = rows;
  repaint_cols = cols;
}

void on_empty_wait(std::function<void()> action) {
  empty_wait_actions.push_back(std::move(action));
}

void resume_with_keys_typed_while_suspended(const std::string& bytes) {
  // Reuses the size of an earlier request_repaint when one was made, otherwise the console
  // screen's current size.
  request_repaint(repaint_rows > 0 ? repaint_rows : console_screen().rows(),
                  repaint_cols > 0 ? repaint_cols : console_screen().cols());
  resumed = true;
  queue_keys(bytes);
}

std::string row(int r) { return console_screen().row_text(r); }

std::string glyph(int r, int c) {
  char32_t g = console_screen().cell(r, c).glyph;
  // A wide glyph's second column gives "", so joining a row's glyphs reproduces its text.
  if (g == kWideTail) return "";
  if (g == kUntouched || g == kErased) return " ";
  std::string out;
  append_utf8(g, out);
  return out;
}

uint8_t attr(int r, int c) { return console_screen().cell(r, c).attr; }

}  // namespace fake
