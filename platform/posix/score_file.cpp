// SPDX-License-Identifier: MIT
// The score table on POSIX systems: $XDG_STATE_HOME/tovalin/scores (by default
// ~/.local/state/tovalin/scores), replaced by rename(2) from scores.tmp, locked with flock(2)
// on scores.lock, moved aside without replacing (renameat2 RENAME_NOREPLACE where the system has
// it). Each of the three is opened only as a regular file: never through a final
// symbolic link (O_NOFOLLOW), never waiting in open (O_NONBLOCK: a FIFO would wait for a
// writer), and checked with fstat before use. Calls are retried on EINTR, except the sleep of the
// lock wait, which a signal that ends the game ends: a signal only sets a flag, and the game acts
// on it once the table is whole again.

#include "platform/score/score_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/model/printable.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/store_file.h"

namespace {

// Between two tries of a lock another game holds: short, so that a game that waits finds the
// lock in the moment between two records of another (flock without LOCK_NB queues; this does
// not).
constexpr int kLockRetryMs = 1;

// The signals whose default action does not end a process: the game goes on after each.
constexpr int kSignalsTheGameGoesOnAfter[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGTTIN,
                                              SIGTTOU,  SIGCHLD, SIGURG};

constexpr size_t kPathSize = 4096;
// A name in a message: every byte may become a four-byte escape.
constexpr size_t kNameSize = kPathSize * 4 + 8;

char table_path[kPathSize] = "";
char temp_path[kPathSize + 8] = "";
char lock_path[kPathSize + 8] = "";
char folder_path[kPathSize] = "";
char table_name[kNameSize] = "";  // the paths above as messages show them
char temp_name[kNameSize + 8] = "";
char lock_name[kNameSize + 8] = "";
int lock_fd = -1;

void say(char* error, size_t size, const char* what, const char* name) {
  std::snprintf(error, size, "%s %s: %s", what, name, std::strerror(errno));
}

// Why something that is not a regular file is not used: what fstat or the open said of it.
void say_not_a_file(char* error, size_t size, const char* name, bool folder) {
  std::snprintf(error, size, "%s is %s, not a file; it is left as it is", name,
                folder ? "a folder" : "a link or a special file");
}

// Makes the folders of path below `base` that are missing, each owner-only. `base` itself, named
// by `variable`, is never made: it must be a folder that is there.
bool make_folders_below(const char* variable, const char* base, char* path, char* error,
                        size_t size) {
  struct stat st {};
  bool seen = stat(base, &st) == 0;
  if (!seen || !S_ISDIR(st.st_mode)) {
    char name[kNameSize];
    printable_text(base, name, sizeof name);
    const char* why = seen || errno == ENOTDIR ? "is not a folder"
                      : errno == ENOENT        ? "does not exist"
                                               : std::strerror(errno);
    std::snprintf(error, size, "no place for the score table: %s ('%s') %s", variable, name, why);
    return false;
  }
  for (char* p = path + std::strlen(base);; ++p) {
    if (*p != '/' && *p != '\0') continue;
    char kept = *p;
    *p = '\0';
    bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
    if (!made) {
      char name[kNameSize];
      printable_text(path, name, sizeof name);
      say(error, size, "cannot make the folder", name);
    }
    *p = kept;
    if (!made) return false;
    if (kept == '\0') return true;
  }
}

// Whether path names base or something in it ("/home/ann/.local/state" lies in "/home/ann/").
bool lies_in(const char* path, const char* base) {
  size_t length = std::strlen(base);
  while (length > 1 && base[length - 1] == '/') --length;
  return std::strncmp(path, base, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

bool exists(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 || errno != ENOENT;
}

// The table's name followed by suffix, in out (size bytes); false when it does not fit.
bool aside_path(const char* suffix, char* out, size_t size) {
  int n = std::snprintf(out, size, "%s%s", table_path, suffix);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The name of the variable that gives the table's folder, and why it is of no use: for the
// reason there is no place.
void unusable(const char* variable, const char* value, char* out, size_t size) {
  if (value == nullptr || value[0] == '\0') {
    std::snprintf(out, size, "%s is %s", variable, value == nullptr ? "not set" : "empty");
    return;
  }
  char name[kNameSize];
  printable_text(value, name, sizeof name);
  std::snprintf(out, size, "%s is relative ('%s') and ignored", variable, name);
}

}  // namespace

bool score_file_name_is_folder(const char* path) {
  size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] == '/') return true;
  const char* slash = std::strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  return std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
}

bool score_file_locate(const char* override_path, bool make_folder, char* error,
                       size_t error_size) {
  table_path[0] = table_name[0] = '\0';
  char folder[sizeof table_path];
  if (override_path != nullptr) {
    if (score_file_name_is_folder(override_path)) {
      std::snprintf(error, error_size, "the score file's name is a folder's");
      return false;
    }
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
    // Relative values are ignored, as the XDG base directory convention asks.
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    int n = 0;
    // The folder below which the game makes its own: the home folder where the table lies in it,
    // else XDG_STATE_HOME.
    const char* base = home;
    const char* base_variable = "HOME";
    if (state != nullptr && state[0] == '/') {
      n = std::snprintf(folder, sizeof folder, "%s/tovalin", state);
      if (home == nullptr || home[0] != '/' || !lies_in(state, home)) {
        base = state;
        base_variable = "XDG_STATE_HOME";
      }
    } else if (home != nullptr && home[0] == '/') {
      n = std::snprintf(folder, sizeof folder, "%s/.local/state/tovalin", home);
    } else {
      char state_why[kNameSize + 64];
      char home_why[kNameSize + 64];
      unusable("XDG_STATE_HOME", state, state_why, sizeof state_why);
      unusable("HOME", home, home_why, sizeof home_why);
      std::snprintf(error, error_size, "no place for the score table: %s, and %s", state_why,
                    home_why);
      return false;
    }
    if (n >= static_cast<int>(sizeof folder) - 8) {
      std::snprintf(error, error_size, "the score table's folder name is too long");
      return false;
    }
    if (make_folder && !make_folders_below(base_variable, base, folder, error, error_size)) {
      return false;
    }
    std::memcpy(table_path, folder, static_cast<size_t>(n));
    std::memcpy(table_path + n, "/scores", 8);
  }
  std::snprintf(folder_path, sizeof folder_path, "%s", folder);
  std::snprintf(temp_path, sizeof temp_path, "%s.tmp", table_path);
  std::snprintf(lock_path, sizeof lock_path, "%s.lock", table_path);
  printable_text(table_path, table_name, sizeof table_name);
  std::snprintf(temp_name, sizeof temp_name, "%s.tmp", table_name);
  std::snprintf(lock_name, sizeof lock_name, "%s.lock", table_name);
  return true;
}

ScoreFilePlace score_file_default_place() {
  return {"$XDG_STATE_HOME/tovalin/scores", "~/.local/state/tovalin/scores"};
}

const char* score_file_name() { return table_name; }

const char* score_file_path() { return table_path; }

bool score_file_folder_usable(char* error, size_t error_size) {
  char name[kNameSize];
  printable_text(folder_path, name, sizeof name);
  struct stat st {};
  if (stat(folder_path, &st) != 0) {
    if (errno == ENOENT) {
      std::snprintf(error, error_size, "the folder %s does not exist", name);
    } else {
      say(error, error_size, "cannot look into the folder", name);
    }
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::snprintf(error, error_size, "%s is not a folder", name);
    return false;
  }
  // The longest name kept beside the table is the lock's.
  long longest = pathconf(folder_path, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const char* slash = std::strrchr(table_path, '/');
  size_t length = std::strlen(slash == nullptr ? table_path : slash + 1) + sizeof ".lock" - 1;
  if (length > static_cast<size_t>(longest)) {
    std::snprintf(error, error_size,
                  "the score file's name is too long: with \".lock\" it takes %zu bytes, and "
                  "the folder takes names of at most %ld",
                  length, longest);
    return false;
  }
  return true;
}

ScoreFileKind score_file_kind() {
  struct stat st {};
  if (lstat(table_path, &st) != 0) return ScoreFileKind::kMissing;
  if (S_ISREG(st.st_mode)) return ScoreFileKind::kFile;
  return S_ISDIR(st.st_mode) ? ScoreFileKind::kFolder : ScoreFileKind::kOther;
}

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  Refusal refusal = Refusal::kNone;
  int fd = open_regular(table_path, O_RDONLY, 0, &refusal);
  if (fd < 0) {
    if (errno == ENOENT) return ScoreFileRead::kMissing;
    if (refusal != Refusal::kNone) {
      say_not_a_file(error, error_size, table_name, refusal == Refusal::kFolder);
      return ScoreFileRead::kNotAFile;
    }
    say(error, error_size, "cannot open", table_name);
    return ScoreFileRead::kFailed;
  }
  ScoreFileRead result = read_fd_whole(fd, buffer, capacity, length);
  if (result == ScoreFileRead::kFailed) say(error, error_size, "cannot read", table_name);
  close(fd);
  return result;
}

// The notice at exit says why a game was not recorded.
void score_file_not_kept() {}

ScoreFileLock score_file_lock(int wait_ms, char* error, size_t error_size) {
  if (lock_fd >= 0) return ScoreFileLock::kLocked;
  Refusal refusal = Refusal::kNone;
  int fd = open_regular(lock_path, O_RDWR | O_CREAT, 0666, &refusal);
  // A lock file someone else made, in a folder we may not write: flock needs no write access.
  if (fd < 0 && refusal == Refusal::kNone && (errno == EACCES || errno == EROFS)) {
    int denied = errno;
    fd = open_regular(lock_path, O_RDONLY, 0, &refusal);
    if (fd < 0 && errno == ENOENT) errno = denied;
  }
  if (fd < 0) {
    if (refusal != Refusal::kNone) {
      say_not_a_file(error, error_size, lock_name, refusal == Refusal::kFolder);
      return ScoreFileLock::kNotAFile;
    }
    say(error, error_size, "cannot open the lock file", lock_name);
    return ScoreFileLock::kFailed;
  }
  // Signals are held back between the sleeps and let in only during them (pselect), so that one
  // that would end the game cuts the wait short at any moment of it: the game acts on it at once.
  // One after which the game goes on (a resize, a suspension, a continue) is held until the wait
  // is over, and acted on then: the wait for the other game goes on to its end.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  sigset_t during = before;
  for (int sig : kSignalsTheGameGoesOnAfter) sigaddset(&during, sig);
  const int64_t deadline = monotonic_ms() + wait_ms;
  ScoreFileLock result = ScoreFileLock::kLocked;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      say(error, error_size, "cannot lock", lock_name);
      result = ScoreFileLock::kFailed;
      break;
    }
    int64_t left = deadline - monotonic_ms();
    timespec step{0, static_cast<long>(left < kLockRetryMs ? left : kLockRetryMs) * 1000000};
    if (left <= 0 || pselect(0, nullptr, nullptr, nullptr, &step, &during) != 0) {
      std::snprintf(error, error_size, "the table is locked by another game");
      result = ScoreFileLock::kBusy;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (result != ScoreFileLock::kLocked) {
    close(fd);
    return result;
  }
  lock_fd = fd;
  return result;
}

void score_file_unlock() {
  if (lock_fd < 0) return;
  close(lock_fd);  // lets go of the lock
  lock_fd = -1;
}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  // Under the lock no other game makes the temporary name between the look and the removal.
  bool stale_folder = false;
  switch (replace_whole(temp_path, table_path, folder_path, data, length, &stale_folder)) {
    case ReplaceStep::kDone: return true;
    case ReplaceStep::kStaleNotAFile:
      say_not_a_file(error, error_size, temp_name, stale_folder);
      return false;
    case ReplaceStep::kStaleKept:
      say(error, error_size, "cannot remove the stale", temp_name);
      break;
    case ReplaceStep::kCreate: say(error, error_size, "cannot create", temp_name); break;
    case ReplaceStep::kWrite: say(error, error_size, "cannot write", temp_name); break;
    case ReplaceStep::kRename: say(error, error_size, "cannot replace", table_name); break;
  }
  return false;
}

bool score_file_aside_taken(const char* suffix) {
  char path[kPathSize + 64];
  return !aside_path(suffix, path, sizeof path) || exists(path);
}

ScoreFileRename score_file_rename_aside(const char* suffix, char* aside, size_t aside_size,
                                        char* error, size_t error_size) {
  if (!aside_path(suffix, aside, aside_size)) return ScoreFileRename::kTaken;
#ifdef RENAME_NOREPLACE
  // Where the system has it, the rename itself refuses a taken name; a file system without it
  // says EINVAL (an older kernel ENOSYS), and the look made before stands alone, as elsewhere.
  if (renameat2(AT_FDCWD, table_path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) {
    return ScoreFileRename::kRenamed;
  }
  if (errno == EEXIST) return ScoreFileRename::kTaken;
  if (errno == EINVAL || errno == ENOSYS) {
    if (rename(table_path, aside) == 0) return ScoreFileRename::kRenamed;
  }
#else
  if (rename(table_path, aside) == 0) return ScoreFileRename::kRenamed;
#endif
  say(error, error_size, "cannot move aside the broken score table", table_name);
  return ScoreFileRename::kFailed;
}
