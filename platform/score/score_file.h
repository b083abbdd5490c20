// SPDX-License-Identifier: MIT
// Where the score table is kept and how it is replaced whole. Each operating system provides one
// implementation (platform/posix: a file under $XDG_STATE_HOME, platform/windows: a file under
// %LOCALAPPDATA%, platform/web: the browser's localStorage). Every call works in caller-owned
// buffers; nothing here allocates once the place is found. Each failing call writes a one-line
// reason into `error` (error_size bytes, always terminated).
#pragma once

#include <cstddef>
#include <cstdint>

// Whether a name the player gave can only be a folder's: it ends in a separator, "." or "..".
bool score_file_name_is_folder(const char* path);

// Finds the table's place: `override_path` when given (never a folder's name), else the system's
// place, whose folders are made (owner-only) when make_folder is set: only the game's own, below
// a home or state folder that is there, never that folder itself. Returns false when there is
// no place, with why. The lock and the temporary file are named beside the table.
bool score_file_locate(const char* override_path, bool make_folder, char* error, size_t error_size);

// The table's path in UTF-8 as the system spells it (not escaped), for the files kept beside it
// (platform/score/replay_store.h); "" before a place was found, and where the table is no file.
const char* score_file_path();

// Whether the table's folder is there and is a folder, and the names kept beside the table fit in
// it ("<table>.lock" the longest). False with why: then no game can be recorded there.
bool score_file_folder_usable(char* error, size_t error_size);

// Where the table is kept when no name is given, as the help says it: the system's place
// ("$XDG_STATE_HOME/tovalin/scores"), and where that is when the place is not set
// ("~/.local/state/tovalin/scores"), or nullptr where the place is always set.
struct ScoreFilePlace {
  const char* place;
  const char* fallback;
};
ScoreFilePlace score_file_default_place();

// The table's name as a player would type it, for messages, with control characters and bytes
// that are not UTF-8 escaped (platform/model/printable.h); "" before a place was found.
const char* score_file_name();

enum class ScoreFileKind {
  kMissing,  // nothing there yet, or nothing that can be seen (its folder is not one, or may
             // not be looked into): the calls that follow say why
  kFile,     // a regular file
  kFolder,
  kOther,  // a symbolic link, a FIFO, a device, a socket
};

// What is at the table's place, looked at without opening it or following a final link.
ScoreFileKind score_file_kind();

enum class ScoreFileRead {
  kRead,      // the whole table is in the buffer
  kMissing,   // there is no table yet
  kTooLong,   // the table does not fit in the buffer (a file's beginning is in it, length
              // set to capacity)
  kNotAFile,  // a folder, a link, a FIFO or a device is in its place: never opened to read
  kFailed,    // it is there but cannot be opened or read now (too many files open, a disk
              // fault, no permission)
};

// Reads the whole table into buffer (capacity bytes), its size into length. Only a regular file
// is read: opened without following a final link and without waiting for a writer.
ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size);

// How long the game waits, in all, for another game to let go of the lock.
constexpr int kScoreLockWaitMs = 2000;

enum class ScoreFileLock {
  kLocked,    // held by this game until score_file_unlock
  kBusy,      // another game held it for the whole wait, or a signal that ends the game came
  kNotAFile,  // a folder, a link, a FIFO or a device is at the lock's name: left as it is
  kFailed,    // the lock file cannot be opened or locked now (error says why)
};

// Takes the lock that every read-merge-write holds. While another game holds it, tries again for
// at most wait_ms (the game's: kScoreLockWaitMs), or until a signal that ends the game arrives (the
// game acts on it next), then fails with "the table is locked by another game". A signal after
// which the game goes on (a resize, a suspension and its continue) does not end the wait; its
// handler runs once the wait is over. The lock lives in a regular file of its own beside the table,
// which is never renamed.
ScoreFileLock score_file_lock(int wait_ms, char* error, size_t error_size);
void score_file_unlock();

// Replaces the table with `length` bytes of `data`, whole or not at all: a new file under one
// fixed temporary name beside the table, flushed to the disk, renamed over the table, and the
// folder flushed. A regular file left at the temporary name by a game that was killed is removed
// first; anything else there (a link, a FIFO) is refused and left as it is.
bool score_file_replace(const char* data, size_t length, char* error, size_t error_size);

// Says, where the system has a place for it beside the game, that the game just ended is not in
// the table, with the reason of the last call above that failed in a word (the web page: its
// storage is full, turned off, or the table is unreadable). Called once for each game not
// recorded. Elsewhere the notice at exit says it (scores_print_notices), and this does nothing.
void score_file_not_kept();

// The two steps of moving the table aside that each system gives; the name is chosen alike for
// every system from them (platform/score/score_aside.h).

// Whether the table's name followed by `suffix` (".bad-20261216T181940-2") is taken: something
// is there, of any kind, or the name is too long to be had.
bool score_file_aside_taken(const char* suffix);

enum class ScoreFileRename {
  kRenamed,  // the table has the new name, which is in aside
  kTaken,    // something came to be at the name (or it is too long): the table is where it was
  kFailed,   // the system refused the rename: the table is where it was, error says why
};

// Renames the table to its name followed by `suffix`, never over anything that is there.
ScoreFileRename score_file_rename_aside(const char* suffix, char* aside, size_t aside_size,
                                        char* error, size_t error_size);
