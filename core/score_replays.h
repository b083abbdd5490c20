// SPDX-License-Identifier: MIT
// The replays of the ten best games, kept beside the score table (platform/score/replay_store.h),
// one file each, named after its entry: "<seconds>-<score>.replay", the moment the game was
// recorded (seconds since 1970 UTC) and its score. The table stays the one source of truth: a
// game's replay is written before the table that holds it, and the replays of games no longer in
// the table go after it is written, so that an entry never points to a replay that is not there
// (an entry whose replay could not be kept shows without one), and a replay left without an entry
// by a game killed in between goes at the next write.
#pragma once

#include <cstddef>

#include "core/replay.h"
#include "core/score_table.h"

// The file name of an entry's replay.
void score_replay_name(const ScoreEntry& entry, char* out, size_t size);

// Under the table's lock, before the table that holds `entry` is written: writes its replay.
// False with why (the game is recorded all the same, without it).
bool score_replay_write(const ScoreEntry& entry, const Replay& replay, char* error,
                        size_t error_size);

// Under the lock, after `table` is written: removes every replay of a game not in it.
void score_replays_sweep(const ScoreTable& table);

// Whether the entry's replay is kept.
bool score_replay_kept(const ScoreEntry& entry);
