// SPDX-License-Identifier: MIT
// The score table on POSIX systems: $XDG_STATE_HOME/tovalin/scores (by default
// ~/.local/state/tovalin/scores), replaced by rename(2) from scores.tmp, locked with flock(2)
// on scores.lock. Every call is retried on EINTR: a signal only sets a flag, and the game acts
// on it once the table is whole again.

#include "platform/score_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/read_whole.h"

namespace {

char table_path[4096] = "";
char temp_path[4096 + 8] = "";
char lock_path[4096 + 8] = "";
char folder_path[4096] = "";
int lock_fd = -1;

void say(char* error, size_t size, const char* what, const char* path) {
  std::snprintf(error, size, "%s %s: %s", what, path, std::strerror(errno));
}

// Makes the folder and those above it that are missing, each owner-only.
bool make_folders(char* path, char* error, size_t size) {
  for (char* p = path + 1;; ++p) {
    if (*p != '/' && *p != '\0') continue;
    char kept = *p;
    *p = '\0';
    bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
    if (!made) say(error, size, "cannot make the folder", path);
    *p = kept;
    if (!made) return false;
    if (kept == '\0') return true;
  }
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool exists(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 || errno != ENOENT;
}

}  // namespace

bool score_file_locate(const char* override_path, bool make_folder, char* error,
                       size_t error_size) {
  table_path[0] = '\0';
  char folder[sizeof table_path];
  if (override_path != nullptr) {
    if (std::snprintf(table_path, sizeof table_path, "%s", override_path) >=
        static_cast<int>(sizeof table_path)) {
      std::snprintf(error, error_size, "the score file's name is too long");
      table_path[0] = '\0';
      return false;
    }
    std::snprintf(folder, sizeof folder, "%s", override_path);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) {
      std::snprintf(folder, sizeof folder, ".");
    } else if (slash == folder) {
      slash[1] = '\0';
    } else {
      *slash = '\0';
    }
  } else {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    int n = 0;
    if (state != nullptr && state[0] == '/') {
      n = std::snprintf(folder, sizeof folder, "%s/tovalin", state);
    } else if (home != nullptr && home[0] == '/') {
      n = std::snprintf(folder, sizeof folder, "%s/.local/state/tovalin", home);
    } else {
      std::snprintf(error, error_size,
                    "no place for the score table: neither XDG_STATE_HOME nor HOME is set");
      return false;
    }
    if (n >= static_cast<int>(sizeof folder) - 8) {
      std::snprintf(error, error_size, "the score table's folder name is too long");
      return false;
    }
    if (make_folder && !make_folders(folder, error, error_size)) return false;
    std::memcpy(table_path, folder, static_cast<size_t>(n));
    std::memcpy(table_path + n, "/scores", 8);
  }
  std::snprintf(folder_path, sizeof folder_path, "%s", folder);
  std::snprintf(temp_path, sizeof temp_path, "%s.tmp", table_path);
  std::snprintf(lock_path, sizeof lock_path, "%s.lock", table_path);
  return true;
}

const char* score_file_name() { return table_path; }

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  int fd = open_retrying(table_path, O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return ScoreFileRead::kMissing;
    say(error, error_size, "cannot open", table_path);
    return ScoreFileRead::kFailed;
  }
  ScoreFileRead result = read_whole(buffer, capacity, length, [&](char* into, size_t room) {
    ssize_t n = -1;
    do {
      n = read(fd, into, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) say(error, error_size, "cannot read", table_path);
    return static_cast<long>(n);
  });
  close(fd);
  return result;
}

bool score_file_lock(char* error, size_t error_size) {
  if (lock_fd >= 0) return true;
  int fd = open_retrying(lock_path, O_RDWR | O_CREAT, 0666);
  // A lock file someone else made, in a folder we may not write: flock needs no write access.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    int denied = errno;
    fd = open_retrying(lock_path, O_RDONLY, 0);
    if (fd < 0 && errno == ENOENT) errno = denied;
  }
  if (fd < 0) {
    say(error, error_size, "cannot open the lock file", lock_path);
    return false;
  }
  int locked = -1;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    say(error, error_size, "cannot lock", lock_path);
    close(fd);
    return false;
  }
  lock_fd = fd;
  return true;
}

void score_file_unlock() {
  if (lock_fd < 0) return;
  close(lock_fd);  // lets go of the lock
  lock_fd = -1;
}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  int fd = open_retrying(temp_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    say(error, error_size, "cannot create", temp_path);
    return false;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      say(error, error_size, "cannot write", temp_path);
      close(fd);
      unlink(temp_path);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  int synced = -1;
  do {
    synced = fsync(fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0 || close(fd) != 0) {
    say(error, error_size, "cannot write", temp_path);
    if (synced != 0) close(fd);
    unlink(temp_path);
    return false;
  }
  if (rename(temp_path, table_path) != 0) {
    say(error, error_size, "cannot replace", table_path);
    unlink(temp_path);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int folder = open_retrying(folder_path, O_RDONLY | O_DIRECTORY, 0);
  if (folder >= 0) {
    while (fsync(folder) != 0 && errno == EINTR) {
    }
    close(folder);
  }
  return true;
}

bool score_file_move_aside(const char* stamp, char* aside, size_t aside_size, char* error,
                           size_t error_size) {
  for (int attempt = 1; attempt < 100; ++attempt) {
    int n = attempt == 1
                ? std::snprintf(aside, aside_size, "%s.bad-%s", table_path, stamp)
                : std::snprintf(aside, aside_size, "%s.bad-%s-%d", table_path, stamp, attempt);
    if (n < 0 || static_cast<size_t>(n) >= aside_size) break;
    // Under the lock, no other game makes these names between the look and the rename.
    if (exists(aside)) continue;
    if (rename(table_path, aside) == 0) return true;
    say(error, error_size, "cannot move aside the broken score table", table_path);
    return false;
  }
  std::snprintf(error, error_size, "no free name to move aside the broken score table %s",
                table_path);
  return false;
}

void score_local_time(int64_t seconds, struct tm* local, long* offset_minutes) {
  time_t moment = static_cast<time_t>(seconds);
  localtime_r(&moment, local);
  *offset_minutes = local->tm_gmtoff / 60;
}
