// SPDX-License-Identifier: MIT
// A whole seeded game with scripted keys on the fake terminal, its bytes compared with a recording:
// the instruction screen, several hundred passes with moves and shots, a game over, a restart, a
// resize and a repaint, a second game over and the exit. Any change to what the terminal receives,
// byte for byte, shows here; a change that is meant must come with a new recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/main_loop.h"
#include "platform/console/console.h"
#include "platform/model/screen.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/mini_terminal.h"

namespace {

// FNV-1a, 64 bits: enough to tell any two recordings apart.
uint64_t fingerprint(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) {
    ++n;
  }
  return n;
}

// The keys of pass `n`: moves left and right, shots unless `shoot` is off, some passes with none.
const char* scripted_key(int n, bool shoot) {
  // One a pass, in a cycle of eleven passes: "<" left, ">" right, "^" a shot, "." none.
  constexpr char kCycle[] = "<..^.>.>^..";
  switch (kCycle[n % 11]) {
    case '<': return "\x1b[D";
    case '>': return "\x1b[C";
    case '^': return shoot ? " " : "";
    default: return "";
  }
}

// Plays paced passes with scripted keys until the game is over or `limit` passes have run.
// Returns the number of passes.
int play_until_over(int limit, int* pass_number, bool shoot = true) {
  int n = 0;
  while (state == 0 && n < limit) {
    fake::queue_keys(scripted_key((*pass_number)++, shoot));
    EXPECT_TRUE(run_paced_pass());
    ++n;
  }
  return n;
}

struct Recording {
  std::string bytes;
  int passes = 0;
  int game_overs = 0;
};

Recording play_recorded_game() {
  Recording rec;
  fake::reset(30, 100);
  fake::set_waits_advance_clock(true);
  fake::set_clock(500);
  fake::queue_keys("x");  // leaves the instruction screen
  start_up(7);
  int pass_number = 0;
  rec.passes += play_until_over(300, &pass_number);
  // Resized larger, then back, mid-game: a repaint each time.
  fake::request_repaint(35, 120);
  rec.passes += play_until_over(1, &pass_number);
  fake::request_repaint(30, 100);
  rec.passes += play_until_over(20000, &pass_number, false);
  if (state == 1) ++rec.game_overs;
  // Keys the prompt ignores, then a restart.
  for (const char* key : {"q", "Y", " "}) {
    fake::queue_keys(key);
    run_paced_pass();
    ++rec.passes;
  }
  fake::queue_keys("y");
  run_paced_pass();
  rec.passes += play_until_over(20000, &pass_number, false);
  if (state == 1) ++rec.game_overs;
  fake::queue_keys("n");
  EXPECT_FALSE(run_paced_pass());
  console_flush();
  rec.bytes = fake::take_written();
  return rec;
}

TEST(RecordedGame, TheTerminalReceivesTheRecordedBytes) {
  Recording rec = play_recorded_game();
  EXPECT_GE(rec.passes, 500) << rec.passes;
  EXPECT_EQ(rec.game_overs, 2);
  // What the script covers: the game's empty screen painted at the start, the instruction screen,
  // its clear and the two repaints, the prompt, the exit.
  for (const char* shown : {"按任意键开始游戏", "\x1b[2J", "GAME OVER", "EXIT"}) {
    EXPECT_NE(rec.bytes.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(count(rec.bytes, "\x1b[2J"), 4);
  EXPECT_EQ(rec.bytes.size(), 31681u);
  EXPECT_EQ(fingerprint(rec.bytes), 12899811081060748042ULL);
  // One column left is a backspace, never ESC [ D.
  EXPECT_EQ(count(rec.bytes, "\x1b[D"), 0);
  // The terminal that took it all shows what the game drew last.
  MiniTerminal terminal(35, 120);
  terminal.feed(rec.bytes);
  for (int r = 0; r < 23; ++r) {
    EXPECT_EQ(terminal.row_text(r).substr(0, 44), console_screen().row_text(r).substr(0, 44))
        << "row " << r;
  }
  // The same script gives the same bytes: nothing in the game depends on anything but the seed,
  // the clock and the keys.
  EXPECT_EQ(play_recorded_game().bytes, rec.bytes);
}

}  // namespace
