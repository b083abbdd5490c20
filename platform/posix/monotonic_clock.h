// SPDX-License-Identifier: MIT
// The POSIX backend's one time source: the game clock counts from it, and the backend's own
// bounded waits (the restore text's) measure against it.
#pragma once

#include <stdint.h>

// Milliseconds of CLOCK_MONOTONIC, from an arbitrary start; never goes back. Async-signal-safe.
int64_t monotonic_ms();
