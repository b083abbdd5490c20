// SPDX-License-Identifier: MIT
// The score table's text and its time stamps: parsed, ordered, written back, with no file.

#include "core/score_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/score/score_file.h"
#include "platform/score/score_time_format.h"

namespace {

// Renders the table in its order as "score@when " per entry, each followed by a space, so an empty
// table gives an empty string and expectations can be compared as one string.
std::string text_of(const ScoreTable& table) {
  std::string out;
  for (int i = 0; i < table.count; ++i) {
    out += std::to_string(table.entries[i].score) + "@" + table.entries[i].when + " ";
  }
  return out;
}

// Expected seconds are the UTC moment, with the offset subtracted: "1969-12-31T19:30:00-04:30" is
// 19:30 plus 4:30, which is midnight of 1970-01-01, so 0. The rejected cases are a non-leap
// February 29, month 13, a space instead of 'T', no offset, an offset without its colon, hour 24
// and empty text.
TEST(ScoreTime, ParsesIso8601WithItsOffsetAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},          {"1970-01-01T01:00:00+01:00", true, 0},
      {"1969-12-31T19:30:00-04:30", true, 0},     {"2026-12-16T18:19:40+00:00", true, 1797445180},
      {"2024-02-29T00:00:00Z", true, 1709164800}, {"2023-02-29T00:00:00Z", false, 0},
      {"2026-13-01T00:00:00Z", false, 0},         {"2026-12-16 18:19:40Z", false, 0},
      {"2026-12-16T18:19:40", false, 0},          {"2026-12-16T18:19:40+0100", false, 0},
      {"2026-12-16T24:00:00Z", false, 0},         {"", false, 0},
  };
  for (const Case& c : cases) {
    // Preset to -1 so that an output left unwritten cannot match an expected 0 by chance.
    int64_t seconds = -1;
    std::string text = c.text;
    EXPECT_EQ(parse_score_time(text.data(), text.size(), &seconds), c.ok) << text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << text;
    }
  }
}

// The current time is written, then parsed back, and must fall within a minute of time(nullptr).
TEST(ScoreTime, NowIsWrittenSoThatItReadsBackAsThisMoment) {
  char now[kScoreTimeSize];
  score_time_now(now, sizeof now);
  int64_t seconds = 0;
  ASSERT_TRUE(parse_score_time(now, std::strlen(now), &seconds)) << now;
  // A wrong offset would be off by hours; a minute covers a slow machine.
  EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(std::time(nullptr))), 60) << now;
  char local[64];
  score_time_local(seconds, local, sizeof local);
  // The date and clock time score_time_local gives for that moment must match the first 10
  // characters and characters 11 to 18 of the written text, so the text carries local time with
  // the local offset.
  EXPECT_EQ(std::string(local).substr(0, 10), std::string(now, 10));
  EXPECT_EQ(std::string(local).substr(11, 8), std::string(now + 11, 8));
}

// Odd games are written as 12:MM+02:00, which is 10:MM UTC. So the nine at 12:01+02:00 ranks ahead
// of the nines played at minutes 5 and 8. Of the twelve games, the 0 and the 1 fall out.
TEST(ScoreTableOrder, KeepsTheTenBestWithTiesInTheOrderPlayed) {
  ScoreTable table{};
  // Twelve games, played a minute apart; times given in two zones to check they are compared
  // as moments, not as text.
  const int scores[] = {5, 9, 5, 0, 12, 9, 5, 3, 9, 1, 7, 2};
  for (int i = 0; i < 12; ++i) {
    char when[40];
    if (i % 2 == 0) {
      std::snprintf(when, sizeof when, "2026-01-01T10:%02d:00Z", i);
    } else {
      std::snprintf(when, sizeof when, "2026-01-01T12:%02d:00+02:00", i);
    }
    insert_score(&table, scores[i], when);
  }
  EXPECT_EQ(text_of(table),
            "12@2026-01-01T10:04:00Z 9@2026-01-01T12:01:00+02:00 9@2026-01-01T12:05:00+02:00 "
            "9@2026-01-01T10:08:00Z 7@2026-01-01T10:10:00Z 5@2026-01-01T10:00:00Z "
            "5@2026-01-01T10:02:00Z 5@2026-01-01T10:06:00Z 3@2026-01-01T12:07:00+02:00 "
            "2@2026-01-01T12:11:00+02:00 ");
  // Full: a game below the tenth, or equal to it but later, is not kept.
  EXPECT_EQ(insert_score(&table, 2, "2026-01-01T11:00:00Z"), -1);
  EXPECT_EQ(insert_score(&table, 1, "2026-01-01T09:00:00Z"), -1);
  // Equal to the tenth but earlier than it: it goes before it.
  EXPECT_EQ(insert_score(&table, 2, "2026-01-01T09:00:00Z"), 9);
}

// Parsing skips the blank line and sorts best first. Formatting writes the header and then the
// entries in that order.
TEST(ScoreTableText, RoundTripsAndNamesTheFirstBadLine) {
  const std::string good =
      "# tovalin scores 1\n7\t2026-01-01T10:00:00Z\n\n12\t2026-01-02T10:00:00+05:30\n";
  ScoreTable table{};
  int bad_line = 0;
  ASSERT_TRUE(parse_score_table(good.data(), good.size(), &table, &bad_line));
  EXPECT_EQ(text_of(table), "12@2026-01-02T10:00:00+05:30 7@2026-01-01T10:00:00Z ");
  char out[512];
  size_t length = format_score_table(table, out, sizeof out);
  EXPECT_EQ(std::string(out, length),
            "# tovalin scores 1\n12\t2026-01-02T10:00:00+05:30\n7\t2026-01-01T10:00:00Z\n");
  // A 30-byte buffer cannot hold the text, so the result is 0.
  EXPECT_EQ(format_score_table(table, out, 30), 0u);  // does not fit: nothing half written

  const std::pair<std::string, int> bad[] = {
      {"", 1},
      {"# tovalin scores 2\n", 1},
      {"7\t2026-01-01T10:00:00Z\n", 1},
      {"# tovalin scores 1\n7 2026-01-01T10:00:00Z\n", 2},
      {"# tovalin scores 1\n7\t2026-01-01T10:00:00Z\n-3\t2026-01-01T10:00:00Z\n", 3},
      {"# tovalin scores 1\n1234567890\t2026-01-01T10:00:00Z\n", 2},
      {"# tovalin scores 1\n7\t2026-01-01T10:00:0", 2},  // torn
      {"# tovalin scores 1\n\t2026-01-01T10:00:00Z\n", 2},
  };
  for (const auto& [text, line] : bad) {
    EXPECT_FALSE(parse_score_table(text.data(), text.size(), &table, &bad_line)) << text;
    EXPECT_EQ(bad_line, line) << text;
  }
}

// A header after one byte-order mark is accepted, and version 0 is still a header. A trailing
// space or letter, too many digits, a partial or doubled mark and a misspelt header give -1.
TEST(ScoreTableText, TheHeaderGivesTheVersionAfterAByteOrderMarkIfAny) {
  struct Case {
    std::string text;
    int version;  // -1: not a table's header
  };
  const Case cases[] = {
      {"# tovalin scores 1\n", 1},
      {"# tovalin scores 1", 1},
      {"# tovalin scores 1\r\n7\t2026-01-01T10:00:00Z\r\n", 1},
      {"\xEF\xBB\xBF# tovalin scores 1\n", 1},
      {"# tovalin scores 2\n", 2},
      {"# tovalin scores 17\nanything a later game writes\n", 17},
      {"\xEF\xBB\xBF# tovalin scores 2\n", 2},
      {"# tovalin scores 0\n", 0},
      {"# tovalin scores \n", -1},
      {"# tovalin scores 1x\n", -1},
      {"# tovalin scores 1 \n", -1},
      {"# tovalin scores 1234567890\n", -1},
      {"\xEF\xBB# tovalin scores 1\n", -1},
      {"\xEF\xBB\xBF\xEF\xBB\xBF# tovalin scores 1\n", -1},
      {"# tovalin score 1\n", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_table_version(c.text.data(), c.text.size()), c.version) << c.text;
    // A text begins with a header exactly when its version is 0 or more.
    EXPECT_EQ(begins_with_score_header(c.text.data(), c.text.size()), c.version >= 0) << c.text;
  }
  // A table after a byte-order mark reads as without it; one of another version does not read.
  const std::string marked = "\xEF\xBB\xBF# tovalin scores 1\r\n7\t2026-01-01T10:00:00Z\r\n";
  ScoreTable table{};
  int bad_line = 0;
  ASSERT_TRUE(parse_score_table(marked.data(), marked.size(), &table, &bad_line));
  EXPECT_EQ(text_of(table), "7@2026-01-01T10:00:00Z ");
  const std::string later = "# tovalin scores 2\n7\t2026-01-01T10:00:00Z\n";
  EXPECT_FALSE(parse_score_table(later.data(), later.size(), &table, &bad_line));
  EXPECT_EQ(bad_line, 1);
}

// Since 37 and 150 share no factor, (i*37)%150 gives each score from 0 to 149 once, so the best
// ten are 149 down to 140.
TEST(ScoreTableText, AHandMadeTableOfManyLinesKeepsTheBestTen) {
  std::string text = "# tovalin scores 1\n";
  for (int i = 0; i < 150; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d\t2026-01-01T10:%02d:%02d+05:30\n", (i * 37) % 150, i / 60,
                  i % 60);
    text += line;
  }
  // The generated text must be longer than 4096 bytes.
  ASSERT_GT(text.size(), 4096u);
  ScoreTable table{};
  int bad_line = 0;
  ASSERT_TRUE(parse_score_table(text.data(), text.size(), &table, &bad_line)) << bad_line;
  ASSERT_EQ(table.count, kScoreTableSize);
  for (int i = 0; i < kScoreTableSize; ++i) EXPECT_EQ(table.entries[i].score, 149 - i);
}

}  // namespace
