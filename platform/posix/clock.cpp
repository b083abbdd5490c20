// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include "platform/posix/monotonic_clock.h"

namespace {

// The monotonic reading taken at static initialization, which wall_clock counts from.
const int64_t program_start_ms = monotonic_ms();

}  // namespace

// Milliseconds since that reading, truncated to 32 bits.
int32_t wall_clock() { return static_cast<int32_t>(monotonic_ms() - program_start_ms); }
