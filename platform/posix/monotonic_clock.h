// SPDX-License-Identifier: MIT
// The POSIX backend's one time source: the wall clock counts from it, and the backend's own
// bounded waits (the restore text's, the score table's lock) measure against it.
#pragma once

#include <stdint.h>
#include <time.h>

// Milliseconds of CLOCK_MONOTONIC, from an arbitrary start; never goes back. Async-signal-safe.
inline int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
