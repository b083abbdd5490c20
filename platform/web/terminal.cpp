// SPDX-License-Identifier: MIT
// The terminal in a web page: an xterm.js terminal (the page's `tovalinTerm`) takes the VT
// encoder's bytes of each screen update, and the keys it reports (term.onData) wait in a queue
// on the page's side. The key wait yields to the browser with Asyncify: the game loop stays as
// it is, and the page stays responsive while the game sleeps until its next event. When the game
// ends, the page hears of it with the final score (its `tovalinEnded`), which it shows below the
// terminal. Ctrl+C ends the game at once, as the interrupt signal does in a terminal.

#include "platform/terminal.h"

#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/model/screen.h"
#include "platform/model/vt.h"

namespace {

int exit_row = 0;
int final_score = -1;  // unknown until the game hands it over
VtEncoder encoder;
std::string frame;  // the bytes of one update, reserved by the first one

}  // namespace

// Copies the bytes out of the module's memory first: the terminal may keep them past the call.
// clang-format off
EM_JS(void, web_write, (const char* data, int length), {
  Module.tovalinTerm.write(HEAPU8.slice(data, data + length));
});
// clang-format on

// Takes up to `capacity` queued key bytes, waiting up to timeout_ms (negative: until a key).
// Browsers hold back a timer set from a timer for at least 4 ms, which would make a deadline a
// few ms late; a shorter wait yields through a message channel until its moment instead.
// clang-format off
EM_ASYNC_JS(int, web_read, (unsigned char* buffer, int capacity, int timeout_ms), {
  const keys = Module.tovalinKeys;
  if (keys.length === 0 && timeout_ms !== 0) {
    const wake_at = performance.now() + timeout_ms;
    await new Promise((resolve) => {
      let timer = null;
      let channel = null;
      const done = () => {
        if (timer !== null) clearTimeout(timer);
        if (channel !== null) channel.port1.onmessage = null;
        Module.tovalinKeyWaiter = null;
        resolve();
      };
      Module.tovalinKeyWaiter = done;
      if (timeout_ms > 0 && timeout_ms < 5) {
        channel = new MessageChannel();
        channel.port1.onmessage = () => {
          if (performance.now() >= wake_at) {
            done();
          } else {
            channel.port2.postMessage(0);
          }
        };
        channel.port2.postMessage(0);
      } else if (timeout_ms > 0) {
        timer = setTimeout(done, timeout_ms);
      }
    });
    // clang-format on
  }
  const n = Math.min(capacity, keys.length);
  for (let i = 0; i < n; ++i) HEAPU8[buffer + i] = keys[i];
  keys.splice(0, n);
  return n;
});

// Tells the page that the game is over, with its whole score (-1: not known), and whether it
// was stopped with Ctrl+C.
// clang-format off
EM_JS(void, web_ended, (int score, bool interrupted), {
  if (Module.tovalinEnded) Module.tovalinEnded(score, interrupted);
});
// clang-format on

// Stops the game where it stands, for good, as a killed process stops: the wait never ends, and
// the page lets go of the module (it made a new one for each game).
// clang-format off
EM_ASYNC_JS(void, web_halt, (), {
  await new Promise(() => {});
});
// clang-format on

namespace {

// The terminal's interrupt character: a terminal's driver turns it into the interrupt signal,
// which ends the game at once, its score unrecorded; the page's terminal does the same.
constexpr uint8_t kInterrupt = 0x03;

// Colours reset and the cursor shown, on the exit row: the page has no shell prompt to make
// room for, and without the final line feed a terminal of the game's own height never scrolls
// the last screen up.
void give_back() {
  char text[64];
  int length = vt_restore_text(exit_row, text, sizeof text);
  if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') length -= 2;
  web_write(text, length);
}

}  // namespace

// clang-format off
EM_JS(int, web_rows, (), { return Module.tovalinTerm.rows; });
// clang-format on
// clang-format off
EM_JS(int, web_cols, (), { return Module.tovalinTerm.cols; });
// clang-format on

bool terminal_check(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  *rows = web_rows();
  *cols = web_cols();
  return !terminal_too_small(needed, {*rows, *cols}, error, error_size);
}

bool terminal_open(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  if (!terminal_check(needed, error, error_size, rows, cols)) return false;
  frame.reserve(VtEncoder::frame_capacity(*rows, *cols));
  return true;
}

void terminal_close() {
  give_back();
  web_ended(final_score, false);
}

void terminal_show(const ScreenUpdate& update) {
  frame.reserve(VtEncoder::frame_capacity(update.rows, update.cols, update.terminal_rows,
                                          update.terminal_cols));
  frame.clear();
  encoder.encode_frame(update, frame);
  if (!frame.empty()) web_write(frame.data(), static_cast<int>(frame.size()));
}

void terminal_show_notice(const char* text, size_t length) {
  frame.clear();
  encoder.encode_notice(text, length, frame);
  web_write(frame.data(), static_cast<int>(frame.size()));
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
  int n = web_read(buffer, capacity, timeout_ms);
  for (int i = 0; i < n; ++i) {
    if (buffer[i] != kInterrupt) continue;
    give_back();
    web_ended(-1, true);
    web_halt();
  }
  return n;
}

void terminal_set_exit_row(int row) { exit_row = row; }

bool terminal_take_repaint(int* rows, int* cols) {
  (void)rows;
  (void)cols;
  return false;  // the page's terminal keeps its size
}

// A page is never suspended.
bool terminal_take_resumed() { return false; }

int terminal_max_exit_status() { return 255; }

const char* terminal_quit_status_help() { return ""; }

void terminal_set_final_score(int score) { final_score = score; }

void terminal_set_summary(const char*) {}  // the page shows the score below its terminal
