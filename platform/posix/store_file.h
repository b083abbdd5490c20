// SPDX-License-Identifier: MIT
// The files of the POSIX store, for the score table and its lock (score_file.cpp), the replays
// beside it (replay_store.cpp) and a replay the player names (replay_file.cpp): opened only as
// regular files, never through a final symbolic link (O_NOFOLLOW) and never waiting in open
// (O_NONBLOCK: a FIFO would wait for a writer); read whole; replaced whole by rename(2) from a
// temporary name made anew. Calls are retried on EINTR.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "platform/score/score_file.h"

// open(2) with O_CLOEXEC, retried on EINTR.
int open_retrying(const char* path, int flags, mode_t mode);

// What stands in the way of opening a regular file.
enum class Refusal { kNone, kFolder, kOther };

// Opens path only if it is a regular file; -1 otherwise, with errno, and *refusal set when
// something else is in its place (errno EINVAL when the open reached it and fstat said what it
// is). A FIFO or a device is opened without waiting only to be seen for what it is and closed at
// once.
int open_regular(const char* path, int flags, mode_t mode, Refusal* refusal);

// Reads the open file whole (platform/score/read_whole.h): kRead, kTooLong when it does not fit,
// kFailed with errno set when a read fails.
ScoreFileRead read_fd_whole(int fd, char* buffer, size_t capacity, size_t* length);

// Writes all `length` bytes of `data` to fd, then fsyncs it. False with errno set (ENOSPC for a
// write that took nothing) on the first fault; fd stays open either way.
bool write_synced(int fd, const char* data, size_t length);

// Flushes a folder, so that a rename or a removal in it reaches the disk.
void sync_folder(const char* folder);

// Where replace_whole stopped.
enum class ReplaceStep {
  kDone,
  kStaleNotAFile,  // something not a regular file at the temporary name, left as it is
  kStaleKept,      // a stale temporary file that could not be removed
  kCreate,         // the temporary file could not be made
  kWrite,          // writing or closing it failed
  kRename,         // it could not take the place of the file
};

// Writes data into `temp`, made anew (a stale regular file there removed first), flushes it,
// renames it over `path` (a link there is replaced, never written through) and flushes `folder`.
// The caller holds what keeps others from that name meanwhile (the table's lock). On a failure
// errno says why, *stale_folder whether a folder is at `temp`, and a file the game made is
// removed again.
ReplaceStep replace_whole(const char* temp, const char* path, const char* folder, const char* data,
                          size_t length, bool* stale_folder);
