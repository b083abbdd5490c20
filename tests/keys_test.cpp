// SPDX-License-Identifier: MIT
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One read from the terminal: its bytes and the clock when they arrived.
struct Chunk {
  std::string bytes;
  int32_t at_ms;
};

struct Case {
  const char* name;
  std::vector<Chunk> reads;
  std::vector<int> keys;  // every key byte the game receives, in order
  int32_t end_ms;         // the clock when the keys are taken after the last read
};

std::vector<int> decode(const Case& c) {
  KeyDecoder decoder;
  std::vector<int> keys;
  uint8_t key;
  for (const Chunk& chunk : c.reads) {
    while (decoder.next(&key, chunk.at_ms)) keys.push_back(key);
    for (char b : chunk.bytes) decoder.feed(static_cast<uint8_t>(b), chunk.at_ms);
  }
  while (decoder.next(&key, c.end_ms)) keys.push_back(key);
  return keys;
}

std::string printable(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += std::to_string(k) + " ";
  return s;
}

const Case kCases[] = {
    {"plain keys are themselves", {{" yn H\x03", 0}}, {32, 121, 110, 32, 72, 3}, 0},
    {"up, down, right, left", {{"\x1b[A\x1b[B\x1b[C\x1b[D", 0}}, {224, 72, 224, 80, 224, 77, 224, 75}, 0},
    {"application-cursor arrows", {{"\x1bOA\x1bOD", 0}}, {224, 72, 224, 75}, 0},
    {"arrows with modifiers", {{"\x1b[1;5A\x1b[1;2D", 0}}, {224, 72, 224, 75}, 0},
    {"home in every form", {{"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;5H", 0}}, {224, 71, 224, 71, 224, 71, 224, 71, 224, 71}, 0},
    {"end in every form", {{"\x1b[F\x1bOF\x1b[4~\x1b[8~", 0}}, {224, 79, 224, 79, 224, 79, 224, 79}, 0},
    {"page up/down, insert, delete", {{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", 0}}, {224, 73, 224, 81, 224, 82, 224, 83}, 0},
    {"F1..F4 in SS3 and CSI forms", {{"\x1bOP\x1bOS\x1b[11~\x1b[1;2Q", 0}}, {0, 59, 0, 62, 0, 59, 0, 60}, 0},
    {"F5, F6, F10", {{"\x1b[15~\x1b[17~\x1b[21~", 0}}, {0, 63, 0, 64, 0, 68}, 0},
    {"Linux console F1 and F5", {{"\x1b[[A\x1b[[E", 0}}, {0, 59, 0, 63}, 0},
    {"F11, F12", {{"\x1b[23~\x1b[24~", 0}}, {224, 133, 224, 134}, 0},
    {"sequence split across reads", {{"\x1b", 0}, {"[", 5}, {"1;5", 10}, {"C", 15}}, {224, 77}, 15},
    {"lone escape resolved by time", {{"\x1b", 0}}, {27}, 40},
    {"lone escape still waiting", {{"\x1b", 0}}, {}, 39},
    {"late byte after a lone escape", {{"\x1b", 0}, {"[A", 100}}, {27, 91, 65}, 100},
    {"escape then a plain key", {{"\x1by", 0}}, {27, 121}, 0},
    {"two escapes", {{"\x1b\x1b", 0}}, {27, 27}, 50},
    {"X10 mouse report", {{"\x1b[M #!y", 0}}, {121}, 0},
    {"SGR mouse report", {{"\x1b[<0;12;5My", 0}}, {121}, 0},
    {"focus reports and unknown CSI", {{"\x1b[I\x1b[O\x1b[99x\x1b[Zn", 0}}, {110}, 0},
    {"pasted block keeps its text, drops its markers", {{"\x1b[200~ny\x1b[201~", 0}}, {110, 121}, 0},
    {"overlong sequence consumed whole", {{"\x1b[" + std::string(60, '1') + "A" + "y", 0}}, {121}, 0},
    {"half sequence dropped after the timeout", {{"\x1b[1;", 0}}, {}, 100},
    {"control byte inside a sequence starts afresh", {{"\x1b[1\x03", 0}}, {3}, 0},
    {"keypad in application mode", {{"\x1bOq\x1bOM", 0}}, {'1', 13}, 0},
};

TEST(KeyDecoder, TurnsTerminalBytesIntoConsoleKeyCodes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(printable(decode(c)), printable(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, AnySplitDecodesAsOneRead) {
  const std::string stream = "\x1b[A \x1bOB\x1b[1;5C\x1b[15~y\x1b[<0;1;2M\x1b[5~n";
  Case whole{"whole", {{stream, 0}}, {}, 0};
  std::vector<int> expected = decode(whole);
  for (size_t split = 1; split < stream.size(); ++split) {
    Case parts{"split", {{stream.substr(0, split), 0}, {stream.substr(split), 3}}, {}, 3};
    EXPECT_EQ(printable(decode(parts)), printable(expected)) << "split at " << split;
  }
}

}  // namespace
