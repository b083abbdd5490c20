// SPDX-License-Identifier: MIT
// Writing a new file of the POSIX store whole and flushing it to the disk, for the score table
// (score_file.cpp) and the replays beside it (replay_store.cpp).
#pragma once

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

// Writes all `length` bytes of `data` to fd, retrying on EINTR, then fsyncs it. False with errno
// set (ENOSPC for a write that took nothing) on the first fault; fd stays open either way.
inline bool write_synced(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  int synced = -1;
  do {
    synced = fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced == 0;
}
