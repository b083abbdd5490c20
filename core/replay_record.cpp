// SPDX-License-Identifier: MIT
#include "core/replay_record.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/keys/key_bytes.h"
#include "rules/random.h"
#include "state/game_state.h"

namespace {

Replay recording;
bool begun = false;     // the game's first frame has come
bool kept = false;      // what was read so far fits in a replay
bool finished = false;  // the recording is of a game that ended
int32_t start_clock = 0;

}  // namespace

ReplayStart replay_start_of_records(int32_t start) {
  ReplayStart s{};
  s.random_state = random_state();
  s.bullet_step = clock_gap(start, move_time);
  s.enemy_step = clock_gap(start, e_move_time);
  s.pick_up_step = clock_gap(start, bu_move_time);
  s.pick_up_spawn = clock_gap(start, rand_buff_time);
  s.speed_up = clock_gap(start, lv_c_time);
  s.rapid_fire = player.buff_on[kRapidFireSlot] == 1;
  s.rapid_fire_end = s.rapid_fire ? clock_gap(start, player.buff_end[kRapidFireSlot]) : 0;
  return s;
}

void apply_replay_start(const ReplayStart& s, int32_t start) {
  reset_game_state();
  set_starting_limits();
  seed_random(s.random_state);
  move_time = clock_after(start, s.bullet_step);
  e_move_time = clock_after(start, s.enemy_step);
  bu_move_time = clock_after(start, s.pick_up_step);
  rand_buff_time = clock_after(start, s.pick_up_spawn);
  lv_c_time = clock_after(start, s.speed_up);
  player.buff_on[kRapidFireSlot] = s.rapid_fire ? 1 : 0;
  player.buff_end[kRapidFireSlot] = s.rapid_fire ? clock_after(start, s.rapid_fire_end) : 0;
}

void recording_new_game() {
  begun = false;
  kept = false;
  finished = false;
}

void recording_frame(int32_t clock, uint8_t key) {
  if (!begun) {
    // The game starts one ms before its first frame: the pass before it (the instruction
    // screen's end, or "y"), which the first frame follows in the next millisecond.
    begun = true;
    kept = true;
    finished = false;
    start_clock = clock_after(clock, -1);
    std::snprintf(recording.version, sizeof recording.version, "%s", TOVALIN_VERSION);
    recording.start = replay_start_of_records(start_clock);
    recording.count = 0;
  }
  if (!kept || key == 0) return;
  int32_t ms = clock_gap(start_clock, clock);
  if (ms <= 0 || recording.count == kReplayMaxKeys ||
      (recording.count > 0 && ms <= recording.ms[recording.count - 1])) {
    kept = false;  // past what a replay holds
    return;
  }
  recording.ms[recording.count] = ms;
  recording.key[recording.count] = key;
  ++recording.count;
}

void recording_pause(int32_t clock) {
  // A pause before the game's first frame changes nothing the replay plays: that frame comes a
  // millisecond later, and the game's start with it.
  if (begun) recording_frame(clock, kKeyPause);
}

void recording_game_over(int32_t clock) {
  if (!begun) return;
  int32_t ms = clock_gap(start_clock, clock);
  if (ms <= 0 || (recording.count > 0 && ms < recording.ms[recording.count - 1])) kept = false;
  recording.score = fs;
  recording.end_ms = ms;
  finished = true;
}

int32_t recording_start_clock() { return start_clock; }

const Replay* recorded_replay() { return finished && kept ? &recording : nullptr; }
