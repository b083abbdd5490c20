// SPDX-License-Identifier: MIT
#include "core/scores.h"

#include <cerrno>
#include <cstring>

#include "platform/printable.h"
#include "platform/score_file.h"

namespace {

constexpr char kHeader[] = "# tovalin scores 1";
// Scores are clamped to this, the largest nine-digit number, the most parse_score_table reads
// back.
constexpr int32_t kMaxScore = 999999999;

// The largest table read: ten games fit many times over; a file past this is not ours.
char read_buffer[4096];
// A full table needs at most 519 bytes: the 19-byte header line and ten lines of nine digits, a
// tab, a 39-character time and a newline.
char write_buffer[1024];
// What scores_table returns: set at start-up, and replaced only after a recorded game's table has
// been written.
ScoreTable table;

// Every recording needs both: enabled is set by scores_start, located when score_file_locate
// succeeded there; scores_stop clears both.
bool enabled = false;
bool located = false;
char aside_note[2048];   // the table moved aside, both names, escaped
char failure_note[400];  // the first reason a game could not be recorded

int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The digits at text[0..count) as a number; false unless all are digits.
bool digits(const char* text, int count, int* value) {
  *value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

void note_failure(const char* what, const char* why) {
  // Only the first reason is kept until scores_print_notices clears it; an empty why adds no
  // colon.
  if (failure_note[0] != '\0') return;
  std::snprintf(failure_note, sizeof failure_note, "tovalin: score not recorded: %s%s%s", what,
                *why != '\0' ? ": " : "", why);
}

// The stamp of a table moved aside: the local time now, "20261216T181940".
void aside_stamp(char* stamp, size_t size) {
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  size_t n = 0;
  // Stops before the offset and leaves room for the terminator, dropping the date's dashes and the
  // time's colons.
  for (const char* p = now; *p != '\0' && *p != '+' && *p != 'Z' && n + 1 < size; ++p) {
    // The date's dashes are at 4 and 7, so a dash past index 10 is a negative offset's sign and
    // ends the stamp like '+' or 'Z'.
    if (*p == '-' && p - now > 10) break;  // the offset's sign
    if (*p != '-' && *p != ':') stamp[n++] = *p;
  }
  stamp[n] = '\0';
}

// Whether text begins with the table's header line, as every table does.
bool begins_with_header(const char* text, size_t length) {
  constexpr size_t kLength = sizeof kHeader - 1;
  if (length < kLength || std::memcmp(text, kHeader, kLength) != 0) return false;
  // The header must be a whole line, ended by the text's end, "\n" or "\r\n"; what follows is not
  // looked at.
  if (length == kLength || text[kLength] == '\n') return true;
  return text[kLength] == '\r' && (length == kLength + 1 || text[kLength + 1] == '\n');
}

// Under the lock: the table as it is on disk now. Only a file that was read and is not a table
// is moved aside (and the table starts empty); one that cannot be read now is left as it is.
// False when the table cannot be used for this game, with the reason noted.
bool load_for_update(ScoreTable* loaded) {
  char error[300] = "";
  size_t length = 0;
  // Emptied first so that a missing table comes back as an empty one.
  loaded->count = 0;
  ScoreFileRead read =
      score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error);
  char why[340];
  int bad_line = 0;
  switch (read) {
    case ScoreFileRead::kMissing: return true;
    case ScoreFileRead::kRead:
      // A malformed table falls through to be moved aside, with its bad line in why.
      if (parse_score_table(read_buffer, length, loaded, &bad_line)) return true;
      std::snprintf(why, sizeof why, "was malformed (line %d)", bad_line);
      break;
    case ScoreFileRead::kTooLong:
      std::snprintf(why, sizeof why, "was too long for a score table");
      break;
    case ScoreFileRead::kNotAFile:
    // A table that cannot be read now is not touched: the reason is kept and this game is not
    // recorded.
    case ScoreFileRead::kFailed: note_failure(error, ""); return false;
  }
  // The parse may have filled entries before failing, so the new table starts empty.
  loaded->count = 0;
  char stamp[32];
  aside_stamp(stamp, sizeof stamp);
  char aside[4200];
  // If the table cannot be moved, it stays in place and the caller writes nothing over it.
  if (!score_file_move_aside(stamp, aside, sizeof aside, error, sizeof error)) {
    note_failure(error, "");
    return false;
  }
  char aside_name[1024];
  printable_text(aside, aside_name, sizeof aside_name);
  // A later move overwrites a note not yet printed.
  std::snprintf(aside_note, sizeof aside_note,
                "tovalin: the score table %s %s; it is kept as %s and a new one is started",
                score_file_name(), why, aside_name);
  return true;
}

}  // namespace

// Two lengths only: 20 for a 'Z' time, 25 for one ending in '+hh:mm' or '-hh:mm'.
bool parse_score_time(const char* text, size_t length, int64_t* seconds) {
  if (length != 20 && length != 25) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 4, &year) || text[4] != '-' || !digits(text + 5, 2, &month) || text[7] != '-' ||
      !digits(text + 8, 2, &day) || text[10] != 'T' || !digits(text + 11, 2, &hour) ||
      text[13] != ':' || !digits(text + 14, 2, &minute) || text[16] != ':' ||
      !digits(text + 17, 2, &second)) {
    return false;
  }
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  int offset = 0;
  if (length == 20) {
    if (text[19] != 'Z') return false;
  } else {
    int off_hour = 0, off_minute = 0;
    if ((text[19] != '+' && text[19] != '-') || !digits(text + 20, 2, &off_hour) ||
        text[22] != ':' || !digits(text + 23, 2, &off_minute) || off_hour > 23 || off_minute > 59) {
      return false;
    }
    // Negative for a '-' offset; it is subtracted below, so the result is UTC.
    offset = (off_hour * 60 + off_minute) * 60 * (text[19] == '-' ? -1 : 1);
  }
  *seconds = days_from_civil(year, month, day) * 86400 +
             static_cast<int64_t>(hour * 3600 + minute * 60 + second - offset);
  return true;
}

int insert_score(ScoreTable* into, int32_t score, const char* when) {
  int64_t seconds = 0;
  size_t when_length = std::strlen(when);
  if (when_length >= kScoreTimeSize || !parse_score_time(when, when_length, &seconds)) return -1;
  int rank = 0;
  // Passes higher scores and equal scores played at the same moment or before, so ties keep their
  // order.
  while (rank < into->count &&
         (into->entries[rank].score > score ||
          (into->entries[rank].score == score && into->entries[rank].seconds <= seconds))) {
    ++rank;
  }
  if (rank >= kScoreTableSize) return -1;
  // A full table drops its last entry in the shift; otherwise the shift fills the free slot at
  // count.
  int last = into->count < kScoreTableSize ? into->count : kScoreTableSize - 1;
  for (int i = last; i > rank; --i) into->entries[i] = into->entries[i - 1];
  ScoreEntry& entry = into->entries[rank];
  entry.score = score;
  entry.seconds = seconds;
  std::memcpy(entry.when, when, when_length + 1);
  if (into->count < kScoreTableSize) ++into->count;
  return rank;
}

bool parse_score_table(const char* text, size_t length, ScoreTable* parsed, int* bad_line) {
  parsed->count = 0;
  size_t pos = 0;
  int line_number = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    size_t line_end = end > pos && text[end - 1] == '\r' ? end - 1 : end;
    const char* line = text + pos;
    size_t line_length = line_end - pos;
    ++line_number;
    *bad_line = line_number;
    if (line_number == 1) {
      if (line_length != sizeof kHeader - 1 || std::memcmp(line, kHeader, line_length) != 0) {
        return false;
      }
    } else if (line_length > 0) {
      size_t tab = 0;
      while (tab < line_length && line[tab] != '\t') ++tab;
      int score = 0;
      // One to nine digits before a tab, so the score always fits an int; a line without a tab
      // fails.
      if (tab == 0 || tab > 9 || tab == line_length ||
          !digits(line, static_cast<int>(tab), &score)) {
        return false;
      }
      char when[kScoreTimeSize];
      size_t when_length = line_length - tab - 1;
      int64_t seconds = 0;
      if (when_length >= sizeof when || !parse_score_time(line + tab + 1, when_length, &seconds)) {
        return false;
      }
      std::memcpy(when, line + tab + 1, when_length);
      when[when_length] = '\0';
      // Its result is ignored: lines below the best ten are dropped, and any order of lines comes
      // out sorted.
      insert_score(parsed, score, when);
    }
    pos = end + 1;
  }
  *bad_line = 1;
  // Empty text has no header line and fails with bad_line 1.
  return line_number >= 1;
}

size_t format_score_table(const ScoreTable& from, char* out, size_t capacity) {
  size_t length = 0;
  int n = std::snprintf(out, capacity, "%s\n", kHeader);
  // n >= capacity means snprintf cut the text short; 0 then says the table does not fit.
  if (n < 0 || static_cast<size_t>(n) >= capacity) return 0;
  length = static_cast<size_t>(n);
  for (int i = 0; i < from.count; ++i) {
    n = std::snprintf(out + length, capacity - length, "%d\t%s\n",
                      static_cast<int>(from.entries[i].score), from.entries[i].when);
    if (n < 0 || static_cast<size_t>(n) >= capacity - length) return 0;
    length += static_cast<size_t>(n);
  }
  return length;
}

bool scores_file_named_ok(const char* path, char* what, size_t what_size) {
  constexpr char kFolder[] = "--scores-file names a folder, not a score table:";
  constexpr char kOther[] = "--scores-file names a link or a special file, not a score table:";
  // A name that is a folder's by its form is turned down before the file system is asked.
  if (score_file_name_is_folder(path)) {
    std::snprintf(what, what_size, "%s", kFolder);
    return false;
  }
  char error[300] = "";
  if (!score_file_locate(path, false, error, sizeof error)) {
    std::snprintf(what, what_size, "--scores-file: %s:", error);
    return false;
  }
  // Only a regular file is read further; nothing there yet is accepted as a table to come.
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
      // A file too long to read whole is judged by its first line just as one read whole, since
      // only the header is checked.
      if (begins_with_header(read_buffer, length)) return true;
      std::snprintf(what, what_size, "--scores-file names a file that is not a score table:");
      return false;
    case ScoreFileRead::kNotAFile: std::snprintf(what, what_size, "%s", kOther); return false;
    // Gone since the look, or unreadable for now: the game says why when it records.
    case ScoreFileRead::kMissing:
    case ScoreFileRead::kFailed: return true;
  }
  // Reached only for a value outside the cases above.
  return true;
}

void scores_start(const char* override_path) {
  enabled = true;
  // The C library loads the time zone the first time it is asked for the local time, and
  // allocates for it: that happens here, at start-up, not when a game ends.
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  table.count = 0;
  aside_note[0] = failure_note[0] = '\0';
  char error[300] = "";
  // Without a place, nothing is read, and every recording returns at once until scores_start
  // succeeds again.
  located = score_file_locate(override_path, true, error, sizeof error);
  if (!located) {
    note_failure(error, "");
    return;
  }
  // The unlock below belongs to the locked path only; this path never held the lock.
  if (!score_file_lock(error, sizeof error)) {
    // Without the lock nothing may be moved; a table that reads whole is still worth knowing.
    size_t length = 0;
    if (score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error) ==
        ScoreFileRead::kRead) {
      int bad_line = 0;
      // A malformed table is kept out of memory but left on disk, since nothing may be moved
      // without the lock.
      if (!parse_score_table(read_buffer, length, &table, &bad_line)) table.count = 0;
    }
    return;
  }
  // Its result is not needed: either way table holds what was read, or is empty.
  load_for_update(&table);
  // A table that cannot be read now may be read when a game ends: the reason is said then.
  failure_note[0] = '\0';
  score_file_unlock();
}

void scores_stop() {
  enabled = false;
  located = false;
  table.count = 0;
  // Notes not yet printed are dropped.
  aside_note[0] = failure_note[0] = '\0';
}

GameRecord scores_record(int32_t score) {
  // Off or without a place, the clock is not read.
  if (!enabled || !located) return GameRecord{false, 0, false};
  char when[kScoreTimeSize];
  score_time_now(when, sizeof when);
  return scores_record_at(score, when);
}

GameRecord scores_record_at(int32_t score, const char* when) {
  GameRecord record{false, 0, false};
  if (!enabled || !located) return record;
  // Clamped to 0..kMaxScore so that the line written reads back within parse_score_table's
  // nine-digit limit.
  if (score < 0) score = 0;
  if (score > kMaxScore) score = kMaxScore;
  char error[300] = "";
  if (!score_file_lock(error, sizeof error)) {
    note_failure(error, "");
    return record;
  }
  // Being static it is not on the stack; load_for_update sets its count to 0 before each use, so
  // no earlier game's entries count.
  static ScoreTable merged;
  if (load_for_update(&merged)) {
    // Taken before the insert, against the table on disk now, which may hold other games' scores;
    // an empty table counts as beaten.
    bool beats_all = merged.count == 0 || score > merged.entries[0].score;
    // A game below the ten best leaves the table as read; it is still written back and counted as
    // recorded.
    insert_score(&merged, score, when);
    size_t length = format_score_table(merged, write_buffer, sizeof write_buffer);
    if (length > 0 && score_file_replace(write_buffer, length, error, sizeof error)) {
      // The kept table changes only after the new text has replaced the file, so it never shows a
      // game that was not written.
      table = merged;
      record.recorded = true;
      record.best = table.entries[0].score;
      // A score of 0 is never a new best, even in an empty table.
      record.new_best = score > 0 && beats_all;
    } else {
      note_failure(error, "");
    }
  }
  // Reached on every path after the lock was taken.
  score_file_unlock();
  return record;
}

const ScoreTable& scores_table() { return table; }

void scores_print_moved_aside(FILE* out) {
  // Only the aside note is printed; a failure note is kept for scores_print_notices.
  if (aside_note[0] != '\0') std::fprintf(out, "%s\n", aside_note);
  aside_note[0] = '\0';
}

void scores_print_notices(FILE* out) {
  if (aside_note[0] != '\0') std::fprintf(out, "%s\n", aside_note);
  if (failure_note[0] != '\0') std::fprintf(out, "%s\n", failure_note);
  aside_note[0] = failure_note[0] = '\0';
}

// Reads without the lock and never moves or writes the table, so a malformed one is only reported.
int scores_list(const char* override_path, FILE* out, FILE* err) {
  char error[300] = "";
  if (!score_file_locate(override_path, false, error, sizeof error)) {
    std::fprintf(err, "tovalin: %s\n", error);
    return 1;
  }
  size_t length = 0;
  // Zeroed so that a missing table lists as empty.
  ScoreTable listed{};
  int bad_line = 0;
  switch (score_file_read(read_buffer, sizeof read_buffer, &length, error, sizeof error)) {
    case ScoreFileRead::kMissing: break;
    case ScoreFileRead::kRead:
      if (parse_score_table(read_buffer, length, &listed, &bad_line)) break;
      std::fprintf(err, "tovalin: %s: not a score table (line %d); left as it is\n",
                   score_file_name(), bad_line);
      return 1;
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
    std::fprintf(out, "rank  score  date and time\n");
    for (int i = 0; i < listed.count; ++i) {
      char local[64];
      score_time_local(listed.entries[i].seconds, local, sizeof local);
      // The score column is at least five wide; a longer score widens its row.
      std::fprintf(out, "%4d  %5d  %s\n", i + 1, static_cast<int>(listed.entries[i].score), local);
    }
  }
  // fflush pushes out the buffered lines so that a failed write shows here; ferror catches an
  // earlier one.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "tovalin: cannot write the scores: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
