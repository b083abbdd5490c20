// SPDX-License-Identifier: MIT
#include "rules/random.h"

namespace {
uint32_t state = 1;  // an unseeded source behaves as seeded with 1
}  // namespace

void seed_random(uint32_t seed) { state = seed; }

uint32_t random_state() { return state; }

int next_random() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}
