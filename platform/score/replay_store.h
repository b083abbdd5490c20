// SPDX-License-Identifier: MIT
// The replays of the games in the score table, kept beside it (platform/score/score_file.h), one
// file each: in the folder "replays" beside a table named "scores" (the system's place:
// ~/.local/state/tovalin/replays, %LOCALAPPDATA%\Tovalin\replays), else in "<table>.replays".
// The names are the game's own (core/score_replays.h): letters, digits, "-", ending in ".replay".
// A write is made under the table's lock, before the table is replaced; the sweep after it. Each
// system gives these (platform/posix, platform/windows; the web page keeps them in localStorage,
// beside its table). Only regular files are opened, written or removed, never through a link; the
// folder is made owner-only.
#pragma once

#include <cstddef>

#include "platform/score/score_file.h"

// Writes the replay `name` whole or not at all: a new file under the name and ".tmp", flushed,
// renamed over the name, the folder flushed. Makes the folder first. False with why.
bool replay_store_write(const char* name, const char* data, size_t length, char* error,
                        size_t error_size);

// Reads the replay `name` into buffer (capacity bytes), its size into length.
ScoreFileRead replay_store_read(const char* name, char* buffer, size_t capacity, size_t* length,
                                char* error, size_t error_size);

// Whether the replay `name` is there, a regular file.
bool replay_store_has(const char* name);

// Removes each regular file of the folder whose name ends in ".replay" or ".replay.tmp" and that
// keep(name, context) does not keep: replays of games no longer in the table, and what a game
// killed while writing left. Nothing else of the folder is touched.
void replay_store_sweep(bool (*keep)(const char* name, void* context), void* context);

// The replay's name as a player would type it: its path, escaped (platform/model/printable.h).
void replay_store_path(const char* name, char* out, size_t size);
