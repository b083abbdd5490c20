// SPDX-License-Identifier: MIT
// The score table's text: the ten best games, kept on disk (platform/score/score_file.h) as plain
// text,
//   # tovalin scores 1
//   <score><TAB><ISO 8601 time with offset>
// best first, ties in the order they were played. Pure code over fixed buffers: no file, no
// clock, nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/score_time_parse.h"

constexpr int kScoreTableSize = 10;
constexpr size_t kScoreTimeSize = 40;  // room for an ISO 8601 time and its terminator
// The score table's text as this game writes it, the version in its header line.
constexpr int kScoreTableVersion = 1;
// The largest table read, in bytes: no table of ten games comes near it, and a hand-made one of
// many more lines fits (the best ten are kept); a file past this is not a table.
constexpr size_t kScoreReadSize = size_t{1} << 20;

struct ScoreEntry {
  int32_t score;
  int64_t seconds;            // the moment, in seconds since 1970-01-01 UTC
  char when[kScoreTimeSize];  // the moment as written, with its offset
};

struct ScoreTable {
  ScoreEntry entries[kScoreTableSize];
  int count;
};

// The table in `text`; false when malformed, with the 1-based number of the first bad line.
// More than ten games are allowed: the best ten are kept. A UTF-8 byte-order mark before the
// header is allowed. A table of another version than kScoreTableVersion is not read (line 1).
bool parse_score_table(const char* text, size_t length, ScoreTable* table, int* bad_line);

// The version in the header line text begins with ("# tovalin scores 2": 2), after a byte-order
// mark if there is one; -1 when it does not begin with a table's header line.
int score_table_version(const char* text, size_t length);

// Whether text begins with a table's header line, of any version (the rest unread).
bool begins_with_score_header(const char* text, size_t length);

// The table as text; returns its length, 0 if it does not fit in capacity bytes.
size_t format_score_table(const ScoreTable& table, char* out, size_t capacity);

// Puts a game in its place: below every better or equal game played before it. Returns its
// 0-based rank, or -1 when it is not among the ten best (or its time is malformed).
int insert_score(ScoreTable* table, int32_t score, const char* when);
