// SPDX-License-Identifier: MIT
// What the score table made of a finished game: the record the game-over prompt and the exit
// summary show (display/display.h), filled in by the score session (core/scores.h).
#pragma once

#include <cstdint>

struct GameRecord {
  bool recorded;  // the table holds the game; otherwise the prompt shows no best
  int32_t best;   // the best of all recorded games, this one included
  bool new_best;  // above 0 and strictly above every game recorded before it
};
