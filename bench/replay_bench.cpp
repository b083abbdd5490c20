// SPDX-License-Identifier: MIT
// How much faster than real time a replay verifies, and how large it is: a game played live on
// the real loop over a terminal of its own (a clock that jumps by the waits, keys from a player
// who looks every 40 ms of play, steps aside from what falls and fires every 250 ms), until it is
// lost, or for --minutes of play and then lost on purpose; its replay verified from its text.
// The player's games reach the late game (both speeds at their floor after 280 s) and last about
// five minutes there. Prints the game's length, the replay's size and keys (and the size a
// 10-minute game at that pace takes), the time the verification took and the ratio.
//
//   replay_bench [--seed N] [--minutes M]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "core/main_loop.h"
#include "core/replay.h"
#include "core/replay_record.h"
#include "core/replay_run.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/model/screen.h"
#include "platform/terminal.h"
#include "state/game_state.h"

namespace {
int32_t now_ms = 0;
std::deque<uint8_t> typed;
}  // namespace

int32_t wall_clock() { return now_ms; }
void terminal_show(const ScreenUpdate&) {}
void terminal_show_notice(const char*, size_t) {}
int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
  int n = 0;
  while (n < capacity && !typed.empty()) {
    buffer[n++] = typed.front();
    typed.pop_front();
  }
  if (n == 0 && timeout_ms > 0) now_ms += timeout_ms;
  return n;
}
void terminal_set_exit_row(int) {}
void terminal_set_summary(const char*) {}
bool terminal_take_repaint(int*, int*) { return false; }
bool terminal_take_resumed() { return false; }

namespace {

void type(const char* bytes) {
  for (const char* p = bytes; *p != '\0'; ++p) typed.push_back(static_cast<uint8_t>(*p));
}

// How soon an enemy reaches the ship standing with its nose in column x: the rows between the
// lowest enemy in the ship's three columns and the ship, or kRows when none is there.
int danger_rows(int x) {
  int nearest = kRows;
  for (int i = 0; i < enemy.num; ++i) {
    if (enemy.x[i] < x - 1 || enemy.x[i] > x + 1 || enemy.y[i] > player.y + 1) continue;
    int rows = static_cast<unsigned char>(player.y) - static_cast<int>(enemy.y[i]);
    if (rows < nearest) nearest = rows;
  }
  return nearest;
}

// The player's next key, if any: towards the safest column near the ship, or a shot when
// `shoot`; `lose` steers into the nearest enemy instead. Returns whether a key was pressed.
bool next_key(bool lose, bool shoot) {
  if (!typed.empty()) return false;
  const int ship = static_cast<int>(static_cast<unsigned char>(player.x));  // 1..18
  auto worth = [ship](int x) { return danger_rows(x) * 8 - (x > ship ? x - ship : ship - x); };
  int best = ship;
  for (int x = 1; x <= kCols - 2; ++x) {
    if (x < ship - 4 || x > ship + 4) continue;
    if (lose ? worth(x) < worth(best) : worth(x) > worth(best)) best = x;
  }
  // Where the ship stands is safe enough: no move.
  if (!lose && danger_rows(ship) > 6) best = ship;
  if (best < ship) {
    type("\x1b[D");
  } else if (best > ship) {
    type("\x1b[C");
  } else if (shoot) {
    type(" ");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 11;
  int32_t minutes = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atoi(argv[i + 1]);
  }
  console_open(kGameNeeds, 30, 100, true);
  now_ms = 500;
  type("x");
  start_up(seed);
  const int32_t length_ms = minutes * 60000;
  // A look every kLookMs of play, a key only where it matters or every kShotMs a shot: a
  // player's pace.
  constexpr int32_t kLookMs = 40;
  constexpr int32_t kShotMs = 250;
  int32_t last_look = 0;
  int32_t last_key = 0;
  while (state == 0) {
    run_paced_pass();
    int32_t played = clock_gap(recording_start_clock(), game_clock());
    if (played - last_look < kLookMs) continue;
    last_look = played;
    if (next_key(played > length_ms, played - last_key >= kShotMs)) last_key = played;
  }
  run_paced_pass();  // the prompt
  const Replay* recorded = recorded_replay();
  if (recorded == nullptr) {
    std::fprintf(stderr, "replay_bench: the game was not recorded\n");
    return 1;
  }
  static char text[kReplayMaxBytes];
  size_t size = format_replay(*recorded, text, sizeof text);
  auto replay = std::make_unique<Replay>();
  ReplayFault fault{};
  if (size == 0 || !parse_replay(text, size, false, replay.get(), &fault)) {
    std::fprintf(stderr, "replay_bench: the replay does not read back: %s\n", fault.reason);
    return 1;
  }
  std::printf("game: %.1f s of play, score %d, enemies every %d ms, bullets every %d ms\n",
              replay->end_ms / 1000.0, static_cast<int>(replay->score),
              static_cast<int>(enemy.speed), static_cast<int>(bullet.speed));
  std::printf("replay: %zu bytes, %d keys (%.1f KB per 10 minutes)\n", size,
              static_cast<int>(replay->count), size / 1024.0 * 600000.0 / replay->end_ms);
  auto started = std::chrono::steady_clock::now();
  ReplayOutcome outcome = verify_replay(*replay);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("verify: %.3f s for %lld passes, score %d (%s)\n", seconds,
              static_cast<long long>(outcome.passes), static_cast<int>(outcome.score),
              outcome_matches(outcome, *replay) ? "equal" : "NOT equal");
  std::printf("ratio: %.0f times faster than real time\n", replay->end_ms / 1000.0 / seconds);
  return outcome_matches(outcome, *replay) ? 0 : 1;
}
