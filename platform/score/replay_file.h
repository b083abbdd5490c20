// SPDX-License-Identifier: MIT
// Reading a replay file a player names (tovalin --verify FILE, --replay FILE): only a regular
// file, opened without waiting (a FIFO or a device named by mistake is refused, never waited
// on), read up to the caller's buffer and one byte more, never written. Each system gives it
// (platform/posix, platform/windows; the web page has no files of its own: it reads the replay
// the page was handed in a link).
#pragma once

#include <cstddef>

// Reads the file at path into buffer (capacity bytes), its size into length; *cut when the file
// goes on past capacity (the buffer holds its beginning). False when it cannot be read, with a
// one-line reason in error (error_size bytes), the name escaped (platform/printable.h).
bool replay_file_read(const char* path, char* buffer, size_t capacity, size_t* length, bool* cut,
                      char* error, size_t error_size);
