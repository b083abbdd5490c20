// SPDX-License-Identifier: MIT
#include "platform/keys/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys/key_bytes.h"

namespace {

// One read from the terminal: its bytes and the clock when they arrived.
struct Chunk {
  std::string bytes;
  int32_t at_ms;
};

// A key as the game receives it: one byte, or a prefix and a scan code.
struct Key {
  // One byte for a plain key, two for a prefixed one.
  std::vector<int> bytes;
};
Key plain(uint8_t byte) { return {{byte}}; }
Key extended(uint8_t code) { return {{kKeyPrefixExtended, code}}; }
Key function(int n) { return {{kKeyPrefixFunction, key_function(n)}}; }

struct Case {
  const char* name;
  std::vector<Chunk> reads;
  std::vector<Key> keys;  // every key the game receives, in order
  int32_t end_ms;         // the clock when the keys are taken after the last read
};

// Flattens the keys into the byte stream the game reads, so one comparison checks the prefixes and
// the order together.
std::vector<int> bytes_of(const std::vector<Key>& keys) {
  std::vector<int> bytes;
  for (const Key& key : keys) bytes.insert(bytes.end(), key.bytes.begin(), key.bytes.end());
  return bytes;
}

// The keys the game receives; focus_lost, when given, whether a focus-out was reported.
std::vector<int> decode(const Case& c, bool* focus_lost = nullptr) {
  // Keys already due at a chunk's arrival time are drained before its bytes are fed, as a game
  // polling between reads would see them; a lone escape, for example, can resolve by time before
  // the next chunk arrives.
  KeyDecoder decoder;
  std::vector<int> keys;
  uint8_t key;
  bool lost = false;
  for (const Chunk& chunk : c.reads) {
    while (decoder.next(&key, chunk.at_ms)) keys.push_back(key);
    for (char b : chunk.bytes) decoder.feed(static_cast<uint8_t>(b), chunk.at_ms);
    // Taking the flag clears it, so it is OR-ed in to keep a focus-out reported by an earlier
    // chunk.
    lost = decoder.take_focus_lost() || lost;
  }
  while (decoder.next(&key, c.end_ms)) keys.push_back(key);
  if (focus_lost != nullptr) *focus_lost = lost;
  // The flag was taken after the last chunk, so a further take must report nothing.
  EXPECT_FALSE(decoder.take_focus_lost()) << c.name << ": taking the answer clears it";
  return keys;
}

// Spaces separate the numbers so that, for example, 1 2 and 12 print differently.
std::string printable(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += std::to_string(k) + " ";
  return s;
}

const Key kUp = extended(kKeyUp), kDown = extended(kKeyDown), kLeft = extended(kKeyLeft),
          kRight = extended(kKeyRight), kHome = extended(kKeyHome), kEnd = extended(kKeyEnd),
          kEscape = plain(kKeyEscape);

// The timing cases pin down the escape timeout: an ESC at 0 is still pending at 39 ms and a key by
// 40 ms, so at 100 ms the bytes "[A" arrive as plain keys, and an unfinished "ESC [1;" is dropped
// with no key at all.
const Case kCases[] = {
    {"plain keys are themselves",
     {{" yn H\x03", 0}},
     {plain(kKeySpace), plain(kKeyYes), plain(kKeyNo), plain(' '), plain('H'), plain('\x03')},
     0},
    {"up, down, right, left", {{"\x1b[A\x1b[B\x1b[C\x1b[D", 0}}, {kUp, kDown, kRight, kLeft}, 0},
    {"application-cursor arrows", {{"\x1bOA\x1bOD", 0}}, {kUp, kLeft}, 0},
    {"arrows with modifiers", {{"\x1b[1;5A\x1b[1;2D", 0}}, {kUp, kLeft}, 0},
    {"home in every form",
     {{"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;5H", 0}},
     {kHome, kHome, kHome, kHome, kHome},
     0},
    {"end in every form", {{"\x1b[F\x1bOF\x1b[4~\x1b[8~", 0}}, {kEnd, kEnd, kEnd, kEnd}, 0},
    {"page up/down, insert, delete",
     {{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", 0}},
     {extended(kKeyPageUp), extended(kKeyPageDown), extended(kKeyInsert), extended(kKeyDelete)},
     0},
    {"F1..F4 in SS3 and CSI forms",
     {{"\x1bOP\x1bOS\x1b[11~\x1b[1;2Q", 0}},
     {function(1), function(4), function(1), function(2)},
     0},
    {"F1..F4 with a parameter other than 1 are not keys",
     {{"\x1b[2P\x1b[5;2Sy", 0}},
     {plain(kKeyYes)},
     0},
    {"F5, F6, F10", {{"\x1b[15~\x1b[17~\x1b[21~", 0}}, {function(5), function(6), function(10)}, 0},
    {"Linux console F1 and F5", {{"\x1b[[A\x1b[[E", 0}}, {function(1), function(5)}, 0},
    {"F11, F12", {{"\x1b[23~\x1b[24~", 0}}, {extended(kKeyF11), extended(kKeyF12)}, 0},
    {"sequence split across reads", {{"\x1b", 0}, {"[", 5}, {"1;5", 10}, {"C", 15}}, {kRight}, 15},
    {"lone escape resolved by time", {{"\x1b", 0}}, {kEscape}, 40},
    {"lone escape still waiting", {{"\x1b", 0}}, {}, 39},
    {"late byte after a lone escape",
     {{"\x1b", 0}, {"[A", 100}},
     {kEscape, plain('['), plain('A')},
     100},
    {"escape then a plain key", {{"\x1by", 0}}, {kEscape, plain(kKeyYes)}, 0},
    {"two escapes", {{"\x1b\x1b", 0}}, {kEscape, kEscape}, 50},
    {"X10 mouse report", {{"\x1b[M #!y", 0}}, {plain(kKeyYes)}, 0},
    {"SGR mouse report", {{"\x1b[<0;12;5My", 0}}, {plain(kKeyYes)}, 0},
    {"focus reports and unknown CSI", {{"\x1b[I\x1b[O\x1b[99x\x1b[Zn", 0}}, {plain(kKeyNo)}, 0},
    {"pasted block keeps its text, drops its markers",
     {{"\x1b[200~ny\x1b[201~", 0}},
     {plain(kKeyNo), plain(kKeyYes)},
     0},
    {"overlong sequence consumed whole",
     {{"\x1b[" + std::string(60, '1') + "A" + "y", 0}},
     {plain(kKeyYes)},
     0},
    {"half sequence dropped after the timeout", {{"\x1b[1;", 0}}, {}, 100},
    {"control byte inside a sequence starts afresh", {{"\x1b[1\x03", 0}}, {plain('\x03')}, 0},
    {"keypad in application mode", {{"\x1bOq\x1bOM", 0}}, {plain('1'), plain(kKeyEnter)}, 0},
};

TEST(KeyDecoder, TurnsTerminalBytesIntoConsoleKeyCodes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(printable(decode(c)), printable(bytes_of(c.keys))) << c.name;
  }
}

TEST(KeyDecoder, AFocusOutIsNotedAndNoFocusReportIsAKey) {
  struct FocusCase {
    Case c;
    bool lost;
  };
  // A focus report counts only when its three bytes arrive close together: split 5 ms apart it is
  // still a focus-out, but 100 ms apart the escape has already timed out.
  const FocusCase cases[] = {
      {{"focus out", {{kFocusOutReport, 0}}, {}, 0}, true},
      {{"focus in", {{kFocusInReport, 0}}, {}, 0}, false},
      {{"between keys",
        {{std::string("p") + kFocusOutReport + "p", 0}},
        {plain('p'), plain('p')},
        0},
       true},
      {{"out, then in again", {{std::string(kFocusOutReport) + kFocusInReport, 0}}, {}, 0}, true},
      {{"split across reads", {{"\x1b[", 0}, {"O", 5}}, {}, 5}, true},
      // Not a focus report: ESC O O is SS3 with an unknown final; ESC [ 1 O has a parameter.
      {{"look-alikes", {{"\x1bOO\x1b[1Oy", 0}}, {plain(kKeyYes)}, 0}, false},
      {{"its bytes too far apart",
        {{"\x1b", 0}, {"[O", 100}},
        {kEscape, plain('['), plain('O')},
        100},
       false},
  };
  for (const FocusCase& f : cases) {
    bool lost = false;
    EXPECT_EQ(printable(decode(f.c, &lost)), printable(bytes_of(f.c.keys))) << f.c.name;
    EXPECT_EQ(lost, f.lost) << f.c.name;
  }
  // A focus-out that has been fed but not taken must not survive a reset.
  KeyDecoder decoder;
  for (char b : std::string(kFocusOutReport)) decoder.feed(static_cast<uint8_t>(b), 0);
  decoder.reset();
  EXPECT_FALSE(decoder.take_focus_lost()) << "reset drops it";
}

TEST(KeyDecoder, AnySplitDecodesAsOneRead) {
  const std::string stream = "\x1b[A \x1bOB\x1b[1;5C\x1b[15~y\x1b[<0;1;2M\x1b[5~n";
  Case whole{"whole", {{stream, 0}}, {}, 0};
  std::vector<int> expected = decode(whole);
  for (size_t split = 1; split < stream.size(); ++split) {
    // The second half arrives 3 ms after the first, well before a lone escape resolves at 40 ms in
    // the cases above, so every split point must decode exactly as the whole stream does.
    Case parts{"split", {{stream.substr(0, split), 0}, {stream.substr(split), 3}}, {}, 3};
    EXPECT_EQ(printable(decode(parts)), printable(expected)) << "split at " << split;
  }
}

}  // namespace
