// SPDX-License-Identifier: MIT
// The web page has no files of its own: a replay comes to it in a link, not by name.
#include "platform/score/replay_file.h"

#include <cstdio>

bool replay_file_read(const char*, char*, size_t, size_t* length, bool* cut, char* error,
                      size_t error_size) {
  *length = 0;
  *cut = false;
  std::snprintf(error, error_size, "the page reads no files");
  return false;
}
