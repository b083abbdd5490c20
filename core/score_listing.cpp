// SPDX-License-Identifier: MIT
// tovalin --scores: the table as the player reads it, without taking the lock or changing it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/score_replays.h"
#include "core/scores.h"
#include "platform/error_text.h"
#include "platform/score/score_file.h"
#include "platform/score/score_time_format.h"

namespace {

// One buffer serves every scores_look call, including the one read_ranked makes for --replay N.
char read_buffer[kScoreReadSize];

}  // namespace

TableLook scores_look(ScoreTable* table, int* detail, char* error, size_t error_size) {
  size_t length = 0;
  // The count is reset first, so every result but kRead leaves an empty table.
  table->count = 0;
  *detail = 0;
  switch (score_file_read(read_buffer, sizeof read_buffer, &length, error, error_size)) {
    case ScoreFileRead::kMissing: return TableLook::kMissing;
    case ScoreFileRead::kRead: {
      // The version is checked before parsing, so a table of another version is reported as such
      // rather than as malformed. A negative version means no recognizable header, and the text is
      // left to parse_score_table.
      int version = score_table_version(read_buffer, length);
      if (version >= 0 && version != kScoreTableVersion) {
        *detail = version;
        return TableLook::kOtherVersion;
      }
      if (parse_score_table(read_buffer, length, table, detail)) return TableLook::kRead;
      // A failed parse may have filled some entries; they are dropped.
      table->count = 0;
      return TableLook::kMalformed;
    }
    case ScoreFileRead::kTooLong: return TableLook::kTooLong;
    case ScoreFileRead::kNotAFile:
    // Here error holds score_file_read's message, which the kFault case prints as is.
    case ScoreFileRead::kFailed: break;
  }
  return TableLook::kFault;
}

int scores_list(const char* override_path, FILE* out, FILE* err) {
  ErrorText error = "";
  if (!score_file_locate(override_path, false, error, sizeof error)) {
    std::fprintf(err, "tovalin: %s\n", error);
    return 1;
  }
  ScoreTable listed{};
  int detail = 0;
  switch (scores_look(&listed, &detail, error, sizeof error)) {
    case TableLook::kMissing:
    // A missing table lists as empty: "No scores yet".
    case TableLook::kRead: break;
    case TableLook::kOtherVersion:
      std::fprintf(err,
                   "tovalin: %s: a score table of version %d, which this game does not know; "
                   "left as it is\n",
                   score_file_name(), detail);
      return 1;
    case TableLook::kMalformed:
      std::fprintf(err, "tovalin: %s: not a score table (line %d); left as it is\n",
                   score_file_name(), detail);
      return 1;
    case TableLook::kTooLong:
      std::fprintf(err, "tovalin: %s: too long for a score table; left as it is\n",
                   score_file_name());
      return 1;
    case TableLook::kFault: std::fprintf(err, "tovalin: %s\n", error); return 1;
  }
  if (listed.count == 0) {
    std::fprintf(out, "No scores yet (%s).\n", score_file_name());
  } else {
    // The replays kept beside the table: each watched by its rank (tovalin --replay N).
    bool kept[kScoreTableSize] = {};
    bool any_kept = false;
    for (int i = 0; i < listed.count; ++i) {
      kept[i] = score_replay_kept(listed.entries[i]);
      any_kept = any_kept || kept[i];
    }
    std::fprintf(out, "rank  score  date and time%s\n", any_kept ? "        replay" : "");
    for (int i = 0; i < listed.count; ++i) {
      char local[64];
      score_time_local(listed.entries[i].seconds, local, sizeof local);
      // For example, rank 1 with score 420 prints "   1    420  " then the local time, then "
      // --replay 1" when its replay is kept.
      std::fprintf(out, "%4d  %5d  %s", i + 1, static_cast<int>(listed.entries[i].score), local);
      if (kept[i]) std::fprintf(out, "  --replay %d", i + 1);
      std::fprintf(out, "\n");
    }
  }
  // A failed write or flush of the listing makes the exit status 1.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "tovalin: cannot write the scores: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
