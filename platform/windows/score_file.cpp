// SPDX-License-Identifier: MIT
// The score table on Windows: %LOCALAPPDATA%\Tovalin\scores, replaced by MoveFileExW from
// scores.tmp (flushed with FlushFileBuffers first), locked with LockFileEx on scores.lock.
// Names are kept in UTF-16 for the system and in UTF-8 for messages.

#include "platform/score_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "platform/read_whole.h"

namespace {

constexpr size_t kPathSize = 1024;
wchar_t table_path[kPathSize] = L"";
wchar_t temp_path[kPathSize + 8] = L"";
wchar_t lock_path[kPathSize + 8] = L"";
char table_name[kPathSize * 3] = "";  // table_path in UTF-8
HANDLE lock_file = INVALID_HANDLE_VALUE;

void utf8(const wchar_t* wide, char* out, size_t size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(size), nullptr, nullptr);
  if (n <= 0 && size > 0) out[0] = '\0';
}

// "what NAME: the system's reason", for the last error.
void say(char* error, size_t size, const char* what, const wchar_t* path) {
  DWORD code = GetLastError();
  char reason[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, reason, sizeof reason, nullptr);
  while (n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r' || reason[n - 1] == '.')) {
    reason[--n] = '\0';
  }
  if (n == 0) std::snprintf(reason, sizeof reason, "error %lu", static_cast<unsigned long>(code));
  char name[kPathSize * 3];
  utf8(path, name, sizeof name);
  std::snprintf(error, size, "%s %s: %s", what, name, reason);
}

bool joined(wchar_t* out, size_t size, const wchar_t* head, const wchar_t* tail) {
  size_t a = wcslen(head);
  size_t b = wcslen(tail);
  if (a + b + 1 > size) return false;
  wmemmove(out, head, a);
  wmemmove(out + a, tail, b + 1);
  return true;
}

}  // namespace

bool score_file_locate(const char* override_path, bool make_folder, char* error,
                       size_t error_size) {
  table_path[0] = L'\0';
  table_name[0] = '\0';
  if (override_path != nullptr) {
    // The command line arrives in the ANSI code page.
    if (MultiByteToWideChar(CP_ACP, 0, override_path, -1, table_path, kPathSize) <= 0) {
      std::snprintf(error, error_size, "the score file's name is too long");
      table_path[0] = L'\0';
      return false;
    }
  } else {
    wchar_t folder[kPathSize];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kPathSize);
    if (n == 0 || n >= kPathSize - 32) {
      std::snprintf(error, error_size, "no place for the score table: LOCALAPPDATA is not set");
      return false;
    }
    joined(folder, kPathSize, folder, L"\\Tovalin");
    if (make_folder && !CreateDirectoryW(folder, nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      say(error, error_size, "cannot make the folder", folder);
      return false;
    }
    joined(table_path, kPathSize, folder, L"\\scores");
  }
  joined(temp_path, sizeof temp_path / sizeof *temp_path, table_path, L".tmp");
  joined(lock_path, sizeof lock_path / sizeof *lock_path, table_path, L".lock");
  utf8(table_path, table_name, sizeof table_name);
  return true;
}

const char* score_file_name() { return table_name; }

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  HANDLE file = CreateFileW(table_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return ScoreFileRead::kMissing;
    say(error, error_size, "cannot open", table_path);
    return ScoreFileRead::kFailed;
  }
  ScoreFileRead result = read_whole(buffer, capacity, length, [&](char* into, size_t room) {
    DWORD n = 0;
    if (!ReadFile(file, into, static_cast<DWORD>(room), &n, nullptr)) {
      say(error, error_size, "cannot read", table_path);
      return -1L;
    }
    return static_cast<long>(n);
  });
  CloseHandle(file);
  return result;
}

bool score_file_lock(char* error, size_t error_size) {
  if (lock_file != INVALID_HANDLE_VALUE) return true;
  HANDLE file = CreateFileW(lock_path, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say(error, error_size, "cannot open the lock file", lock_path);
    return false;
  }
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    say(error, error_size, "cannot lock", lock_path);
    CloseHandle(file);
    return false;
  }
  lock_file = file;
  return true;
}

void score_file_unlock() {
  if (lock_file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  UnlockFileEx(lock_file, 0, 1, 0, &at);
  CloseHandle(lock_file);
  lock_file = INVALID_HANDLE_VALUE;
}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  HANDLE file = CreateFileW(temp_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say(error, error_size, "cannot create", temp_path);
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) &&
            written == length && FlushFileBuffers(file);
  if (!ok) say(error, error_size, "cannot write", temp_path);
  CloseHandle(file);
  if (ok &&
      !MoveFileExW(temp_path, table_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    say(error, error_size, "cannot replace", table_path);
    ok = false;
  }
  if (!ok) DeleteFileW(temp_path);
  return ok;
}

bool score_file_move_aside(const char* stamp, char* aside, size_t aside_size, char* error,
                           size_t error_size) {
  for (int attempt = 1; attempt < 100; ++attempt) {
    // The stamp and the count are ASCII.
    char suffix[64];
    if (attempt == 1) {
      std::snprintf(suffix, sizeof suffix, ".bad-%s", stamp);
    } else {
      std::snprintf(suffix, sizeof suffix, ".bad-%s-%d", stamp, attempt);
    }
    wchar_t wide_suffix[64];
    size_t i = 0;
    for (; suffix[i] != '\0'; ++i) wide_suffix[i] = static_cast<wchar_t>(suffix[i]);
    wide_suffix[i] = L'\0';
    wchar_t name[kPathSize + 64];
    if (!joined(name, sizeof name / sizeof *name, table_path, wide_suffix)) break;
    // Without MOVEFILE_REPLACE_EXISTING the move never goes over another file.
    if (MoveFileExW(table_path, name, MOVEFILE_WRITE_THROUGH)) {
      utf8(name, aside, aside_size);
      return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
      say(error, error_size, "cannot move aside the broken score table", table_path);
      return false;
    }
  }
  std::snprintf(error, error_size, "no free name to move aside the broken score table %s",
                table_name);
  return false;
}

void score_local_time(int64_t seconds, struct tm* local, long* offset_minutes) {
  time_t moment = static_cast<time_t>(seconds);
  localtime_s(local, &moment);
  // The zone's offset: the local fields read as if they were UTC, less the moment. _mkgmtime
  // normalises the fields it is given, so it works on a copy.
  struct tm fields = *local;
  *offset_minutes = static_cast<long>((_mkgmtime(&fields) - moment) / 60);
}
