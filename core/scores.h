// SPDX-License-Identifier: MIT
// The score table as the game uses it: read at start-up, merged and replaced whole under a lock
// each time a game ends (core/score_session.cpp), listed by --scores (core/score_listing.cpp),
// in fixed buffers: nothing is allocated after start-up. Its text is core/score_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/replay.h"
#include "core/score_table.h"
#include "state/game_record.h"

// Checks the table named with --scores-file, before anything is made or moved: false when the
// name is a folder's (it ends in "/", "." or ".."), or names a folder, a link, a special file or
// a file that does not begin with the table's header line. Then `what` (what_size bytes) says so,
// in the form of a usage error to be followed by the name: "--scores-file names a folder, not a
// score table:". A name with nothing there yet is a table to come.
bool scores_file_named_ok(const char* path, char* what, size_t what_size);

// Turns the table on (the game records every finished game) and reads it, at start-up.
// override_path: --scores-file, or nullptr for the system's place. A file that was read whole
// and is not a table is moved aside and a new one started; one that cannot be read now, or is
// a table of a version this game does not know, is left as it is. The lock is waited for at most
// kScoreLockWaitMs (platform/score/score_file.h).
void scores_start(const char* override_path);
// Turns it off again, as with --no-scores: nothing is read or written, the prompt shows no best.
void scores_stop();

// How long the session waits for another game's lock at each reading and recording:
// kScoreLockWaitMs unless a test sets it shorter.
void scores_set_lock_wait_ms(int ms);

// Records a finished game ended now, or at `when` (ISO 8601 with offset). With the table off,
// returns {false, 0, false} and touches nothing, the clock included. Waits at most
// kScoreLockWaitMs for another game's lock; a table that cannot be read now is not replaced,
// and the game is not recorded (the notices say why).
// With `replay` (the game's, core/replay_record.h), the replay is kept beside the table while the
// game is among the ten best (core/score_replays.h).
GameRecord scores_record(int32_t score, const Replay* replay = nullptr);
GameRecord scores_record_at(int32_t score, const char* when, const Replay* replay = nullptr);

// The table as last read or written.
const ScoreTable& scores_table();

// Writes what scores_start found, one line each, to `out`, then forgets it: a table moved aside,
// and why no game can be recorded when nothing but the player can change that (no place for
// the table, its folder missing, a link, a FIFO or a device in place of the table or its lock, a
// table of a version this game does not know). At start-up, before the game takes the
// terminal, so that the player learns of it before they play.
void scores_print_start_notices(FILE* out);

// Writes what went wrong with the table since the last call, one line each, to `out`: a table
// moved aside (naming both files) and the first reason a game could not be recorded (or there
// is no place for the table). Then forgets it. Names are escaped (platform/model/printable.h).
void scores_print_notices(FILE* out);

// The table as it stands, read for the player without the lock and changing nothing (--scores,
// --replay N), at the place score_file_locate found: kRead with the table in *table; kMissing for
// no table yet; else why not: `detail` is the table's version (kOtherVersion) or the first bad
// line (kMalformed), `error` the system's reason (kFault).
enum class TableLook { kRead, kMissing, kOtherVersion, kMalformed, kTooLong, kFault };
TableLook scores_look(ScoreTable* table, int* detail, char* error, size_t error_size);

// tovalin --scores: prints the table to out, best first, times in the local zone, or says there
// is none yet. Returns the exit status: 0, or 1 when the table is malformed or unreadable (it is
// left where it is) or when out cannot be written.
int scores_list(const char* override_path, FILE* out, FILE* err);
