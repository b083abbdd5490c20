// SPDX-License-Identifier: MIT
// The replays of the page's ten best games, in localStorage beside its table, one value each
// under "tovalin.replays." and the replay's name. A setItem replaces a value whole, so a replay
// is there whole or not at all without a temporary copy; a browser without room for one leaves
// its entry without a replay, and says why.
#include "platform/score/replay_store.h"

#include <cstdio>
#include <cstring>

#include "platform/web/web_storage.h"

namespace {

constexpr char kPrefix[] = "tovalin.replays.";

// The replay's key; false when the name does not fit.
bool replay_key(const char* name, char* key, size_t size) {
  int n = std::snprintf(key, size, "%s%s", kPrefix, name);
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool ends_with(const char* text, size_t length, const char* end) {
  size_t end_length = std::strlen(end);
  return length >= end_length && std::memcmp(text + length - end_length, end, end_length) == 0;
}

// The names the sweep looks at: far more than the table's ten and what other builds left.
char listed[8192];

}  // namespace

bool replay_store_write(const char* name, const char* data, size_t length, char* error,
                        size_t error_size) {
  char key[128];
  if (!replay_key(name, key, sizeof key)) {
    std::snprintf(error, error_size, "the replay's name is too long");
    return false;
  }
  int result = web_storage_set(key, data, static_cast<int>(length));
  if (result == 1) return true;
  std::snprintf(error, error_size, "the browser's storage refused the replay (%s)",
                result == kStorageFull ? "it is full" : "it is turned off");
  return false;
}

ScoreFileRead replay_store_read(const char* name, char* buffer, size_t capacity, size_t* length,
                                char* error, size_t error_size) {
  *length = 0;
  char key[128];
  if (!replay_key(name, key, sizeof key)) return ScoreFileRead::kMissing;
  // The storage writes a terminator: one byte of room more than the text.
  int n = web_storage_get(key, buffer, static_cast<int>(capacity));
  if (n == kStorageNoValue) return ScoreFileRead::kMissing;
  if (n == kStorageOff) {
    std::snprintf(error, error_size, "the browser's storage cannot be reached");
    return ScoreFileRead::kFailed;
  }
  if (static_cast<size_t>(n) >= capacity) {
    // Longer than the buffer: its beginning, for the reader to refuse as too long.
    *length = strnlen(buffer, capacity);
    return ScoreFileRead::kTooLong;
  }
  *length = static_cast<size_t>(n);
  return ScoreFileRead::kRead;
}

bool replay_store_has(const char* name) {
  char key[128];
  return replay_key(name, key, sizeof key) && web_storage_get(key, nullptr, 0) >= 0;
}

void replay_store_sweep(bool (*keep)(const char* name, void* context), void* context) {
  web_storage_keys(kPrefix, listed, sizeof listed);
  for (char* name = listed; *name != '\0';) {
    char* end = std::strchr(name, '\n');
    if (end == nullptr) break;
    *end = '\0';
    size_t length = static_cast<size_t>(end - name);
    char key[128];
    if ((ends_with(name, length, ".replay") || ends_with(name, length, ".replay.tmp")) &&
        !keep(name, context) && replay_key(name, key, sizeof key)) {
      web_storage_remove(key);
    }
    name = end + 1;
  }
}

void replay_store_path(const char* name, char* out, size_t size) {
  std::snprintf(out, size, "localStorage %s%s", kPrefix, name);
}
