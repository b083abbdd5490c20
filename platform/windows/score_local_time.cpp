// SPDX-License-Identifier: MIT
// The local zone of the score times on Windows, from localtime_s and _mkgmtime.

#include "platform/score/score_local_time.h"

#include <ctime>

void score_local_time(int64_t seconds, struct tm* local, long* offset_minutes) {
  time_t moment = static_cast<time_t>(seconds);
  localtime_s(local, &moment);
  // The zone's offset: the local fields read as if they were UTC, less the moment. _mkgmtime
  // normalises the fields it is given, so it works on a copy.
  struct tm fields = *local;
  *offset_minutes = static_cast<long>((_mkgmtime(&fields) - moment) / 60);
}
