// SPDX-License-Identifier: MIT
// The replays beside the score table on POSIX systems, files of the store as the table's are
// (platform/posix/store_file.h): replaced by rename(2) from "<name>.tmp", opened only as regular
// files, removed only after lstat says it is a regular file.
#include "platform/score/replay_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/model/printable.h"
#include "platform/posix/store_file.h"

namespace {

// Bigger than the score table's 4096-byte path, so the folder's name (at most 4095 + 8 bytes)
// still fits, with room for a replay's name after it.
constexpr size_t kPathSize = 4200;

// The folder of the replays, from the table's path; false when it does not fit.
bool folder_of_replays(char* out, size_t size) {
  // An empty path means the table has no place yet, so there is no folder either.
  const char* table = score_file_path();
  if (table[0] == '\0') return false;
  const char* slash = std::strrchr(table, '/');
  const char* base = slash == nullptr ? table : slash + 1;
  int n = 0;
  // A table named "scores" gets a sibling: "/s/tovalin/scores" becomes "/s/tovalin/replays", since
  // base - table is the length of "/s/tovalin/". Any other name gets a suffix: "/tmp/t" becomes
  // "/tmp/t.replays".
  if (std::strcmp(base, "scores") == 0) {
    n = std::snprintf(out, size, "%.*sreplays", static_cast<int>(base - table), table);
  } else {
    n = std::snprintf(out, size, "%s.replays", table);
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

// "<folder>/<name><suffix>", for example ".../replays/x.replay.tmp"; false when the folder or the
// whole path does not fit.
bool path_of(const char* name, const char* suffix, char* out, size_t size) {
  char folder[kPathSize];
  if (!folder_of_replays(folder, sizeof folder)) return false;
  int n = std::snprintf(out, size, "%s/%s%s", folder, name, suffix);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Reports errno as it stands, so a caller that fails without a system error sets errno first. The
// path is passed through printable_text.
void say(char* error, size_t size, const char* what, const char* path) {
  char name[kPathSize];
  printable_text(path, name, sizeof name);
  std::snprintf(error, size, "%s %s: %s", what, name, std::strerror(errno));
}

// lstat does not follow a symbolic link, so a link to a file does not count.
bool is_regular(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool replay_store_write(const char* name, const char* data, size_t length, char* error,
                        size_t error_size) {
  char folder[kPathSize];
  char path[kPathSize];
  char temp[kPathSize];
  if (!folder_of_replays(folder, sizeof folder) || !path_of(name, "", path, sizeof path) ||
      !path_of(name, ".tmp", temp, sizeof temp)) {
    std::snprintf(error, error_size, "the replays' folder name is too long");
    return false;
  }
  struct stat st {};
  // An existing folder is accepted here and checked next: lstat refuses a file, or a symbolic link
  // to a folder, in its place.
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
    say(error, error_size, "cannot make the folder", folder);
    return false;
  }
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    say(error, error_size, "cannot keep replays in", folder);
    return false;
  }
  // Under the table's lock no other game makes the temporary name between the look and the
  // removal.
  bool stale_folder = false;
  // Each failed step gets its own message. Both stale cases report EEXIST, because they set no
  // errno of their own.
  switch (replace_whole(temp, path, folder, data, length, &stale_folder)) {
    case ReplaceStep::kDone: return true;
    case ReplaceStep::kStaleNotAFile:
    case ReplaceStep::kStaleKept:
      errno = EEXIST;
      say(error, error_size, "cannot replace", temp);
      break;
    case ReplaceStep::kCreate: say(error, error_size, "cannot create", temp); break;
    case ReplaceStep::kWrite:
    case ReplaceStep::kRename: say(error, error_size, "cannot write", path); break;
  }
  return false;
}

ScoreFileRead replay_store_read(const char* name, char* buffer, size_t capacity, size_t* length,
                                char* error, size_t error_size) {
  *length = 0;
  char path[kPathSize];
  // A name too long for a path cannot name a stored replay, so it is taken as missing.
  if (!path_of(name, "", path, sizeof path)) return ScoreFileRead::kMissing;
  Refusal refusal = Refusal::kNone;
  int fd = open_regular(path, O_RDONLY, 0, &refusal);
  if (fd < 0) {
    if (errno == ENOENT) return ScoreFileRead::kMissing;
    // An EINVAL from a refusal gets its own message before the general one below.
    if (refusal != Refusal::kNone && errno == EINVAL) {
      say(error, error_size, "not a regular file:", path);
      return ScoreFileRead::kNotAFile;
    }
    say(error, error_size, "cannot open", path);
    return refusal != Refusal::kNone ? ScoreFileRead::kNotAFile : ScoreFileRead::kFailed;
  }
  ScoreFileRead read = read_fd_whole(fd, buffer, capacity, length);
  if (read == ScoreFileRead::kFailed) say(error, error_size, "cannot read", path);
  close(fd);
  return read;
}

bool replay_store_has(const char* name) {
  char path[kPathSize];
  return path_of(name, "", path, sizeof path) && is_regular(path);
}

// Each ".replay" file that keep refuses is removed, and each ".replay.tmp" without asking, since
// it is not a ".replay". A name that is only the suffix is skipped: ends_with needs length > n.
void replay_store_sweep(bool (*keep)(const char* name, void* context), void* context) {
  char folder[kPathSize];
  if (!folder_of_replays(folder, sizeof folder)) return;
  int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  bool removed = false;
  // One thread, one stream: readdir is safe here, and readdir_r is deprecated.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    size_t length = std::strlen(name);
    auto ends_with = [name, length](const char* end) {
      size_t n = std::strlen(end);
      return length > n && std::strcmp(name + length - n, end) == 0;
    };
    if (!ends_with(".replay") && !ends_with(".replay.tmp")) continue;
    if (ends_with(".replay") && keep(name, context)) continue;
    struct stat st {};
    // fstatat without following links, so only regular files are unlinked.
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(fd, name, 0) == 0) removed = true;
  }
  closedir(dir);
  // The folder is synced only when something was removed.
  if (removed) sync_folder(folder);
}

void replay_store_path(const char* name, char* out, size_t size) {
  char path[kPathSize];
  // An empty path when it does not fit, so out is always written.
  if (!path_of(name, "", path, sizeof path)) path[0] = '\0';
  printable_text(path, out, size);
}
