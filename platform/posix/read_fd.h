// SPDX-License-Identifier: MIT
// Reading a whole file of the POSIX store into a caller's buffer, for the score table
// (score_file.cpp), the replays beside it (replay_store.cpp) and a replay the player names
// (replay_file.cpp).
#pragma once

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

#include "platform/score/read_whole.h"

// Reads the open file whole (platform/score/read_whole.h), retrying on EINTR: kRead, kTooLong
// when it does not fit, kFailed with errno set when a read fails.
inline ScoreFileRead read_fd_whole(int fd, char* buffer, size_t capacity, size_t* length) {
  return read_whole(buffer, capacity, length, [&](char* into, size_t room) {
    ssize_t n = -1;
    do {
      n = read(fd, into, room);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  });
}
