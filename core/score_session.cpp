// SPDX-License-Identifier: MIT
// The recording session: the table read at start-up, a game merged in and the table replaced
// under the lock when it ends, and the notices of what went wrong on the way.
#include <cstdio>
#include <cstring>

#include "core/score_replays.h"
#include "core/scores.h"
#include "platform/error_text.h"
#include "platform/model/printable.h"
#include "platform/score/score_aside.h"
#include "platform/score/score_file.h"
#include "platform/score/score_time_format.h"

namespace {

constexpr int32_t kMaxScore = 999999999;

char read_buffer[kScoreReadSize];
char write_buffer[1024];
ScoreTable table;

bool enabled = false;
int lock_wait_ms = kScoreLockWaitMs;
bool located = false;
// The notices, each a reason (ErrorText) after a few words of its own.
char aside_note[2048];                    // the table moved aside, both names, escaped
char start_note[kErrorTextSize + 100];    // found at start-up: why no game of this run is recorded
char failure_note[kErrorTextSize + 100];  // the first reason a game could not be recorded

char replay_note[kErrorTextSize + 100];  // the first reason a replay could not be kept

void note_replay_failure(const char* why) {
  if (replay_note[0] != '\0') return;
  std::snprintf(replay_note, sizeof replay_note, "tovalin: replay not kept: %s", why);
}

void note_failure(const char* what, const char* why) {
  if (failure_note[0] != '\0') return;
  std::snprintf(failure_note, sizeof failure_note, "tovalin: score not recorded: %s%s%s", what,
                *why != '\0' ? ": " : "", why);
}

// Something found at start-up that stands in the way of every recording until the player sees
// to it: said before the game starts, and again as the failure when a game ends.
void note_at_start(const char* why) {
  std::snprintf(start_note, sizeof start_note, "tovalin: this game's score will not be kept: %s",
                why);
  note_failure(why, "");
}

// Why a table of a version this game does not know is not read; false when text is not one.
bool unknown_version(const char* text, size_t length, char* why, size_t why_size) {
  int version = score_table_version(text, length);
  if (version < 0 || version == kScoreTableVersion) return false;
  std::snprintf(why, why_size,
                "the score table %s is of version %d, which this game does not know; it is left "
                "as it is",
                score_file_name(), version);
  return true;
}

// The stamp of a table moved aside: the local time now, "20261216T181940".
void aside_stamp(char* stamp, size_t size) {
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  size_t n = 0;
  for (const char* p = now; *p != '\0' && *p != '+' && *p != 'Z' && n + 1 < size; ++p) {
    if (*p == '-' && p - now > 10) break;  // the offset's sign
    if (*p != '-' && *p != ':') stamp[n++] = *p;
  }
  stamp[n] = '\0';
}

// What keeps the table on disk from taking a game, as load_for_update finds it.
enum class TableUse {
  kUsable,
  kNotNow,  // it cannot be read or moved aside now; it may be when the next game ends
  kNever,   // not a file, or of a version this game does not know: no game of this run is kept
};

// Under the lock: the table as it is on disk now, in *loaded. Only a file that was read and is
// not a table is moved aside (and the table starts empty); one that cannot be read now is left as
// it is. When the table cannot be used for a game, says why in `why`.
TableUse load_for_update(ScoreTable* loaded, char* why, size_t why_size) {
  size_t length = 0;
  loaded->count = 0;
  ScoreFileRead read = score_file_read(read_buffer, sizeof read_buffer, &length, why, why_size);
  char fault[64];
  int bad_line = 0;
  switch (read) {
    case ScoreFileRead::kMissing: return TableUse::kUsable;
    case ScoreFileRead::kRead:
      if (unknown_version(read_buffer, length, why, why_size)) return TableUse::kNever;
      if (parse_score_table(read_buffer, length, loaded, &bad_line)) return TableUse::kUsable;
      std::snprintf(fault, sizeof fault, "was malformed (line %d)", bad_line);
      break;
    case ScoreFileRead::kTooLong:
      std::snprintf(fault, sizeof fault, "was too long for a score table");
      break;
    case ScoreFileRead::kNotAFile: return TableUse::kNever;
    case ScoreFileRead::kFailed: return TableUse::kNotNow;
  }
  loaded->count = 0;
  char stamp[32];
  aside_stamp(stamp, sizeof stamp);
  char aside[4200];
  if (!score_file_move_aside(stamp, aside, sizeof aside, why, why_size)) return TableUse::kNotNow;
  char aside_name[1024];
  printable_text(aside, aside_name, sizeof aside_name);
  std::snprintf(aside_note, sizeof aside_note,
                "tovalin: the score table %s %s; it is kept as %s and a new one is started",
                score_file_name(), fault, aside_name);
  return TableUse::kUsable;
}

}  // namespace

bool scores_file_named_ok(const char* path, char* what, size_t what_size) {
  constexpr char kFolder[] = "--scores-file names a folder, not a score table:";
  constexpr char kOther[] = "--scores-file names a link or a special file, not a score table:";
  if (score_file_name_is_folder(path)) {
    std::snprintf(what, what_size, "%s", kFolder);
    return false;
  }
  ErrorText error = "";
  if (!score_file_locate(path, false, error, sizeof error) ||
      !score_file_folder_usable(error, sizeof error)) {
    std::snprintf(what, what_size, "--scores-file: %s:", error);
    return false;
  }
  switch (score_file_kind()) {
    case ScoreFileKind::kMissing: return true;
    case ScoreFileKind::kFolder: std::snprintf(what, what_size, "%s", kFolder); return false;
    case ScoreFileKind::kOther: std::snprintf(what, what_size, "%s", kOther); return false;
    case ScoreFileKind::kFile: break;
  }
  size_t length = 0;
  switch (score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error)) {
    case ScoreFileRead::kRead:
    case ScoreFileRead::kTooLong:
      if (begins_with_score_header(read_buffer, length)) return true;
      std::snprintf(what, what_size, "--scores-file names a file that is not a score table:");
      return false;
    case ScoreFileRead::kNotAFile: std::snprintf(what, what_size, "%s", kOther); return false;
    // Gone since the look, or unreadable for now: the game says why when it records.
    case ScoreFileRead::kMissing:
    case ScoreFileRead::kFailed: return true;
  }
  return true;
}

void scores_start(const char* override_path) {
  enabled = true;
  // The C library loads the time zone the first time it is asked for the local time, and
  // allocates for it: that happens here, at start-up, not when a game ends.
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  table.count = 0;
  aside_note[0] = start_note[0] = failure_note[0] = '\0';
  ErrorText error = "";
  located = score_file_locate(override_path, true, error, sizeof error) &&
            score_file_folder_usable(error, sizeof error);
  if (!located) {
    note_at_start(error);
    return;
  }
  ScoreFileLock lock = score_file_lock(lock_wait_ms, error, sizeof error);
  if (lock == ScoreFileLock::kNotAFile) {
    note_at_start(error);
    return;
  }
  if (lock != ScoreFileLock::kLocked) {
    // Without the lock nothing may be moved; a table that reads whole is still worth knowing.
    size_t length = 0;
    if (score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error) ==
        ScoreFileRead::kRead) {
      int bad_line = 0;
      if (!parse_score_table(read_buffer, length, &table, &bad_line)) table.count = 0;
    }
    return;
  }
  // A table that cannot be read now may be read when a game ends: the reason is said then.
  if (load_for_update(&table, error, sizeof error) == TableUse::kNever) note_at_start(error);
  score_file_unlock();
}

void scores_set_lock_wait_ms(int ms) { lock_wait_ms = ms; }

void scores_stop() {
  enabled = false;
  located = false;
  table.count = 0;
  aside_note[0] = start_note[0] = failure_note[0] = '\0';
}

GameRecord scores_record(int32_t score, const Replay* replay) {
  if (!enabled) return GameRecord{false, 0, false};
  if (!located) {
    score_file_not_kept();
    return GameRecord{false, 0, false};
  }
  char when[kScoreTimeSize];
  score_time_now(when, sizeof when);
  return scores_record_at(score, when, replay);
}

GameRecord scores_record_at(int32_t score, const char* when, const Replay* replay) {
  GameRecord record{false, 0, false};
  if (!enabled) return record;
  if (!located) {
    score_file_not_kept();
    return record;
  }
  if (score < 0) score = 0;
  if (score > kMaxScore) score = kMaxScore;
  ErrorText error = "";
  if (score_file_lock(lock_wait_ms, error, sizeof error) != ScoreFileLock::kLocked) {
    note_failure(error, "");
    score_file_not_kept();
    return record;
  }
  static ScoreTable merged;
  if (load_for_update(&merged, error, sizeof error) != TableUse::kUsable) {
    note_failure(error, "");
  } else {
    bool beats_all = merged.count == 0 || score > merged.entries[0].score;
    int rank = insert_score(&merged, score, when);
    // The replay before the table that names it; one that cannot be written leaves its entry
    // without one, and is said.
    ErrorText replay_error = "";
    if (rank >= 0 && replay != nullptr &&
        !score_replay_write(merged.entries[rank], *replay, replay_error, sizeof replay_error)) {
      note_replay_failure(replay_error);
    }
    size_t length = format_score_table(merged, write_buffer, sizeof write_buffer);
    if (length > 0 && score_file_replace(write_buffer, length, error, sizeof error)) {
      score_replays_sweep(merged);
      table = merged;
      record.recorded = true;
      record.best = table.entries[0].score;
      record.new_best = score > 0 && beats_all;
    } else {
      note_failure(error, "");
    }
  }
  score_file_unlock();
  if (!record.recorded) score_file_not_kept();
  return record;
}

const ScoreTable& scores_table() { return table; }

void scores_print_start_notices(FILE* out) {
  if (aside_note[0] != '\0') std::fprintf(out, "%s\n", aside_note);
  if (start_note[0] != '\0') std::fprintf(out, "%s\n", start_note);
  aside_note[0] = start_note[0] = '\0';
}

void scores_print_notices(FILE* out) {
  if (aside_note[0] != '\0') std::fprintf(out, "%s\n", aside_note);
  if (failure_note[0] != '\0') std::fprintf(out, "%s\n", failure_note);
  if (replay_note[0] != '\0') std::fprintf(out, "%s\n", replay_note);
  aside_note[0] = failure_note[0] = replay_note[0] = '\0';
}
