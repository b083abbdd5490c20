// SPDX-License-Identifier: MIT
// Reads a whole file into a caller's buffer, for the score table's file backends: `read_some`
// is the system's read (into, room) -> bytes read, 0 at the end, below 0 on a fault (which it
// has already described).
#pragma once

#include <cstddef>

#include "platform/score/score_file.h"

template <typename ReadSome>
ScoreFileRead read_whole(char* buffer, size_t capacity, size_t* length, ReadSome read_some) {
  *length = 0;
  for (;;) {
    // Once the buffer is full, one byte more into a spare tells a longer file from one that
    // fits exactly.
    char spare = 0;
    char* into = *length < capacity ? buffer + *length : &spare;
    size_t room = *length < capacity ? capacity - *length : 1;
    long n = read_some(into, room);
    if (n < 0) return ScoreFileRead::kFailed;
    if (n == 0) return ScoreFileRead::kRead;
    if (into == &spare) return ScoreFileRead::kTooLong;
    *length += static_cast<size_t>(n);
  }
}
