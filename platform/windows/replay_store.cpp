// SPDX-License-Identifier: MIT
// The replays beside the score table on Windows (%LOCALAPPDATA%\Tovalin\replays): replaced by
// MoveFileExW from "<name>.tmp" with the write gone through; opened, made and removed only as
// plain files reached by their own names (platform/windows/plain_file.h), never through a link.
#include "platform/score/replay_store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows/plain_file.h"

namespace {

constexpr size_t kPathSize = 1200;

bool wide(const char* utf8, wchar_t* out, size_t size) {
  return MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, static_cast<int>(size)) > 0;
}

// The folder of the replays, from the table's path; false when it does not fit.
bool folder_of_replays(wchar_t* out, size_t size) {
  wchar_t table[kPathSize];
  // No table path, or one too long, leaves no folder.
  if (score_file_path()[0] == '\0' || !wide(score_file_path(), table, kPathSize)) return false;
  const wchar_t* base = table;
  for (const wchar_t* p = table; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') base = p + 1;
  }
  int n = 0;
  // A table named "scores", in any case, gets a sibling: "D:\x\scores" gives "D:\x\replays",
  // printed up to base so the separator stays; any other, such as "D:\x\best", gives
  // "D:\x\best.replays".
  if (_wcsicmp(base, L"scores") == 0) {
    n = std::swprintf(out, size, L"%.*lsreplays", static_cast<int>(base - table), table);
  } else {
    n = std::swprintf(out, size, L"%ls.replays", table);
  }
  // swprintf returns a negative count when out is too small; together with n < size, this means
  // the whole name was written.
  return n > 0 && static_cast<size_t>(n) < size;
}

bool path_of(const char* name, const wchar_t* suffix, wchar_t* out, size_t size) {
  wchar_t folder[kPathSize];
  wchar_t wide_name[256];
  // A name longer than 255 wide characters does not fit wide_name, so it has no path.
  if (!folder_of_replays(folder, kPathSize) || !wide(name, wide_name, 256)) return false;
  int n = std::swprintf(out, size, L"%ls\\%ls%ls", folder, wide_name, suffix);
  return n > 0 && static_cast<size_t>(n) < size;
}

// A plain file: not a folder, a device or a reparse point (a link).
bool is_plain(DWORD attributes) {
  // Judged from the listing's attributes, so links are skipped before anything is opened.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

bool replay_store_write(const char* name, const char* data, size_t length, char* error,
                        size_t error_size) {
  wchar_t folder[kPathSize];
  wchar_t path[kPathSize];
  wchar_t temp[kPathSize];
  if (!folder_of_replays(folder, kPathSize) || !path_of(name, L"", path, kPathSize) ||
      !path_of(name, L".tmp", temp, kPathSize)) {
    std::snprintf(error, error_size, "the replays' folder name is too long");
    return false;
  }
  if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    say_file_fault(error, error_size, "cannot make the folder", folder);
    return false;
  }
  DWORD attributes = GetFileAttributesW(folder);
  // A file, junction or link in the folder's place stops the write.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    say_file_fault(error, error_size, "cannot keep replays in", folder);
    return false;
  }
  // Under the table's lock no other game makes this name between the look and the removal.
  PlainRefusal refusal = PlainRefusal::kNone;
  // True also when no copy was left, so only a refusal or a failed removal stops here.
  if (!plain_file_remove(temp, &refusal)) {
    say_file_fault(error, error_size, "cannot replace", temp);
    return false;
  }
  // No sharing, so no one opens the copy half-written; write-through and the flush put it on the
  // disk before the rename.
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say_file_fault(error, error_size, "cannot create", temp);
    return false;
  }
  DWORD written = 0;
  // A short write counts as a failure, as does a failed flush.
  bool ok = WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) &&
            written == length && FlushFileBuffers(file);
  CloseHandle(file);
  // Only a plain file at the name is replaced: a link or a folder there is left as it is.
  HANDLE target = plain_file_open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, &refusal);
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  if (refusal != PlainRefusal::kNone) ok = false;
  // On any failure the copy is removed and an old replay stays as it was.
  if (!ok || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    say_file_fault(error, error_size, "cannot write", path);
    DeleteFileW(temp);
    return false;
  }
  return true;
}

ScoreFileRead replay_store_read(const char* name, char* buffer, size_t capacity, size_t* length,
                                char* error, size_t error_size) {
  *length = 0;
  wchar_t path[kPathSize];
  // A path that does not fit is taken as a replay that is not there.
  if (!path_of(name, L"", path, kPathSize)) return ScoreFileRead::kMissing;
  PlainRefusal refusal = PlainRefusal::kNone;
  // Without FILE_SHARE_WRITE the open fails while another handle writes the file, which is
  // reported as kFailed.
  HANDLE file = plain_file_open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                OPEN_EXISTING, &refusal);
  if (file == INVALID_HANDLE_VALUE) {
    if (refusal != PlainRefusal::kNone) {
      say_file_fault(error, error_size, "not a plain file:", path);
      return ScoreFileRead::kNotAFile;
    }
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return ScoreFileRead::kMissing;
    }
    say_file_fault(error, error_size, "cannot open", path);
    return ScoreFileRead::kFailed;
  }
  ScoreFileRead read = plain_file_read_whole(file, buffer, capacity, length);
  if (read == ScoreFileRead::kFailed) say_file_fault(error, error_size, "cannot read", path);
  CloseHandle(file);
  return read;
}

bool replay_store_has(const char* name) {
  wchar_t path[kPathSize];
  if (!path_of(name, L"", path, kPathSize)) return false;
  PlainRefusal refusal = PlainRefusal::kNone;
  // No access is asked, only plain_file_open's checks: a folder, a link, a missing file or any
  // error all mean no replay.
  HANDLE file = plain_file_open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, &refusal);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

void replay_store_sweep(bool (*keep)(const char* name, void* context), void* context) {
  wchar_t folder[kPathSize];
  wchar_t pattern[kPathSize + 16];
  if (!folder_of_replays(folder, kPathSize)) return;
  // The pattern catches replays, their .tmp copies and more, so each name is checked again below.
  std::swprintf(pattern, kPathSize + 16, L"%ls\\*.replay*", folder);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    char name[MAX_PATH * 3];
    // An unconvertible name is skipped; continue in a do-while still reaches FindNextFileW.
    if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <=
        0) {
      continue;
    }
    size_t length = std::strlen(name);
    auto ends_with = [&name, length](const char* end) {
      size_t n = std::strlen(end);
      // length > n needs at least one character before the ending, so a file named just ".replay"
      // is not taken.
      return length > n && std::strcmp(name + length - n, end) == 0;
    };
    if (!ends_with(".replay") && !ends_with(".replay.tmp")) continue;
    // Only finished replays are offered to keep; leftover .tmp copies never are.
    if (ends_with(".replay") && keep(name, context)) continue;
    // plain_file_remove checks the name again when it opens it.
    if (!is_plain(found.dwFileAttributes)) continue;
    wchar_t path[kPathSize + MAX_PATH];
    // Room for the folder, a separator and a listed name of up to MAX_PATH characters.
    std::swprintf(path, kPathSize + MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
    PlainRefusal refusal = PlainRefusal::kNone;
    plain_file_remove(path, &refusal);  // a link is left as it is
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void replay_store_path(const char* name, char* out, size_t size) {
  wchar_t path[kPathSize] = L"";
  // A path that cannot be built gives an empty name to the message.
  if (!path_of(name, L"", path, kPathSize)) path[0] = L'\0';
  file_message_name(path, out, size);
}
