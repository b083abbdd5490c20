// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into the key bytes the game reads (platform/keys/key_bytes.h):
// plain keys as themselves, arrows and editing keys as kKeyPrefixExtended then a scan code,
// F1..F10 as kKeyPrefixFunction then a scan code, a lone Escape as kKeyEscape. Whole escape
// sequences are consumed at once, so no stray byte of a longer sequence ever acts as a key.
// The terminal's focus reports (mode 1004: kFocusInReport, kFocusOutReport) are no keys: a
// focus-out is noted for take_focus_lost, a focus-in is dropped.
//
// Pure: the decoder sees only bytes and the game clock (ms) at which they arrived.
#pragma once

#include <cstdint>

#include "platform/clock.h"

// What a terminal sends in mode 1004 when its window gains or loses the focus. A backend or a
// page that learns of a lost focus its own way hands the game the same bytes.
constexpr char kFocusInReport[] = "\x1b[I";
constexpr char kFocusOutReport[] = "\x1b[O";

class KeyDecoder {
 public:
  // How long a lone Escape waits for the rest of a sequence before it counts as the Escape key.
  static constexpr int32_t kEscapeTimeoutMs = 40;

  // Feeds one byte read from the terminal at time now_ms.
  void feed(uint8_t byte, int32_t now_ms);
  // Takes the next key byte, if any; now_ms resolves a sequence left incomplete for too long.
  bool next(uint8_t* key, int32_t now_ms);
  // True when a key byte is ready now (without waiting for a timeout).
  bool has_key() const { return count_ > 0; }
  // True while the start of an escape sequence waits for more bytes.
  bool sequence_pending() const { return length_ > 0; }
  // The clock time at which a pending sequence is resolved without more bytes; valid only while
  // sequence_pending().
  int32_t pending_deadline() const { return clock_after(started_ms_, kEscapeTimeoutMs); }
  // Room left for decoded keys; the caller reads no more bytes than this.
  int free_space() const { return kQueueSize - count_; }
  // Whether a focus-out report has been decoded since the last call; clears the answer.
  bool take_focus_lost() {
    bool lost = focus_lost_;
    focus_lost_ = false;
    return lost;
  }
  // Drops everything: queued keys, any partial sequence, a focus-out not yet taken.
  void reset();

 private:
  static constexpr int kQueueSize = 256;
  static constexpr int kMaxSequence = 32;

  void push(uint8_t key);
  void push_pair(uint8_t prefix, uint8_t code) { push(prefix), push(code); }
  void finish_sequence();
  void resolve_timeout();
  bool sequence_complete() const;

  uint8_t queue_[kQueueSize] = {};  // decoded keys, a ring
  int head_ = 0;
  int count_ = 0;
  uint8_t sequence_[kMaxSequence] = {};  // the escape sequence read so far, ESC first
  int length_ = 0;
  bool overlong_ = false;  // the sequence outgrew the buffer: skip it to its final byte
  int32_t started_ms_ = 0;
  bool focus_lost_ = false;
};
