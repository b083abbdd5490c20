// SPDX-License-Identifier: MIT
// What the web page asks of the game outside a game: the grids its terminal may get, before it
// starts the first game, and the score table with the replays kept beside it, for its list of
// the best games. The page gives the terminal the widest grid where it fits at a readable font,
// else the one the game needs, so the sizes come from the game's own layout, here; and the
// table, its entries' replays and their names are read as the game reads them, here too.
#include <cinttypes>
#include <cstdio>

#include "core/replay.h"
#include "core/score_replays.h"
#include "core/score_table.h"
#include "display/layout.h"
#include "platform/score/replay_store.h"
#include "platform/score/score_file.h"

namespace {

// One line per game of the table; the text of one replay.
char listing[kScoreTableSize * 96 + 1];
char replay_text[kReplayMaxBytes + 1];

// The table as the game reads it; false when there is none or it is not a table.
bool read_table(ScoreTable* table) {
  static char text[kScoreReadSize];
  size_t length = 0;
  char error[300];
  int bad_line = 0;
  return score_file_read(text, sizeof text, &length, error, sizeof error) == ScoreFileRead::kRead &&
         parse_score_table(text, length, table, &bad_line);
}

}  // namespace

extern "C" {

int tovalin_grid_rows();
int tovalin_grid_needed_cols();
int tovalin_grid_widest_cols();
const char* tovalin_score_list();
const char* tovalin_kept_replay(int rank);

// The rows of every grid: the game's screen.
int tovalin_grid_rows() { return kGameNeeds.rows; }
// The columns the game needs: its panel's widest row.
int tovalin_grid_needed_cols() { return kGameNeeds.cols; }
// The columns of the widest text it draws, the instruction screen's longest line.
int tovalin_grid_widest_cols() { return kWidestTextColumns; }

// The table's games, best first, one line each: "<score> <seconds since 1970 UTC> <1 when its
// replay is kept, else 0>". Empty without a table, or with one that is not a table.
const char* tovalin_score_list() {
  static ScoreTable table;
  listing[0] = '\0';
  if (!read_table(&table)) return listing;
  size_t used = 0;
  for (int i = 0; i < table.count; ++i) {
    const ScoreEntry& entry = table.entries[i];
    int n = std::snprintf(listing + used, sizeof listing - used, "%ld %" PRId64 " %d\n",
                          static_cast<long>(entry.score), entry.seconds,
                          score_replay_kept(entry) ? 1 : 0);
    if (n < 0 || static_cast<size_t>(n) >= sizeof listing - used) break;
    used += static_cast<size_t>(n);
  }
  listing[used] = '\0';
  return listing;
}

// The replay kept for the game at rank (1-based) of the table, as it is stored, terminated; null
// when there is none, or it is longer than any replay.
const char* tovalin_kept_replay(int rank) {
  static ScoreTable table;
  if (!read_table(&table) || rank < 1 || rank > table.count) return nullptr;
  char name[64];
  score_replay_name(table.entries[rank - 1], name, sizeof name);
  size_t length = 0;
  char error[300];
  if (replay_store_read(name, replay_text, sizeof replay_text, &length, error, sizeof error) !=
      ScoreFileRead::kRead) {
    return nullptr;
  }
  replay_text[length] = '\0';
  return replay_text;
}
}
