// SPDX-License-Identifier: MIT
// The score table's time stamps as they are read back: ISO 8601 with an offset, to the moment.
// They are written by the platform (platform/score/score_time_format.h, score_time_now).
#pragma once

#include <cstddef>
#include <cstdint>

// "2026-12-16T18:19:40+01:00" (or "...Z") to seconds since 1970-01-01 UTC; false if malformed.
bool parse_score_time(const char* text, size_t length, int64_t* seconds);

// The digits at text[0..count) as a number; false unless all are digits. The caller keeps count
// small enough for an int (nine digits at most).
inline bool read_digits(const char* text, int count, int* value) {
  *value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}
