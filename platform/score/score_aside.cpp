// SPDX-License-Identifier: MIT
// The name a broken score table is moved aside to, chosen the same way on every system from the
// two steps each system gives (platform/score/score_file.h).
#include "platform/score/score_aside.h"

#include <cstdio>

#include "platform/score/score_file.h"

namespace {

// How many names are tried for one stamp: "<table>.bad-<stamp>", then "-2" to "-99".
constexpr int kAsideNames = 99;

}  // namespace

bool score_file_move_aside(const char* stamp, char* aside, size_t aside_size, char* error,
                           size_t error_size) {
  for (int attempt = 1; attempt <= kAsideNames; ++attempt) {
    // The stamp and the count are ASCII, which every system's names can hold.
    char suffix[64];
    int n = attempt == 1 ? std::snprintf(suffix, sizeof suffix, ".bad-%s", stamp)
                         : std::snprintf(suffix, sizeof suffix, ".bad-%s-%d", stamp, attempt);
    if (n < 0 || static_cast<size_t>(n) >= sizeof suffix) break;
    // Under the lock no other game makes these names between the look and the rename; the
    // rename itself never goes over what another program put there meanwhile.
    if (score_file_aside_taken(suffix)) continue;
    switch (score_file_rename_aside(suffix, aside, aside_size, error, error_size)) {
      case ScoreFileRename::kRenamed: return true;
      case ScoreFileRename::kTaken: continue;
      case ScoreFileRename::kFailed: return false;
    }
  }
  std::snprintf(error, error_size, "no free name to move aside the broken score table %s",
                score_file_name());
  return false;
}
