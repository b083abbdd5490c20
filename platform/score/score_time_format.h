// SPDX-License-Identifier: MIT
// The score table's times as they are written, the same way on every system
// (score_time_format.cpp) from the local zone each system gives (score_local_time.h). They are
// read back by core/score_time_parse.h.
#pragma once

#include <cstddef>
#include <cstdint>

// The time now in the local zone as ISO 8601 with its offset: "2026-12-16T18:19:40+01:00".
void score_time_now(char* text, size_t size);

// A moment (seconds since 1970-01-01 UTC) as local date and time: "2026-12-16 18:19:40".
void score_time_local(int64_t seconds, char* text, size_t size);
