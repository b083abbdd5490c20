// SPDX-License-Identifier: MIT
// The one part of the score table's times each system gives: the local zone. POSIX systems and
// the web page take it from localtime_r (platform/posix/score_local_time.cpp), Windows from
// localtime_s (platform/windows/score_local_time.cpp).
#pragma once

#include <cstdint>
#include <ctime>

// The local zone at a moment (seconds since 1970-01-01 UTC): its date and time fields, and its
// offset east of UTC in minutes.
void score_local_time(int64_t seconds, struct tm* local, long* offset_minutes);
