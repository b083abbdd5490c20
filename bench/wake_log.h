// SPDX-License-Identifier: MIT
// The game's wake schedule as it happens, kept by the library `measure` preloads into the game
// (bench/poll_counter.cpp) in a file both map: every poll, and for every wait on input (a poll
// for POLLIN that may sleep) the moment it ended, the bytes written until the next such wait and
// the polls without waiting and the reads of keys in between. The wake floor replays it
// (bench/measure.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct WakeRecord {
  int64_t at_ns;         // CLOCK_MONOTONIC when the wait ended
  uint32_t bytes;        // written to any descriptor until the next wait
  uint32_t quick_polls;  // polls that did not wait, until the next wait
  uint32_t reads;        // reads of standard input that got bytes (the keys), until the next wait
  uint32_t read_bytes;   // the bytes those reads got
};

constexpr size_t kMostWakes = size_t{1} << 18;  // 1.5 hours at the 50 wakes a second of play

struct WakeLog {
  std::atomic<uint64_t> polls;  // every poll call
  std::atomic<uint64_t> wakes;  // records written; the last one is still growing
  WakeRecord records[kMostWakes];
};
