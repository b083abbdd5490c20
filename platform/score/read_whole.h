// SPDX-License-Identifier: MIT
// Reads a whole file into a caller's buffer, for the file backends of the score table and the
// replays: `read_some` is the system's read (into, room) -> bytes read, 0 at the end, below 0 on
// a fault (which it has already described).
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/model/printable.h"
#include "platform/score/score_file.h"

// "NAME: why" into error (size bytes), the name escaped (platform/model/printable.h): a file
// backend's reason about a file the player named.
inline void say_named(char* error, size_t size, const char* path, const char* why) {
  char name[1024];
  printable_text(path, name, sizeof name);
  std::snprintf(error, size, "%s: %s", name, why);
}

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
