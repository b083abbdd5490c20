// SPDX-License-Identifier: MIT
// The score table's times, written the same way on every system from the local fields and the
// zone's offset that the system's score_local_time gives.
#include "platform/score/score_time_format.h"

#include <cstdio>
#include <ctime>

#include "platform/score/score_local_time.h"

void score_time_now(char* text, size_t size) {
  struct tm local {};
  long offset = 0;
  score_local_time(static_cast<int64_t>(std::time(nullptr)), &local, &offset);
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text, size, "%s%c%02ld:%02ld", date, sign, offset / 60, offset % 60);
}

void score_time_local(int64_t seconds, char* text, size_t size) {
  struct tm local {};
  long offset = 0;
  score_local_time(seconds, &local, &offset);
  std::strftime(text, size, "%Y-%m-%d %H:%M:%S", &local);
}
