// SPDX-License-Identifier: MIT
// A terminal for tests: a clock the test sets, key bytes the test queues, every update shown kept
// as the VT encoder's bytes (what the POSIX and web backends send), and the screen model read
// back cell by cell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fake {

// Fresh records, a fresh screen of rows x cols, the clock at 0, no keys, nothing written.
void reset(int rows = 30, int cols = 100);
void set_clock(int32_t ms);
int32_t clock();
// Queues bytes as the terminal would send them (arrows as ESC [ A ...).
void queue_keys(const std::string& bytes);
bool keys_pending();
// When on, a wait for input that finds none moves the clock on by the time waited.
void set_waits_advance_clock(bool on);
// Every byte sent to the terminal since the last take.
std::string take_written();
// Makes the next update a full repaint at the given size, as after a resume or a resize.
void request_repaint(int rows, int cols);
// As after Ctrl+Z and fg: a full repaint, and the keys decoded so far are stale. The bytes come
// after the resume: the terminal layer has already dropped those typed while suspended.
void resume_with_keys_typed_while_suspended(const std::string& bytes);

// Runs action the next time the game waits for input and none is queued, one action per
// wait, in order: a resume, a resize, the key that ends the wait.
void on_empty_wait(std::function<void()> action);

// The screen model read back.
std::string row(int r);           // the row's text, untouched cells as spaces
std::string glyph(int r, int c);  // the cell's character, "" for a wide tail, " " for a blank
uint8_t attr(int r, int c);       // the cell's console attribute

}  // namespace fake
