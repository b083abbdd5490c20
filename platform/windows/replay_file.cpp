// SPDX-License-Identifier: MIT
// A replay file on Windows: opened for reading only if it is a file on a disk (not a folder, a
// device or a pipe, which could wait), its name taken in the ANSI code page as the C run time
// passes the command line.
#include "platform/score/replay_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/score/read_whole.h"
#include "platform/windows/plain_file.h"

bool replay_file_read(const char* path, char* buffer, size_t capacity, size_t* length, bool* cut,
                      char* error, size_t error_size) {
  *length = 0;
  *cut = false;
  wchar_t wide[MAX_PATH * 4];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH * 4) <= 0) {
    say_named(error, error_size, path, "the name is too long");
    return false;
  }
  HANDLE file =
      CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    say_named(error, error_size, path, "cannot be opened");
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    CloseHandle(file);
    say_named(error, error_size, path, "not a file on a disk");
    return false;
  }
  ScoreFileRead read = plain_file_read_whole(file, buffer, capacity, length);
  if (read == ScoreFileRead::kFailed) say_named(error, error_size, path, "cannot be read");
  CloseHandle(file);
  if (read == ScoreFileRead::kFailed) return false;
  *cut = read == ScoreFileRead::kTooLong;
  return true;
}
