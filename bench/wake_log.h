// SPDX-License-Identifier: MIT
// The game's wake schedule as it happens, kept by the library `measure` preloads into the game
// (bench/poll_counter.cpp) in a file both map: every poll, and for every wait on input (a poll
// for POLLIN that may sleep) the moment it ended, the bytes written until the next such wait and
// the polls without waiting and the reads of keys in between. The wake floor replays it
// (bench/measure.cpp).
#pragma once

#include <time.h>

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

// The logging steps, shared by the game's preloaded library and the wake floor: the floor keeps
// a log of its own wakes that nobody reads, so that the cost of logging falls on both sides.

// The log's clock: `measure` times its window and the floor's replay against it too.
inline int64_t wake_log_clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The record that the current wake's writes, quick polls and reads go to; nullptr before the
// first wake.
inline WakeRecord* wake_log_current(WakeLog* log) {
  uint64_t n = log->wakes.load(std::memory_order_relaxed);
  return n == 0 ? nullptr : &log->records[(n - 1) % kMostWakes];
}

// After a poll: a wait for input that may have slept begins a new wake; any other is a quick
// poll of the current one.
inline void wake_log_poll(WakeLog* log, bool waited_for_input) {
  log->polls.fetch_add(1, std::memory_order_relaxed);
  if (waited_for_input) {
    uint64_t n = log->wakes.load(std::memory_order_relaxed);
    log->records[n % kMostWakes] = WakeRecord{wake_log_clock_ns(), 0, 0, 0, 0};
    log->wakes.store(n + 1, std::memory_order_release);
  } else if (WakeRecord* record = wake_log_current(log)) {
    ++record->quick_polls;
  }
}

inline void wake_log_write(WakeLog* log, size_t bytes) {
  if (WakeRecord* record = wake_log_current(log)) record->bytes += static_cast<uint32_t>(bytes);
}

inline void wake_log_read(WakeLog* log, size_t bytes) {
  if (WakeRecord* record = wake_log_current(log)) {
    ++record->reads;
    record->read_bytes += static_cast<uint32_t>(bytes);
  }
}
