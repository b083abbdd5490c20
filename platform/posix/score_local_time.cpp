// SPDX-License-Identifier: MIT
// The local zone of the score times where the C library has localtime_r and tm_gmtoff: POSIX
// systems, and the web page (Emscripten's C library, with the browser's zone).

#include "platform/score/score_local_time.h"

#include <ctime>

void score_local_time(int64_t seconds, struct tm* local, long* offset_minutes) {
  time_t moment = static_cast<time_t>(seconds);
  localtime_r(&moment, local);
  *offset_minutes = local->tm_gmtoff / 60;
}
