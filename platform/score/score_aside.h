// SPDX-License-Identifier: MIT
// Moving a broken score table aside, written once for every system (score_aside.cpp) from the
// two steps each system gives (platform/score/score_file.h).
#pragma once

#include <cstddef>

// Moves the table aside to "<table>.bad-<stamp>" (with "-2", "-3", ... up to "-99" when that
// name is taken), never over another file; the name it got goes into aside (aside_size bytes),
// as the system spells it (not escaped).
bool score_file_move_aside(const char* stamp, char* aside, size_t aside_size, char* error,
                           size_t error_size);
