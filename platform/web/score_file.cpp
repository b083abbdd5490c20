// SPDX-License-Identifier: MIT
// The score table in a web page: the browser's localStorage, under the key "tovalin.scores".
// A setItem replaces the value whole, and the page runs one game at a time, so neither a
// temporary copy nor a lock is needed; a broken table is moved aside to a key of its own. When
// a game cannot be kept, the page hears why, in a word, and says it beside the terminal.

#include "platform/score/score_file.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "platform/web/web_storage.h"

namespace {

constexpr char kKey[] = "tovalin.scores";

// Why the last call that failed did, in the words the page tells the player.
enum class Fault : uint8_t { kUnreadable, kFull, kOff };
Fault last_fault = Fault::kUnreadable;

void note_refusal(int result) {
  if (result == kStorageFull) last_fault = Fault::kFull;
  if (result == kStorageOff) last_fault = Fault::kOff;
}

const char* fault_word(Fault fault) {
  switch (fault) {
    case Fault::kFull: return "full";
    case Fault::kOff: return "off";
    case Fault::kUnreadable: break;
  }
  return "unreadable";
}

}  // namespace

// Tells the page that the game just ended is not in the table, and why: "full", "off" or
// "unreadable".
// clang-format off
EM_JS(void, web_not_kept, (const char* why), {
  if (Module.tovalinScoreNotKept) Module.tovalinScoreNotKept(UTF8ToString(why));
});
// clang-format on

bool score_file_name_is_folder(const char*) { return false; }

bool score_file_locate(const char*, bool, char*, size_t) { return true; }

bool score_file_folder_usable(char*, size_t) { return true; }

ScoreFilePlace score_file_default_place() {
  return {"the page's localStorage (tovalin.scores)", nullptr};
}

const char* score_file_name() { return "localStorage tovalin.scores"; }

const char* score_file_path() { return ""; }

ScoreFileKind score_file_kind() {
  return web_storage_get(kKey, nullptr, 0) == kStorageNoValue ? ScoreFileKind::kMissing
                                                              : ScoreFileKind::kFile;
}

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  // stringToUTF8 writes a terminator: one byte of room more than the table.
  int n = web_storage_get(kKey, buffer, static_cast<int>(capacity));
  if (n == kStorageNoValue) return ScoreFileRead::kMissing;
  if (n == kStorageOff) {
    note_refusal(n);
    std::snprintf(error, error_size, "the browser's storage cannot be reached");
    return ScoreFileRead::kFailed;
  }
  if (static_cast<size_t>(n) >= capacity) return ScoreFileRead::kTooLong;
  *length = static_cast<size_t>(n);
  return ScoreFileRead::kRead;
}

// The page runs one game at a time: nothing to wait for. Each recording starts here, so the
// fault of an earlier one is forgotten.
ScoreFileLock score_file_lock(int, char*, size_t) {
  last_fault = Fault::kUnreadable;
  return ScoreFileLock::kLocked;
}
void score_file_unlock() {}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  int result = web_storage_set(kKey, data, static_cast<int>(length));
  if (result == 1) return true;
  note_refusal(result);
  std::snprintf(error, error_size, "the browser's storage refused the table (%s)",
                result == kStorageFull ? "it is full" : "it is turned off");
  return false;
}

void score_file_not_kept() { web_not_kept(fault_word(last_fault)); }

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
  int result = web_storage_move(kKey, key);
  switch (result) {
    case 1:
      std::snprintf(aside, aside_size, "localStorage %s", key);
      return ScoreFileRename::kRenamed;
    case 0: return ScoreFileRename::kTaken;
    default:
      note_refusal(result);
      std::snprintf(error, error_size, "cannot move aside the broken score table in localStorage%s",
                    result == kStorageFull ? ": the storage is full" : "");
      return ScoreFileRename::kFailed;
  }
}
