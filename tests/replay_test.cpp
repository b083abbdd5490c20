// SPDX-License-Identifier: MIT
// The replay's text: written and read back, and every fault of a text that is not a replay
// named with its line.

#include "core/replay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The five lines before the keys, with room to change one.
std::string head(const std::string& score = "score 3 5000",
                 const std::string& deadlines = "deadlines -500 -500 -500 500 19500 -") {
  // The default score line ends the game at 5000 ms, the limit the key cases below run into: "4000
  // 32" then "1001 32" puts the second key at 5001 ms.
  return "tovalin replay 1\ngame 0.1.0\nrandom 12345\n" + deadlines + "\n" + score + "\n";
}

// Key times are held as game ms but written as gaps from the key before, the first from 0: 1,
// 2-1=1, 300-2=298, 301-300=1, 2147483647-301=2147483346.
TEST(ReplayText, ReadsBackWhatItWrites) {
  auto replay = std::make_unique<Replay>();
  *replay = Replay{};
  std::snprintf(replay->version, sizeof replay->version, "1.2.3");
  // Each field at an edge of its range; INT32_MIN is spelled -2147483647 - 1 because the literal
  // 2147483648 does not fit an int. The six numbers after the random state come out on the
  // "deadlines" line in this order, with the rapid fire end as the last field because rapid fire
  // is on.
  replay->start = ReplayStart{4294967295u, -2147483647 - 1, 7, 0, 2147483647, -20000, true, 9999};
  replay->score = 999999999;
  replay->end_ms = 2147483647;
  const int32_t ms[] = {1, 2, 300, 301, 2147483647};
  // Key bytes from 1 to 255 are all kept; byte 0 is refused when read, as a case below shows.
  const uint8_t keys[] = {224, 75, 32, 255, 1};
  for (int i = 0; i < 5; ++i) replay->ms[i] = ms[i], replay->key[i] = keys[i];
  replay->count = 5;
  std::string text(4096, '\0');
  size_t length = format_replay(*replay, text.data(), text.size());
  ASSERT_GT(length, 0u);
  text.resize(length);
  EXPECT_EQ(text,
            "tovalin replay 1\ngame 1.2.3\nrandom 4294967295\n"
            "deadlines -2147483648 7 0 2147483647 -20000 9999\nscore 999999999 2147483647\n"
            "1 224\n1 75\n298 32\n1 255\n2147483346 1\n");

  auto back = std::make_unique<Replay>();
  ReplayFault fault{};
  // The false flag says the text is the whole file, not cut short by a bounded read.
  ASSERT_TRUE(parse_replay(text.data(), text.size(), false, back.get(), &fault)) << fault.reason;
  EXPECT_STREQ(back->version, "1.2.3");
  EXPECT_EQ(back->start.random_state, 4294967295u);
  EXPECT_EQ(back->start.bullet_step, -2147483647 - 1);
  EXPECT_EQ(back->start.speed_up, -20000);
  EXPECT_TRUE(back->start.rapid_fire);
  EXPECT_EQ(back->start.rapid_fire_end, 9999);
  EXPECT_EQ(back->score, 999999999);
  EXPECT_EQ(back->end_ms, 2147483647);
  ASSERT_EQ(back->count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(back->ms[i], ms[i]);
    EXPECT_EQ(back->key[i], keys[i]);
  }
  // A buffer one byte short holds none of it.
  EXPECT_EQ(format_replay(*replay, text.data(), length), 0u);
}

TEST(ReplayText, EachFaultIsNamedWithItsLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // A field that is too long is quoted only up to its first 24 characters, as the last case shows.
  const Case cases[] = {
      {"empty", "", "line 1: not a replay: it is empty"},
      {"a score table", "# tovalin scores 1\n12\t2026-12-16T18:19:40+01:00\n",
       "line 1: not a replay: the first line is not \"tovalin replay N\""},
      {"a newer format", "tovalin replay 2\ngame 9.0\n",
       "line 1: replay format 2 is newer than this game reads (1)"},
      {"format not a number", "tovalin replay one\n", "line 1: \"one\" is not a format number"},
      {"a field more on the first line", "tovalin replay 1 x\n",
       "line 1: a field more than \"tovalin replay N\""},
      {"truncated header", "tovalin replay 1\ngame 0.1", "line 2: truncated: the line has no end"},
      {"no random line", "tovalin replay 1\ngame 0.1.0\n", "line 2: no \"random\" line"},
      {"lines swapped", "tovalin replay 1\nrandom 1\ngame 0.1\n", "line 2: \"game ...\" expected"},
      {"random state missing", "tovalin replay 1\ngame 0.1\nrandom\n", "line 3: no random state"},
      {"random state too big", "tovalin replay 1\ngame 0.1\nrandom 4294967296\n",
       "line 3: random state 4294967296 is out of range (0..4294967295)"},
      {"a deadline missing", head("score 3 5000", "deadlines 1 2 3 4 -"),
       "line 4: no rapid fire end"},
      {"a deadline past the clock", head("score 3 5000", "deadlines 1 2 3 4 2147483648 -"),
       "line 4: speed-up 2147483648 is out of range (-2147483648..2147483647)"},
      {"score negative", head("score -3 5000"), "line 5: \"-3\" is not a score"},
      {"end time missing", head("score 3"), "line 5: no end time"},
      {"score line with a field more", head("score 3 5000 7"),
       "line 5: a field more than \"score\" takes"},
      {"end time past 2^31", head("score 3 2147483648"),
       "line 5: end time 2147483648 is out of range (0..2147483647)"},
      {"a key's ms past 2^31", head() + "2147483648 32\n",
       "line 6: game ms 2147483648 is out of range (-2147483648..2147483647)"},
      {"the keys' clock past 2^31", head("score 3 2147483647") + "2147483000 32\n1000 32\n",
       "line 7: a key at 2147484000 ms, past the clock's last (2^31 - 1)"},
      {"keys out of order", head() + "100 32\n-10 32\n",
       "line 7: keys out of order: the clock goes back 10 ms, to 90 ms"},
      {"two keys in one pass", head() + "100 224\n0 75\n", "line 7: a second key at 100 ms"},
      {"a key before the first pass", head() + "0 32\n",
       "line 6: a key at 0 ms, before the first pass"},
      {"a key after the end", head() + "4000 32\n1001 32\n",
       "line 7: a key at 5001 ms, after the game ended (5000 ms)"},
      {"key byte 0", head() + "10 0\n", "line 6: key byte 0 is no key (the game reads it as none)"},
      {"key byte past 255", head() + "10 256\n", "line 6: key byte 256 is not a byte"},
      {"key byte not a number", head() + "10 y\n", "line 6: \"y\" is not a key byte"},
      {"key byte missing", head() + "10\n", "line 6: no key byte after the game ms"},
      {"a field more on a key", head() + "10 32 1\n", "line 6: a field more than \"ms key\""},
      {"a truncated key line", head() + "10 32\n20 3", "line 7: truncated: the line has no end"},
      {"a NUL byte", head() + "10 3" + std::string(1, '\0') + "2\n", "line 6: a NUL byte"},
      {"a control byte", head() + "10\t32\n", "line 6: a byte no replay holds (\\011)"},
      {"two spaces", head() + "10  32\n", "line 6: a stray space"},
      {"a trailing space", head() + "10 32 \n", "line 6: a stray space"},
      {"an empty line", head() + "10 32\n\n", "line 7: an empty line"},
      {"an escape quoted", head() + "1\033[2J 32\n", "line 6: a byte no replay holds (\\033)"},
      {"a long field quoted short", head() + "123456789012345678901234567890 32\n",
       "line 6: \"123456789012345678901234\" is not a game ms"},
  };
  // One Replay is reused for every case; only the result and the reason are checked, not what a
  // failed parse leaves in it.
  auto replay = std::make_unique<Replay>();
  for (const Case& c : cases) {
    ReplayFault fault{};
    EXPECT_FALSE(parse_replay(c.text.data(), c.text.size(), false, replay.get(), &fault)) << c.name;
    EXPECT_STREQ(fault.reason, c.reason) << c.name;
  }
}

TEST(ReplayText, AFileLongerThanAnyReplayIsRefusedByItsLength) {
  auto replay = std::make_unique<Replay>();
  ReplayFault fault{};
  // Cut in the middle of a line, as a bounded read of a 1 GB file leaves it, or at a line end.
  for (const std::string& text : {head() + "10 32\n20 3", head() + "10 32\n"}) {
    EXPECT_FALSE(parse_replay(text.data(), text.size(), true, replay.get(), &fault));
    EXPECT_STREQ(fault.reason, ("line 7: the file goes on past " + std::to_string(kReplayMaxBytes) +
                                " bytes, longer than any replay")
                                   .c_str())
        << text;
  }
  // More keys than a replay holds, each line well formed.
  std::string many = head("score 3 2000000000");
  for (int32_t i = 1; i <= kReplayMaxKeys + 1; ++i) many += "1 32\n";
  EXPECT_FALSE(parse_replay(many.data(), many.size(), false, replay.get(), &fault));
  EXPECT_EQ(fault.line, 6 + kReplayMaxKeys);
  EXPECT_STREQ(fault.reason, ("line " + std::to_string(6 + kReplayMaxKeys) +
                              ": more keys than a replay holds (65536)")
                                 .c_str());
  // And that many, at their longest, fit in kReplayMaxBytes.
  auto longest = std::make_unique<Replay>();
  *longest = Replay{};
  // A long version string, cut by snprintf to what the field holds, with a NUL at its end.
  std::snprintf(longest->version, sizeof longest->version, "%s", "0123456789012345678901234567890");
  // Every signed start field at INT32_MIN, the widest number each can be written as.
  longest->start = ReplayStart{4294967295u,
                               -2147483647 - 1,
                               -2147483647 - 1,
                               -2147483647 - 1,
                               -2147483647 - 1,
                               -2147483647 - 1,
                               true,
                               -2147483647 - 1};
  longest->score = 999999999;
  longest->end_ms = 2147483647;
  longest->count = kReplayMaxKeys;
  for (int32_t i = 0; i < kReplayMaxKeys; ++i) {
    // The last key lands on 2147483647; the first, at 2147483647 - 65536 + 1 = 2147418112, is
    // written as one ten-digit gap and the rest as gaps of 1, each with the three-digit key 255.
    longest->ms[i] = 2147483647 - kReplayMaxKeys + i + 1;
    longest->key[i] = 255;
  }
  // The buffer is exactly kReplayMaxBytes, so a length above 0 shows the longest replay fits that
  // bound.
  std::string text(kReplayMaxBytes, '\0');
  size_t length = format_replay(*longest, text.data(), text.size());
  ASSERT_GT(length, 0u);
  // The false flag reads the formatted text as a whole file, so a text this long must still parse.
  EXPECT_TRUE(parse_replay(text.data(), length, false, replay.get(), &fault)) << fault.reason;
}

}  // namespace
