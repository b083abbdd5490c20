// SPDX-License-Identifier: MIT
#include "platform/windows/plain_file.h"

#include <cstdio>
#include <cwchar>

#include "platform/error_text.h"
#include "platform/model/printable.h"
#include "platform/score/read_whole.h"

namespace {

constexpr size_t kPathSize = 2048;

// The system's own name for what a handle is open on, links resolved.
bool final_name(HANDLE handle, wchar_t* out, DWORD size) {
  // The call returns the name's length when it fits and the size it needs when it does not, so n <
  // size means all of it is in out; 0 means it failed.
  DWORD n = GetFinalPathNameByHandleW(handle, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return n > 0 && n < size;
}

// The part of a name after its last separator or drive colon.
const wchar_t* last_part(const wchar_t* path) {
  // A name with no separator is its own last part: "D:\games\scores" and "scores" both give
  // "scores".
  const wchar_t* part = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') part = p + 1;
  }
  return part;
}

// Whether an open file is the one at `path` itself, and not what a link at that name leads to:
// the system's name for it is its folder's followed by the path's last part.
bool is_itself(HANDLE file, const wchar_t* path) {
  const wchar_t* name = last_part(path);
  // The folder keeps its separator, "D:\games\" for "D:\games\scores"; a bare name's folder is "."
  // below.
  size_t folder_length = static_cast<size_t>(name - path);
  wchar_t folder[kPathSize];
  if (folder_length + 2 > kPathSize) return false;
  if (folder_length == 0) {
    folder[0] = L'.';
    folder[1] = L'\0';
  } else {
    wmemcpy(folder, path, folder_length);
    folder[folder_length] = L'\0';
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder; attribute access is all that naming
  // it needs.
  HANDLE opened = CreateFileW(folder, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  wchar_t expected[kPathSize];
  bool named = final_name(opened, expected, kPathSize);
  CloseHandle(opened);
  size_t length = named ? wcslen(expected) : 0;
  if (!named || length + wcslen(name) + 2 > kPathSize) return false;
  // A root's final name already ends in a separator, so "\\?\D:\games" gets one before "scores"
  // and "\\?\D:\" does not.
  if (length > 0 && expected[length - 1] != L'\\') expected[length++] = L'\\';
  wmemcpy(expected + length, name, wcslen(name) + 1);
  wchar_t actual[kPathSize];
  // Both names come from the same call, so they share its form; a link at path bears its target's
  // name and fails the match, which ignores case.
  return final_name(file, actual, kPathSize) &&
         CompareStringOrdinal(expected, -1, actual, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

HANDLE plain_file_open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       PlainRefusal* refusal) {
  *refusal = PlainRefusal::kNone;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself, so its attributes show it;
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so it can be refused as a folder.
  HANDLE file = CreateFileW(
      path, access, share, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      // A folder opened to write says "access denied": tell it from a file we may not open.
      DWORD attributes = GetFileAttributesW(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *refusal = PlainRefusal::kFolder;
        // GetFileAttributesW may have changed the last error; the denial is put back.
        SetLastError(ERROR_ACCESS_DENIED);
      }
    }
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // GetFileType rules out pipes, consoles and other handles not on a disk before the attributes
  // are read.
  bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info);
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  // A junction carries both the folder and the reparse bits, so only a bare folder is kFolder;
  // everything else refused here, unreadable attributes included, is kOther.
  if (!known || (info.dwFileAttributes & kNotPlain) != 0 || !is_itself(file, path)) {
    *refusal = known && (info.dwFileAttributes & kNotPlain) == FILE_ATTRIBUTE_DIRECTORY
                   ? PlainRefusal::kFolder
                   : PlainRefusal::kOther;
    CloseHandle(file);
    // Set after CloseHandle, so the caller never reads a not-found code for a name that is taken.
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE plain_file_open_or_make(const wchar_t* path, DWORD access, DWORD share,
                               PlainRefusal* refusal) {
  // Only a not-found with no refusal goes on to making the file.
  HANDLE file = plain_file_open(path, access, share, OPEN_EXISTING, refusal);
  if (file != INVALID_HANDLE_VALUE || *refusal != PlainRefusal::kNone ||
      GetLastError() != ERROR_FILE_NOT_FOUND) {
    return file;
  }
  file = CreateFileW(path, access, share, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  DWORD code = GetLastError();
  // Any other failure returns with its last error and *refusal still kNone.
  if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  // Taken meanwhile, by another game that made it, or by a link to nowhere.
  file = plain_file_open(path, access, share, OPEN_EXISTING, refusal);
  if (file == INVALID_HANDLE_VALUE && *refusal == PlainRefusal::kNone &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    *refusal = PlainRefusal::kOther;
  }
  return file;
}

bool plain_file_remove(const wchar_t* path, PlainRefusal* refusal) {
  HANDLE file = plain_file_open(
      path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, refusal);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // Nothing there counts as removed, but only when nothing was refused.
    return *refusal == PlainRefusal::kNone &&
           (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  // Marking the checked handle, not the name, deletes that very file, once its last handle closes.
  bool removed = SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone) != 0;
  DWORD code = GetLastError();
  CloseHandle(file);
  // Put back after CloseHandle so a failure reports the marking's error.
  SetLastError(code);
  return removed;
}

ScoreFileRead plain_file_read_whole(HANDLE file, char* buffer, size_t capacity, size_t* length) {
  // Gives -1 when ReadFile fails, its error left as the last error; otherwise the bytes read, 0 at
  // the end.
  return read_whole(buffer, capacity, length, [&](char* into, size_t room) {
    DWORD n = 0;
    if (!ReadFile(file, into, static_cast<DWORD>(room), &n, nullptr)) return -1L;
    return static_cast<long>(n);
  });
}

void file_message_name(const wchar_t* path, char* out, size_t size) {
  // UTF-8 takes at most three bytes per UTF-16 unit, so kPathSize units fit; a failed conversion
  // gives an empty name.
  char raw[kPathSize * 3];
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, raw, sizeof raw, nullptr, nullptr) <= 0) {
    raw[0] = '\0';
  }
  printable_text(raw, out, size);
}

void say_file_fault(char* error, size_t size, const char* what, const wchar_t* path) {
  // Taken first, as FormatMessageA and the calls after it may change it.
  DWORD code = GetLastError();
  ErrorText reason = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, reason, sizeof reason, nullptr);
  // The system's text ends in a period and a line break, trimmed so the reason closes the message.
  while (n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r' || reason[n - 1] == '.')) {
    reason[--n] = '\0';
  }
  // No text for the code: its number stands as the reason, "error NNN".
  if (n == 0) std::snprintf(reason, sizeof reason, "error %lu", static_cast<unsigned long>(code));
  char name[kPathSize * 4];
  file_message_name(path, name, sizeof name);
  std::snprintf(error, size, "%s %s: %s", what, name, reason);
}
