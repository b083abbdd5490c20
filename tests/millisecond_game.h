// SPDX-License-Identifier: MIT
// The game of a loop that passes every millisecond, which the game's own loop, asleep whenever
// nothing can change, must play exactly: a digest of all a pass could change, the digests of a
// game played one pass a millisecond, and a run of the sleeping loop checked against them pass
// by pass and through every millisecond it sleeps.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/main_loop.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/model/screen.h"
#include "rules/rules.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"

namespace millisecond_game {

// Calls f with each clock reading a clock-time field of the records holds (one, or each slot).
template <typename Field, typename F>
void for_each_clock_time(Field& field, F f) {
  if constexpr (std::is_array_v<Field>) {
    for (auto& time : field) f(time);
  } else {
    f(field);
  }
}

// Whether a field is the deadline of a step that has nothing to move: passes every millisecond
// re-arm it, the sleeping loop catches up on it in its next frame.
inline bool idle_deadline(const void* field) {
  return (field == &move_time && bullet_step_idle()) ||
         (field == &bu_move_time && buff_step_idle()) || (field == &lv_c_time && speed_up_idle());
}

// Everything a pass could change that a player or a later pass could tell apart: the records
// and the game's part of the screen, cell by cell. Clock values count from `base`, so that a game
// started at another clock reading gives the same digest. Without idle deadlines: all of it but
// the deadlines of idle steps and the pass's key byte, which is what a sleeping loop must leave
// as it found it (it catches up on the deadlines, and no pass reads a key while it sleeps).
// Without `pause_lines`, the cells the pause lines take are left out: a game that was paused has
// blanks there.
enum class Deadlines { kAll, kWithoutIdle };
inline uint64_t digest(int32_t base = 0, Deadlines deadlines = Deadlines::kAll,
                       bool pause_lines = true) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  visit_pass_records([&mix, base, deadlines](const auto& field, auto kind) {
    if (deadlines == Deadlines::kWithoutIdle && idle_deadline(&field)) return;
    if constexpr (std::is_same_v<decltype(kind), PlainField>) {
      mix(&field, sizeof field);
    } else {
      for_each_clock_time(field, [&mix, base](int32_t time) {
        int32_t since_base = clock_gap(base, time);
        mix(&since_base, sizeof since_base);
      });
    }
  });
  if (deadlines == Deadlines::kAll) mix(&ch, sizeof ch);
  const Screen& screen = console_screen();
  for (int r = 0; r < 23; ++r) {
    for (int c = 0; c < 44; ++c) {
      if (!pause_lines && ((r == 1 && c >= 22 && c < 26) || (r == 2 && c >= 22 && c < 31))) {
        continue;
      }
      const Cell& cell = screen.cell(r, c);
      mix(&cell.glyph, sizeof cell.glyph);
      mix(&cell.attr, sizeof cell.attr);
    }
  }
  return h;
}

// Key bytes and the wall-clock ms (since the base) at which they arrive, in order.
using KeySchedule = std::vector<std::pair<int32_t, std::string>>;

// Queues the keys of `schedule` from `next` on that arrive at t; returns whether any did.
inline bool queue_keys_due(const KeySchedule& schedule, size_t& next, int32_t t) {
  bool any = false;
  while (next < schedule.size() && schedule[next].first == t) {
    fake::queue_keys(schedule[next++].second);
    any = true;
  }
  return any;
}

// What the game of a pass every millisecond shows after each millisecond, since the base: the
// whole digest, and the digest without the deadlines of idle steps.
struct Trace {
  std::vector<uint64_t> all;
  std::vector<uint64_t> without_idle;
  int games_over = 0;  // passes that ended a game
};

// A started game, one pass every wall-clock millisecond from `from` + 1 to `to` (since `base`),
// never a wait, with the keys of `schedule`; the digests after each. `after_pass`, when given,
// looks at the game after the pass at each t.
inline Trace play_every_ms(const KeySchedule& schedule, int32_t base, int32_t from, int32_t to,
                           const std::function<void(int32_t t)>& after_pass = {}) {
  Trace trace{std::vector<uint64_t>(to + 1), std::vector<uint64_t>(to + 1)};
  size_t next_key = 0;
  for (int32_t t = from + 1; t <= to; ++t) {
    fake::set_clock(clock_after(base, t));
    queue_keys_due(schedule, next_key, t);
    int8_t was = state;
    run_pass();
    if (state == 1 && was == 0) ++trace.games_over;
    if (after_pass) after_pass(t);
    trace.all[t] = digest(base);
    trace.without_idle[t] = digest(base, Deadlines::kWithoutIdle);
  }
  return trace;
}

// The same started game in the sleeping loop: after each pass the clock jumps to the wake time,
// which is the computed wait or the next key, whichever comes first (a wait of 0: the next
// millisecond, as in the reference). Every pass shows exactly what the reference shows at that
// millisecond; while the loop sleeps the reference changes nothing but the deadlines of idle
// steps. Returns the number of passes.
inline int play_paced(const KeySchedule& schedule, int32_t base, int32_t from, int32_t to,
                      const Trace& reference) {
  size_t next_key = 0;
  int passes = 0;
  int32_t t = from + 1;
  while (t <= to) {
    fake::set_clock(clock_after(base, t));
    queue_keys_due(schedule, next_key, t);
    EXPECT_TRUE(run_paced_pass());
    ++passes;
    uint64_t shown = digest(base);
    EXPECT_EQ(shown, reference.all[t]) << "at " << t << " ms";
    if (shown != reference.all[t]) return passes;
    uint64_t kept = digest(base, Deadlines::kWithoutIdle);
    int32_t wait = console_wait_ms();
    // Positive and bounded: at most the longest interval (a speed-up, 20 s) and 1 ms more, or
    // -1 (a key) at the prompt and while paused.
    if (state == 1 || game_paused()) {
      EXPECT_TRUE(wait == -1 || wait == 0) << wait << " at " << t << " ms";
    } else {
      EXPECT_TRUE(wait >= 0 && wait <= 20001) << wait << " at " << t << " ms";
    }
    int32_t wake = t + 1;
    if (wait != 0) {
      int32_t key_at = next_key < schedule.size() ? schedule[next_key].first : to + 1;
      wake = wait < 0 ? key_at : t + wait;
      if (wake > key_at) wake = key_at;
    }
    for (int32_t skipped = t + 1; skipped < wake && skipped <= to; ++skipped) {
      EXPECT_EQ(reference.without_idle[skipped], kept) << "slept through " << skipped << " ms";
      if (reference.without_idle[skipped] != kept) return passes;
    }
    t = wake;
  }
  return passes;
}

}  // namespace millisecond_game
