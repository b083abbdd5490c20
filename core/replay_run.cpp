// SPDX-License-Identifier: MIT
#include "core/replay_run.h"

#include "core/main_loop.h"
#include "state/game_state.h"

ReplayStepper::ReplayStepper(const Replay& replay, bool drawn) : replay_(replay) {
  begin_replayed_game(replay.start, 0, drawn);
  if (replay.end_ms < 1) stopped_ = true;
}

int64_t ReplayStepper::next_ms() const {
  if (next_key_ < replay_.count && replay_.ms[next_key_] <= due_) return replay_.ms[next_key_];
  return due_;
}

void ReplayStepper::step() {
  if (done()) return;
  int64_t at = next_ms();
  if (at > replay_.end_ms) {
    stopped_ = true;
    return;
  }
  uint8_t key = 0;
  if (next_key_ < replay_.count && replay_.ms[next_key_] == at) key = replay_.key[next_key_++];
  now_ = static_cast<int32_t>(at);
  int32_t wait = run_replayed_pass(key, now_);
  ++passes_;
  if (state != 0) {
    ended_ = true;
    return;
  }
  if (wait < 0) {
    // Only while paused, which a replay never is: then only the next key goes on.
    due_ = int64_t{replay_.end_ms} + 1;
  } else {
    due_ = at + (wait > 0 ? wait : 1);
  }
}

ReplayOutcome verify_replay(const Replay& replay) {
  ReplayStepper stepper(replay, false);
  while (!stepper.done()) stepper.step();
  // A game not over by its recorded end was followed up to there.
  return ReplayOutcome{stepper.ended(), fs, stepper.ended() ? stepper.now_ms() : replay.end_ms,
                       stepper.passes()};
}
