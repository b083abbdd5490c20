// SPDX-License-Identifier: MIT
// The score table in a web page: the browser's localStorage, under the key "tovalin.scores".
// A setItem replaces the value whole, and the page runs one game at a time, so neither a
// temporary copy nor a lock is needed; a broken table is moved aside to a key of its own.

#include "platform/score/score_file.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kKey[] = "tovalin.scores";

}  // namespace

// The stored value's UTF-8 length, copied into buffer when it fits; -1 without a value, -2
// when the storage cannot be reached (turned off, or a private window that refuses it).
// clang-format off
EM_JS(int, web_storage_get, (const char* key, char* buffer, int capacity), {
  let value = null;
  try {
    value = window.localStorage.getItem(UTF8ToString(key));
  } catch (e) {
    return -2;
  }
  if (value == null) return -1;
  const length = lengthBytesUTF8(value);
  if (length < capacity) stringToUTF8(value, buffer, capacity);
  return length;
});
// clang-format on

// Stores length bytes of data under key; false when the browser refuses (full, or off).
// clang-format off
EM_JS(bool, web_storage_set, (const char* key, const char* data, int length), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(data, length));
    return true;
  } catch (e) {
    return false;
  }
});
// clang-format on

// clang-format off
EM_JS(void, web_storage_remove, (const char* key), {
  try {
    window.localStorage.removeItem(UTF8ToString(key));
  } catch (e) {
  }
});
// clang-format on

bool score_file_name_is_folder(const char*) { return false; }

bool score_file_locate(const char*, bool, char*, size_t) { return true; }

const char* score_file_name() { return "localStorage tovalin.scores"; }

ScoreFileKind score_file_kind() {
  return web_storage_get(kKey, nullptr, 0) == -1 ? ScoreFileKind::kMissing : ScoreFileKind::kFile;
}

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  // stringToUTF8 writes a terminator: one byte of room more than the table.
  int n = web_storage_get(kKey, buffer, static_cast<int>(capacity));
  if (n == -1) return ScoreFileRead::kMissing;
  if (n == -2) {
    std::snprintf(error, error_size, "the browser's storage cannot be reached");
    return ScoreFileRead::kFailed;
  }
  if (static_cast<size_t>(n) >= capacity) return ScoreFileRead::kTooLong;
  *length = static_cast<size_t>(n);
  return ScoreFileRead::kRead;
}

bool score_file_lock(char*, size_t) { return true; }
void score_file_unlock() {}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  if (web_storage_set(kKey, data, static_cast<int>(length))) return true;
  std::snprintf(error, error_size, "the browser's storage refused the table (full or off)");
  return false;
}

// Moves the value of `from` to the key `to`, unless `to` is taken: 1 when moved, 0 when `to`
// is taken, -1 when there is no value or the browser refuses. The value goes from key to key on
// the page's side, so a value of any size moves.
// clang-format off
EM_JS(int, web_storage_move, (const char* from, const char* to), {
  try {
    const storage = window.localStorage;
    const value = storage.getItem(UTF8ToString(from));
    if (value == null) return -1;
    if (storage.getItem(UTF8ToString(to)) != null) return 0;
    storage.setItem(UTF8ToString(to), value);
    storage.removeItem(UTF8ToString(from));
    return 1;
  } catch (e) {
    return -1;
  }
});
// clang-format on

namespace {

// The table's key followed by suffix, in key (size bytes); false when it does not fit.
bool aside_key(const char* suffix, char* key, size_t size) {
  int n = std::snprintf(key, size, "%s%s", kKey, suffix);
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

bool score_file_aside_taken(const char* suffix) {
  char key[96];
  return !aside_key(suffix, key, sizeof key) || web_storage_get(key, nullptr, 0) >= 0;
}

ScoreFileRename score_file_rename_aside(const char* suffix, char* aside, size_t aside_size,
                                        char* error, size_t error_size) {
  char key[96];
  if (!aside_key(suffix, key, sizeof key)) return ScoreFileRename::kTaken;
  switch (web_storage_move(kKey, key)) {
    case 1:
      std::snprintf(aside, aside_size, "localStorage %s", key);
      return ScoreFileRename::kRenamed;
    case 0: return ScoreFileRename::kTaken;
    default:
      std::snprintf(error, error_size, "cannot move aside the broken score table in localStorage");
      return ScoreFileRename::kFailed;
  }
}
