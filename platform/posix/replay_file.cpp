// SPDX-License-Identifier: MIT
// A replay file on POSIX systems: opened with O_NONBLOCK (a FIFO would wait for a writer) and
// checked with fstat before a byte is read; reads are retried on EINTR.
#include "platform/score/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/store_file.h"
#include "platform/score/read_whole.h"

bool replay_file_read(const char* path, char* buffer, size_t capacity, size_t* length, bool* cut,
                      char* error, size_t error_size) {
  *length = 0;
  *cut = false;
  int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    say_named(error, error_size, path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool folder = S_ISDIR(st.st_mode);
    close(fd);
    say_named(error, error_size, path, folder ? "a folder, not a replay" : "not a regular file");
    return false;
  }
  ScoreFileRead read = read_fd_whole(fd, buffer, capacity, length);
  if (read == ScoreFileRead::kFailed) say_named(error, error_size, path, std::strerror(errno));
  close(fd);
  if (read == ScoreFileRead::kFailed) return false;
  *cut = read == ScoreFileRead::kTooLong;
  return true;
}
