// SPDX-License-Identifier: MIT
#include "core/score_replays.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/score/replay_store.h"

namespace {

// The text of the replay being written: at game over, never during play.
char replay_text[kReplayMaxBytes];

// This is the sweep's callback: context is the table, and a stored name is kept only if some entry
// formats to the same name. Each call reformats every entry's name.
bool in_table(const char* name, void* context) {
  const auto* table = static_cast<const ScoreTable*>(context);
  for (int i = 0; i < table->count; ++i) {
    char kept[64];
    score_replay_name(table->entries[i], kept, sizeof kept);
    if (std::strcmp(name, kept) == 0) return true;
  }
  return false;
}

}  // namespace

void score_replay_name(const ScoreEntry& entry, char* out, size_t size) {
  // For example, seconds 12345 and score 420 give "12345-420.replay". Two entries with the same
  // second and score share one file.
  std::snprintf(out, size, "%" PRId64 "-%ld.replay", entry.seconds, static_cast<long>(entry.score));
}

bool score_replay_write(const ScoreEntry& entry, const Replay& replay, char* error,
                        size_t error_size) {
  // A length of 0 means the text did not fit in kReplayMaxBytes; nothing is written.
  size_t length = format_replay(replay, replay_text, sizeof replay_text);
  if (length == 0) {
    std::snprintf(error, error_size, "the replay does not fit in its text");
    return false;
  }
  char name[64];
  score_replay_name(entry, name, sizeof name);
  return replay_store_write(name, replay_text, length, error, error_size);
}

// The table is cast to non-const only to pass it as the callback's context; in_table only reads
// it.
void score_replays_sweep(const ScoreTable& table) {
  // The table is only read; the store's callback takes no const.
  replay_store_sweep(in_table, const_cast<ScoreTable*>(&table));
}

bool score_replay_kept(const ScoreEntry& entry) {
  char name[64];
  score_replay_name(entry, name, sizeof name);
  // This checks only that the file is there, not that it parses as a replay.
  return replay_store_has(name);
}
