// SPDX-License-Identifier: MIT
// The game clock.
#pragma once

#include <cstdint>

// Milliseconds of wall time since the program started, from a monotonic source.
int32_t game_clock();
