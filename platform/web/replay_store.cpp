// SPDX-License-Identifier: MIT
// The web page keeps no replays beside its table yet: every entry shows without one.
#include "platform/score/replay_store.h"

#include <cstdio>

bool replay_store_write(const char*, const char*, size_t, char* error, size_t error_size) {
  std::snprintf(error, error_size, "the page keeps no replays");
  return false;
}

ScoreFileRead replay_store_read(const char*, char*, size_t, size_t* length, char*, size_t) {
  *length = 0;
  return ScoreFileRead::kMissing;
}

bool replay_store_has(const char*) { return false; }

void replay_store_sweep(bool (*)(const char*, void*), void*) {}

void replay_store_path(const char*, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
}
