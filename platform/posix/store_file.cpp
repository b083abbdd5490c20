// SPDX-License-Identifier: MIT
#include "platform/posix/store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/score/read_whole.h"

// O_CLOEXEC on every descriptor keeps it from programs the game starts; only EINTR is retried, and
// any other failure returns -1 with open's errno.
int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_regular(const char* path, int flags, mode_t mode, Refusal* refusal) {
  *refusal = Refusal::kNone;
  // O_NONBLOCK lets a FIFO with no writer open at once instead of waiting, so the fstat below can
  // see what it is and refuse it.
  int fd = open_retrying(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) {
    // ELOOP: a link; EISDIR: a folder opened to write; ENXIO: a FIFO without a reader, a socket.
    if (errno == ELOOP || errno == ENXIO) *refusal = Refusal::kOther;
    if (errno == EISDIR) *refusal = Refusal::kFolder;
    return -1;
  }
  struct stat st {};
  // close may change errno, so fstat's reason is kept and put back for the caller.
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *refusal = S_ISDIR(st.st_mode) ? Refusal::kFolder : Refusal::kOther;
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// A read below zero reaches read_whole as kFailed with read's errno still set; only EINTR is
// retried.
ScoreFileRead read_fd_whole(int fd, char* buffer, size_t capacity, size_t* length) {
  return read_whole(buffer, capacity, length, [&](char* into, size_t room) {
    ssize_t n = -1;
    do {
      n = read(fd, into, room);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  });
}

bool write_synced(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is reported as ENOSPC rather than retried, which could loop
    // forever; a short write, say 6 of 10 bytes, just moves done to 6 and the loop writes the last
    // 4.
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

// A folder that cannot be opened or flushed is passed over without a word, and O_DIRECTORY refuses
// anything that is not a folder.
void sync_folder(const char* folder) {
  int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
  if (fd < 0) return;
  while (fsync(fd) != 0 && errno == EINTR) {
  }
  close(fd);
}

ReplaceStep replace_whole(const char* temp, const char* path, const char* folder, const char* data,
                          size_t length, bool* stale_folder) {
  *stale_folder = false;
  struct stat st {};
  // lstat does not follow a link at temp, so a link there counts as not regular and is left alone.
  if (lstat(temp, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *stale_folder = S_ISDIR(st.st_mode);
      errno = EEXIST;
      return ReplaceStep::kStaleNotAFile;
    }
    // ENOENT is not a failure here: the file is gone either way.
    if (unlink(temp) != 0 && errno != ENOENT) return ReplaceStep::kStaleKept;
  }
  // Made anew: O_EXCL never opens what is there, a link included.
  int fd = open_retrying(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return ReplaceStep::kCreate;
  const bool written = write_synced(fd, data, length);
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    const int error = written ? errno : write_errno;  // the reason is the write's, if it failed
    unlink(temp);
    errno = error;
    return ReplaceStep::kWrite;
  }
  if (rename(temp, path) != 0) {
    const int error = errno;
    unlink(temp);
    errno = error;
    return ReplaceStep::kRename;
  }
  // The rename itself reaches the disk with the folder.
  sync_folder(folder);
  return ReplaceStep::kDone;
}
