// SPDX-License-Identifier: MIT
// The game's random source: the classic 15-bit linear congruential generator, so that the same
// seed gives the same draws on every platform.
#pragma once

#include <cstdint>

void seed_random(uint32_t seed);
// The source's whole state: seeding with it goes on with the same draws.
uint32_t random_state();
// The next draw, 0..32767.
int next_random();
