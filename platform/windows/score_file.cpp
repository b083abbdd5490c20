// SPDX-License-Identifier: MIT
// The score table on Windows: %LOCALAPPDATA%\Tovalin\scores, replaced by MoveFileExW from
// scores.tmp (flushed with FlushFileBuffers first), locked with LockFileEx on scores.lock.
// Each is opened only as a plain file on the disk: never through a final reparse point (a
// symbolic link or a junction), never a folder or a device, and only when the system's own name
// for what it opened is the name asked for (Wine shows a Unix symbolic link to a file as a plain
// file; only its name gives it away). A file is made only with CREATE_NEW, which never goes
// through a link, and removed only through a handle on it once it is seen to be the game's.
// Names are kept in UTF-16 for the system and in UTF-8 for messages.

#include "platform/score/score_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows/plain_file.h"

namespace {

constexpr int kLockRetryMs = 1;  // between two tries of a lock another game holds (as on POSIX)
constexpr size_t kPathSize = 1024;
wchar_t table_path[kPathSize] = L"";
wchar_t temp_path[kPathSize + 8] = L"";
wchar_t lock_path[kPathSize + 8] = L"";
wchar_t folder_path[kPathSize] = L"";  // the folder the table is in, as it was named
char table_name[kPathSize * 12] = "";  // table_path in UTF-8, escaped for messages
HANDLE lock_file = INVALID_HANDLE_VALUE;

void utf8(const wchar_t* wide, char* out, size_t size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(size), nullptr, nullptr);
  if (n <= 0 && size > 0) out[0] = '\0';
}

void say_not_a_file(char* error, size_t size, const wchar_t* path, bool folder) {
  char name[kPathSize * 12];
  file_message_name(path, name, sizeof name);
  std::snprintf(error, size, "%s is %s, not a file; it is left as it is", name,
                folder ? "a folder" : "a link or a special file");
}

bool joined(wchar_t* out, size_t size, const wchar_t* head, const wchar_t* tail) {
  size_t a = wcslen(head);
  size_t b = wcslen(tail);
  if (a + b + 1 > size) return false;
  wmemmove(out, head, a);
  wmemmove(out + a, tail, b + 1);
  return true;
}

// The part of a name after its last separator or drive colon.
const wchar_t* last_part(const wchar_t* path) {
  const wchar_t* part = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') part = p + 1;
  }
  return part;
}

// Whether a name can only be a folder's: it ends in a separator (or a drive's colon), or its
// last part is "." or "..".
bool ends_in_folder(const wchar_t* path) {
  size_t length = wcslen(path);
  if (length == 0) return true;
  wchar_t last = path[length - 1];
  if (last == L'\\' || last == L'/' || last == L':') return true;
  const wchar_t* part = last_part(path);
  return wcscmp(part, L".") == 0 || wcscmp(part, L"..") == 0;
}

// The table's name followed by an ASCII suffix, in out (size wide characters); false when it
// does not fit.
bool aside_path(const char* suffix, wchar_t* out, size_t size) {
  wchar_t wide_suffix[64];
  size_t i = 0;
  for (; suffix[i] != '\0' && i + 1 < sizeof wide_suffix / sizeof *wide_suffix; ++i) {
    wide_suffix[i] = static_cast<wchar_t>(suffix[i]);
  }
  if (suffix[i] != '\0') return false;
  wide_suffix[i] = L'\0';
  return joined(out, size, table_path, wide_suffix);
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
    if (ends_in_folder(table_path)) {
      std::snprintf(error, error_size, "the score file's name is a folder's");
      table_path[0] = L'\0';
      return false;
    }
    size_t folder_length = static_cast<size_t>(last_part(table_path) - table_path);
    // "C:\dir\" is named "C:\dir" in messages; "C:\" and "\" keep their separator.
    if (folder_length > 1 && table_path[folder_length - 1] != L':' &&
        table_path[folder_length - 2] != L':') {
      --folder_length;
    }
    if (folder_length == 0) {
      joined(folder_path, kPathSize, L".", L"");
    } else {
      wmemmove(folder_path, table_path, folder_length);
      folder_path[folder_length] = L'\0';
    }
  } else {
    wchar_t folder[kPathSize];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kPathSize);
    if (n == 0 || n >= kPathSize - 32) {
      std::snprintf(error, error_size, "no place for the score table: LOCALAPPDATA is not set");
      return false;
    }
    // The game makes its own folder, never %LOCALAPPDATA% itself.
    DWORD attributes = GetFileAttributesW(folder);
    if (make_folder &&
        (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
      char name[kPathSize * 12];
      file_message_name(folder, name, sizeof name);
      std::snprintf(error, error_size, "no place for the score table: LOCALAPPDATA ('%s') %s", name,
                    attributes == INVALID_FILE_ATTRIBUTES ? "does not exist" : "is not a folder");
      return false;
    }
    joined(folder, kPathSize, folder, L"\\Tovalin");
    if (make_folder && !CreateDirectoryW(folder, nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      say_file_fault(error, error_size, "cannot make the folder", folder);
      return false;
    }
    joined(folder_path, kPathSize, folder, L"");
    joined(table_path, kPathSize, folder, L"\\scores");
  }
  joined(temp_path, sizeof temp_path / sizeof *temp_path, table_path, L".tmp");
  joined(lock_path, sizeof lock_path / sizeof *lock_path, table_path, L".lock");
  file_message_name(table_path, table_name, sizeof table_name);
  return true;
}

bool score_file_name_is_folder(const char* path) {
  wchar_t wide[kPathSize];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathSize) <= 0) return false;
  return ends_in_folder(wide);
}

ScoreFilePlace score_file_default_place() { return {"%LOCALAPPDATA%\\Tovalin\\scores", nullptr}; }

const char* score_file_name() { return table_name; }

const char* score_file_path() {
  static char path[kPathSize * 3];
  utf8(table_path, path, sizeof path);
  return path;
}

bool score_file_folder_usable(char* error, size_t error_size) {
  DWORD attributes = GetFileAttributesW(folder_path);
  char name[kPathSize * 12];
  file_message_name(folder_path, name, sizeof name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      std::snprintf(error, error_size, "the folder %s does not exist", name);
    } else {
      say_file_fault(error, error_size, "cannot look into the folder", folder_path);
    }
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    std::snprintf(error, error_size, "%s is not a folder", name);
    return false;
  }
  // A name takes at most 255 UTF-16 units; the longest kept beside the table is the lock's.
  constexpr size_t kLongestName = 255;
  size_t length = wcslen(last_part(table_path)) + 5;
  if (length > kLongestName) {
    std::snprintf(error, error_size,
                  "the score file's name is too long: with \".lock\" it takes %zu characters, "
                  "and the folder takes names of at most %zu",
                  length, kLongestName);
    return false;
  }
  return true;
}

ScoreFileKind score_file_kind() {
  DWORD attributes = GetFileAttributesW(table_path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ScoreFileKind::kMissing;
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return ScoreFileKind::kOther;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ScoreFileKind::kFolder
                                                      : ScoreFileKind::kFile;
}

ScoreFileRead score_file_read(char* buffer, size_t capacity, size_t* length, char* error,
                              size_t error_size) {
  *length = 0;
  PlainRefusal refusal = PlainRefusal::kNone;
  HANDLE file = plain_file_open(table_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                OPEN_EXISTING, &refusal);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // No folder yet is no table yet, as on POSIX.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return ScoreFileRead::kMissing;
    if (refusal != PlainRefusal::kNone) {
      say_not_a_file(error, error_size, table_path, refusal == PlainRefusal::kFolder);
      return ScoreFileRead::kNotAFile;
    }
    say_file_fault(error, error_size, "cannot open", table_path);
    return ScoreFileRead::kFailed;
  }
  ScoreFileRead result = plain_file_read_whole(file, buffer, capacity, length);
  if (result == ScoreFileRead::kFailed)
    say_file_fault(error, error_size, "cannot read", table_path);
  CloseHandle(file);
  return result;
}

// The notice at exit says why a game was not recorded.
void score_file_not_kept() {}

ScoreFileLock score_file_lock(int wait_ms, char* error, size_t error_size) {
  if (lock_file != INVALID_HANDLE_VALUE) return ScoreFileLock::kLocked;
  PlainRefusal refusal = PlainRefusal::kNone;
  HANDLE file =
      plain_file_open_or_make(lock_path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &refusal);
  if (file == INVALID_HANDLE_VALUE) {
    if (refusal != PlainRefusal::kNone) {
      say_not_a_file(error, error_size, lock_path, refusal == PlainRefusal::kFolder);
      return ScoreFileLock::kNotAFile;
    }
    say_file_fault(error, error_size, "cannot open the lock file", lock_path);
    return ScoreFileLock::kFailed;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      say_file_fault(error, error_size, "cannot lock", lock_path);
      CloseHandle(file);
      return ScoreFileLock::kFailed;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      std::snprintf(error, error_size, "the table is locked by another game");
      CloseHandle(file);
      return ScoreFileLock::kBusy;
    }
    ULONGLONG left = deadline - now;
    Sleep(static_cast<DWORD>(left < kLockRetryMs ? left : kLockRetryMs));
  }
  lock_file = file;
  return ScoreFileLock::kLocked;
}

void score_file_unlock() {
  if (lock_file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  UnlockFileEx(lock_file, 0, 1, 0, &at);
  CloseHandle(lock_file);
  lock_file = INVALID_HANDLE_VALUE;
}

bool score_file_replace(const char* data, size_t length, char* error, size_t error_size) {
  // A plain file left by a killed game is removed through a handle on it; anything else at the
  // name (a folder, a link, to a file or to nowhere) is left as it is.
  PlainRefusal refusal = PlainRefusal::kNone;
  if (!plain_file_remove(temp_path, &refusal)) {
    if (refusal != PlainRefusal::kNone) {
      say_not_a_file(error, error_size, temp_path, refusal == PlainRefusal::kFolder);
    } else {
      say_file_fault(error, error_size, "cannot remove the stale", temp_path);
    }
    return false;
  }
  // Made anew: CREATE_NEW never opens what is there, nor makes what a link leads to.
  HANDLE file = CreateFileW(temp_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      // Taken, yet nothing there opens: a link to nowhere.
      say_not_a_file(error, error_size, temp_path, false);
    } else {
      say_file_fault(error, error_size, "cannot create", temp_path);
    }
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) &&
            written == length && FlushFileBuffers(file);
  if (!ok) say_file_fault(error, error_size, "cannot write", temp_path);
  CloseHandle(file);
  if (ok &&
      !MoveFileExW(temp_path, table_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    say_file_fault(error, error_size, "cannot replace", table_path);
    ok = false;
  }
  if (!ok) DeleteFileW(temp_path);
  return ok;
}

bool score_file_aside_taken(const char* suffix) {
  wchar_t name[kPathSize + 64];
  return !aside_path(suffix, name, sizeof name / sizeof *name) ||
         GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

ScoreFileRename score_file_rename_aside(const char* suffix, char* aside, size_t aside_size,
                                        char* error, size_t error_size) {
  wchar_t name[kPathSize + 64];
  if (!aside_path(suffix, name, sizeof name / sizeof *name)) return ScoreFileRename::kTaken;
  // Without MOVEFILE_REPLACE_EXISTING the move never goes over another file.
  if (MoveFileExW(table_path, name, MOVEFILE_WRITE_THROUGH)) {
    utf8(name, aside, aside_size);
    return ScoreFileRename::kRenamed;
  }
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return ScoreFileRename::kTaken;
  say_file_fault(error, error_size, "cannot move aside the broken score table", table_path);
  return ScoreFileRename::kFailed;
}
