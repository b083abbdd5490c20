// SPDX-License-Identifier: MIT
// A replay: one game kept as its keys. A game is decided by the records it starts from (the
// random state, and the deadlines and the rapid fire a restart inherits from the game before)
// and by each key byte with the game clock of the pass that read it; everything between keys
// follows from the deadlines. So a replay holds that start, one entry per key byte read during
// play, and the score the game reached with the moment it ended, all clock values counted from
// the game's start. Its text (docs/replay-format.md):
//   tovalin replay 1
//   game <version>
//   random <state>
//   deadlines <bullet> <enemy> <pick-up step> <pick-up spawn> <speed-up> <rapid fire end | ->
//   score <score> <end ms>
//   <ms> <key byte>            one line per key, in the order read, its ms counted from the
//                              key before (from the start for the first)
// Pure code over fixed buffers: no file, no clock, nothing allocated. A replay read from a file
// or a link is anyone's: parse_replay takes any bytes, bounded, and says what is wrong with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error_text.h"

constexpr int kReplayFormat = 1;

// The most keys one game keeps: an hour and more of steady play at ten key bytes a second. A game
// that reads more plays on unrecorded (its recording is dropped, never cut short).
constexpr int32_t kReplayMaxKeys = 1 << 16;

// The longest text of a replay: every line at its longest. Anything longer is not one; a reader
// reads no more than this and one byte.
constexpr size_t kReplayMaxBytes = 256 + static_cast<size_t>(kReplayMaxKeys) * 15;

constexpr size_t kReplayVersionSize = 32;  // the game's version, terminated

// The records a game starts from beyond its start values, as offsets from the start's clock.
struct ReplayStart {
  uint32_t random_state;   // the random source's state before the game's first draw
  int32_t bullet_step;     // move_time
  int32_t enemy_step;      // e_move_time
  int32_t pick_up_step;    // bu_move_time
  int32_t pick_up_spawn;   // rand_buff_time
  int32_t speed_up;        // lv_c_time
  bool rapid_fire;         // player.buff_on[kRapidFireSlot]
  int32_t rapid_fire_end;  // player.buff_end[kRapidFireSlot], when rapid_fire
};

struct Replay {
  char version[kReplayVersionSize];  // the version of the game that recorded it
  ReplayStart start;
  int32_t score;               // the score the game ended with
  int32_t end_ms;              // the pass that ended it, in ms from the start
  int32_t count;               // keys in ms and key
  int32_t ms[kReplayMaxKeys];  // the pass that read each key, ms from the start, rising
  uint8_t key[kReplayMaxKeys];
};

// What is wrong with a text that is not a replay: the 1-based line and why, one line, with any
// piece of the text quoted in it escaped (platform/model/printable.h).
struct ReplayFault {
  int line;
  ErrorText reason;
};

// Reads a replay from `length` bytes of `text`. `cut`: the text is the beginning of a longer
// file, which is then not a replay. Checks every line and every field: the format's version,
// numbers in range, keys in order with at most one a millisecond, none after the end. Returns
// false with the first fault found.
bool parse_replay(const char* text, size_t length, bool cut, Replay* replay, ReplayFault* fault);

// The replay as text; returns its length, 0 if it does not fit in capacity bytes.
size_t format_replay(const Replay& replay, char* out, size_t capacity);
