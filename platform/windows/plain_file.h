// SPDX-License-Identifier: MIT
// Plain files on Windows, for the files the game keeps (the score table and what is kept beside
// it): opened, made and removed only as themselves, never through a link. A reparse point is
// opened as itself; and since Wine shows a Unix symbolic link to a file as a plain file and opens
// what it leads to, a file is taken as itself only when the system's own name for what was
// opened is the name asked for.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/score/score_file.h"

// What stands in the way of opening a plain file.
enum class PlainRefusal {
  kNone,    // nothing: the call failed for the reason the last error gives (not there, say)
  kFolder,  // a folder
  kOther,   // a link (to a file, a folder or nowhere), a device, a junction
};

// Opens path only if it is a plain file on a disk, reached by its own name; else
// INVALID_HANDLE_VALUE with the last error, and *refusal set when something else is there.
HANDLE plain_file_open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       PlainRefusal* refusal);

// Opens the plain file at path, or makes it (CREATE_NEW, which never goes through a link) when
// nothing is there. A link to nowhere takes the name but cannot be opened: refused as a link.
HANDLE plain_file_open_or_make(const wchar_t* path, DWORD access, DWORD share,
                               PlainRefusal* refusal);

// Removes the plain file at path through a handle on it, once it is seen to be itself. True when
// it was removed or nothing was there; false otherwise, with *refusal set when something else
// (a folder, a link) is there, which is left as it is.
bool plain_file_remove(const wchar_t* path, PlainRefusal* refusal);

// Reads the open file whole into buffer (platform/score/read_whole.h): kRead, kTooLong when it
// does not fit, kFailed when a read fails, with the last error.
ScoreFileRead plain_file_read_whole(HANDLE file, char* buffer, size_t capacity, size_t* length);

// A name as messages show it: UTF-8, control characters escaped.
void file_message_name(const wchar_t* path, char* out, size_t size);

// "what NAME: the system's reason" into error (size bytes), for the last error.
void say_file_fault(char* error, size_t size, const char* what, const wchar_t* path);
