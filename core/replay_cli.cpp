// SPDX-License-Identifier: MIT
#include "core/replay_cli.h"

#include <cstring>

#include "core/replay.h"
#include "core/replay_run.h"
#include "core/score_replays.h"
#include "core/score_table.h"
#include "core/scores.h"
#include "platform/error_text.h"
#include "platform/model/printable.h"
#include "platform/score/replay_file.h"
#include "platform/score/replay_store.h"
#include "platform/score/score_file.h"

namespace {

// The replay read last, and its text: the only place a replay from outside is kept.
Replay replay_read;
// The buffer holds at most kReplayMaxBytes, the longest text a replay can have. A reader that
// finds more reports it through `cut` (or kTooLong), and parse_replay then turns the text down
// instead of taking its beginning as a whole replay.
char replay_text[kReplayMaxBytes];

// Parses the replay text read; false with the reason said on err.
bool parse_read(const char* name, size_t length, bool cut, FILE* err) {
  ReplayFault fault{};
  // On success replay_read holds the whole replay for loaded_replay and replay_verify_file. On
  // failure only the fault's reason is used, printed after the name the caller passes.
  if (parse_replay(replay_text, length, cut, &replay_read, &fault)) return true;
  std::fprintf(err, "tovalin: %s: not a replay: %s\n", name, fault.reason);
  return false;
}

// Reads and checks the replay at path; false with the reason said on err.
bool read_replay(const char* path, FILE* err) {
  ErrorText error;
  size_t length = 0;
  bool cut = false;
  // This fills replay_text up to its size and sets length and cut; on failure, error already holds
  // the whole message.
  if (!replay_file_read(path, replay_text, sizeof replay_text, &length, &cut, error,
                        sizeof error)) {
    std::fprintf(err, "tovalin: %s\n", error);
    return false;
  }
  char name[1024];
  // The path is escaped before it goes into any message.
  printable_text(path, name, sizeof name);
  return parse_read(name, length, cut, err);
}

// The replay of the game at rank (1-based) in the table; false with why on err.
bool read_ranked(int rank, const char* scores_path, FILE* err) {
  ErrorText error = "";
  if (!score_file_locate(scores_path, false, error, sizeof error)) {
    std::fprintf(err, "tovalin: %s\n", error);
    return false;
  }
  // This is static, so one table object is reused across calls; scores_look empties and refills it
  // each time.
  static ScoreTable table;
  int detail = 0;
  // scores_look reads the table without the lock. kOtherVersion, kMalformed, kTooLong and kFault
  // all end in the one message below, which adds ": " only when error holds a reason.
  TableLook look = scores_look(&table, &detail, error, sizeof error);
  if (look == TableLook::kMissing) {
    std::fprintf(err, "tovalin: no scores yet (%s)\n", score_file_name());
    return false;
  }
  if (look != TableLook::kRead) {
    std::fprintf(err, "tovalin: %s: cannot read the score table%s%s\n", score_file_name(),
                 error[0] != '\0' ? ": " : "", error);
    return false;
  }
  // replay_load gives only ranks 1..10, so once rank <= count, rank - 1 indexes a held entry. For
  // example, a table of 3 asked for rank 5 prints "holds 3 games, not 5".
  if (rank > table.count) {
    std::fprintf(err, "tovalin: the score table holds %d game%s, not %d\n", table.count,
                 table.count == 1 ? "" : "s", rank);
    return false;
  }
  char name[64];
  score_replay_name(table.entries[rank - 1], name, sizeof name);
  char path[1200];
  // The path is built only to name the replay in a parse fault; the store reads by name.
  replay_store_path(name, path, sizeof path);
  size_t length = 0;
  bool cut = false;
  switch (replay_store_read(name, replay_text, sizeof replay_text, &length, error, sizeof error)) {
    case ScoreFileRead::kRead: break;
    // The stored file is longer than the buffer: parse_replay is told it is cut and rejects it.
    case ScoreFileRead::kTooLong: cut = true; break;
    case ScoreFileRead::kMissing:
      std::fprintf(err, "tovalin: the game at rank %d has no replay kept\n", rank);
      return false;
    case ScoreFileRead::kNotAFile:
    case ScoreFileRead::kFailed: std::fprintf(err, "tovalin: %s\n", error); return false;
  }
  return parse_read(path, length, cut, err);
}

// "3:04.223": a game ms as minutes, seconds and ms.
void game_time(int32_t ms, char* out, size_t size) {
  // For example, 184223 ms gives 184223 / 60000 = 3 minutes, 184223 / 1000 % 60 = 4 seconds and
  // 184223 % 1000 = 223, so "3:04.223". Minutes are not wrapped into hours.
  std::snprintf(out, size, "%ld:%02ld.%03ld", static_cast<long>(ms / 60000),
                static_cast<long>(ms / 1000 % 60), static_cast<long>(ms % 1000));
}

}  // namespace

bool replay_load(const char* what, const char* scores_path, FILE* err) {
  int rank = 0;
  // "1".."9" and exactly "10" are ranks. Anything else, such as "0", "11", "03" or "./3", is a
  // path.
  bool is_rank = what[0] >= '1' && what[0] <= '9' &&
                 (what[1] == '\0' || (what[0] == '1' && what[1] == '0' && what[2] == '\0'));
  if (is_rank) rank = what[1] == '\0' ? what[0] - '0' : 10;
  return is_rank ? read_ranked(rank, scores_path, err) : read_replay(what, err);
}

// This is valid after a successful replay_load; a later load overwrites it.
const Replay& loaded_replay() { return replay_read; }

int replay_verify_file(const char* path, FILE* out, FILE* err) {
  if (!read_replay(path, err)) return kVerifyNotAReplay;
  const Replay& replay = replay_read;
  // A version mismatch is only a warning on err; the replay is still verified.
  if (std::strcmp(replay.version, TOVALIN_VERSION) != 0) {
    // The escaped copy can be longer than the version itself, so the buffer is larger.
    char version[sizeof replay.version * 4];
    printable_text(replay.version, version, sizeof version);
    std::fprintf(err, "tovalin: recorded by tovalin %s, verified by %s\n", version,
                 TOVALIN_VERSION);
  }
  ReplayOutcome outcome = verify_replay(replay);
  char reached[32];
  char recorded[32];
  game_time(outcome.end_ms, reached, sizeof reached);
  game_time(replay.end_ms, recorded, sizeof recorded);
  // The end times are printed but not compared: only an ended game with the recorded score counts
  // as equal.
  bool equal = outcome_matches(outcome, replay);
  if (outcome.ended) {
    std::fprintf(out, "score %ld, the game over at %s; recorded %ld at %s: %s\n",
                 static_cast<long>(outcome.score), reached, static_cast<long>(replay.score),
                 recorded, equal ? "equal" : "NOT equal");
  } else {
    // A game still running at the recorded end never matches, since outcome_matches needs it
    // ended.
    std::fprintf(out, "score %ld, the game not over by %s; recorded %ld at %s: NOT equal\n",
                 static_cast<long>(outcome.score), reached, static_cast<long>(replay.score),
                 recorded);
  }
  // If the result line cannot be written, the exit status is kVerifyNotEqual even when the scores
  // agree.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) return kVerifyNotEqual;
  return equal ? kVerifyEqual : kVerifyNotEqual;
}
