// SPDX-License-Identifier: MIT
#include "core/score_table.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kHeader[] = "# tovalin scores 1";
// The header's words, before its version.
constexpr char kHeaderWords[] = "# tovalin scores ";
// A UTF-8 byte-order mark, which an editor on Windows may put before the header.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// How many bytes of text a byte-order mark takes at its start: 3 or 0.
size_t byte_order_mark(const char* text, size_t length) {
  // sizeof counts the literal's terminating NUL, so one is taken off and only the mark's three
  // bytes are compared.
  constexpr size_t kLength = sizeof kByteOrderMark - 1;
  return length >= kLength && std::memcmp(text, kByteOrderMark, kLength) == 0 ? kLength : 0;
}

}  // namespace

int score_table_version(const char* text, size_t length) {
  size_t pos = byte_order_mark(text, length);
  constexpr size_t kWords = sizeof kHeaderWords - 1;
  if (length - pos < kWords || std::memcmp(text + pos, kHeaderWords, kWords) != 0) return -1;
  pos += kWords;
  size_t digits = 0;
  // The scan stops at ten digits, so a longer run still fails the nine-digit limit below instead
  // of being read in part.
  while (pos + digits < length && digits < 10 && text[pos + digits] >= '0' &&
         text[pos + digits] <= '9') {
    ++digits;
  }
  size_t end = pos + digits;
  // The number must end its line: the text's end, "\n", "\r\n" or a final "\r"; "# tovalin scores
  // 1a" gives -1.
  bool line_ends = end == length || text[end] == '\n' ||
                   (text[end] == '\r' && (end + 1 == length || text[end + 1] == '\n'));
  int version = 0;
  // Nine digits at most always fit an int. Example: "# tovalin scores 12\r\n" gives digits 2,
  // line_ends true and version 12.
  if (digits == 0 || digits > 9 || !line_ends ||
      !read_digits(text + pos, static_cast<int>(digits), &version)) {
    return -1;
  }
  return version;
}

int insert_score(ScoreTable* into, int32_t score, const char* when) {
  int64_t seconds = 0;
  size_t when_length = std::strlen(when);
  // The time must parse and fit ScoreEntry::when with its terminator (39 characters at most);
  // otherwise the table is left as it was.
  if (when_length >= kScoreTimeSize || !parse_score_time(when, when_length, &seconds)) return -1;
  int rank = 0;
  // The rank passes every higher score and every equal score at the same or an earlier moment, so
  // ties keep the order played: with 50 and 40 (t=100), a 40 at t=200 gets rank 2.
  while (rank < into->count &&
         (into->entries[rank].score > score ||
          (into->entries[rank].score == score && into->entries[rank].seconds <= seconds))) {
    ++rank;
  }
  if (rank >= kScoreTableSize) return -1;
  // In a full table the shift starts at the last slot, dropping its entry; otherwise it opens the
  // free slot at count.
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
  size_t pos = byte_order_mark(text, length);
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
      // Blank lines after the header are skipped; any other line needs 1 to 9 digits, a tab, then
      // the time.
      size_t tab = 0;
      while (tab < line_length && line[tab] != '\t') ++tab;
      int score = 0;
      if (tab == 0 || tab > 9 || tab == line_length ||
          !read_digits(line, static_cast<int>(tab), &score)) {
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
      // Its result is not checked: a game below the best ten is dropped, and lines in any order
      // come out sorted.
      insert_score(parsed, score, when);
    }
    pos = end + 1;
  }
  *bad_line = 1;
  // A text with no line at all, empty or only a byte-order mark, fails with bad_line 1.
  return line_number >= 1;
}

bool begins_with_score_header(const char* text, size_t length) {
  return score_table_version(text, length) >= 0;
}

size_t format_score_table(const ScoreTable& from, char* out, size_t capacity) {
  size_t length = 0;
  int n = std::snprintf(out, capacity, "%s\n", kHeader);
  // snprintf returns the length the whole text needs, so n >= capacity means it was cut short and
  // 0 says the table does not fit.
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
