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

char read_buffer[kScoreReadSize];

}  // namespace

int scores_list(const char* override_path, FILE* out, FILE* err) {
  ErrorText error = "";
  if (!score_file_locate(override_path, false, error, sizeof error)) {
    std::fprintf(err, "tovalin: %s\n", error);
    return 1;
  }
  size_t length = 0;
  ScoreTable listed{};
  int bad_line = 0;
  switch (score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error)) {
    case ScoreFileRead::kMissing: break;
    case ScoreFileRead::kRead: {
      int version = score_table_version(read_buffer, length);
      if (version >= 0 && version != kScoreTableVersion) {
        std::fprintf(err,
                     "tovalin: %s: a score table of version %d, which this game does not know; "
                     "left as it is\n",
                     score_file_name(), version);
        return 1;
      }
      if (parse_score_table(read_buffer, length, &listed, &bad_line)) break;
      std::fprintf(err, "tovalin: %s: not a score table (line %d); left as it is\n",
                   score_file_name(), bad_line);
      return 1;
    }
    case ScoreFileRead::kTooLong:
      std::fprintf(err, "tovalin: %s: too long for a score table; left as it is\n",
                   score_file_name());
      return 1;
    case ScoreFileRead::kNotAFile:
    case ScoreFileRead::kFailed: std::fprintf(err, "tovalin: %s\n", error); return 1;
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
      std::fprintf(out, "%4d  %5d  %s", i + 1, static_cast<int>(listed.entries[i].score), local);
      if (kept[i]) std::fprintf(out, "  --replay %d", i + 1);
      std::fprintf(out, "\n");
    }
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "tovalin: cannot write the scores: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
