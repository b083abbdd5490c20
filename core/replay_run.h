// SPDX-License-Identifier: MIT
// A replay played through the game's own loop (core/main_loop.h): its keys on a clock that steps
// from event to event, one pass at each moment the live loop would have woken for, and one at
// each key. Verifying plays it without drawing, as fast as the machine goes; watching plays the
// same passes drawn, at the pace of the wall clock (core/replay_watch.h).
#pragma once

#include <cstdint>

#include "core/replay.h"

// Steps a replay pass by pass. The game clock of a replay counts from 0 at the game's start.
class ReplayStepper {
 public:
  // Sets the records to the replayed game's start; its frames are drawn when `drawn`.
  ReplayStepper(const Replay& replay, bool drawn);

  // Whether the game is over, or has passed the moment the replay says it ended (a replay that
  // does not end as it says); no pass runs after that.
  bool done() const { return ended_ || stopped_; }
  // Whether the game ended (its last frame played).
  bool ended() const { return ended_; }
  // The game ms of the next pass, valid while !done().
  int64_t next_ms() const;
  // Runs the next pass.
  void step();
  // The game ms of the last pass run (0 before the first).
  int32_t now_ms() const { return now_; }
  int64_t passes() const { return passes_; }

 private:
  const Replay& replay_;
  int32_t next_key_ = 0;
  int32_t now_ = 0;
  int64_t due_ = 1;  // the first frame follows the start in the next ms
  bool ended_ = false;
  bool stopped_ = false;
  int64_t passes_ = 0;
};

struct ReplayOutcome {
  bool ended;      // the game ended, by the replay's end time at the latest
  int32_t score;   // the score it reached
  int32_t end_ms;  // when it ended, or the recorded end it was followed to
  int64_t passes;  // the passes run
};

// Plays the replay without drawing: the score it reaches.
ReplayOutcome verify_replay(const Replay& replay);

// Whether an outcome is the one the replay recorded.
inline bool outcome_matches(const ReplayOutcome& outcome, const Replay& replay) {
  return outcome.ended && outcome.score == replay.score;
}
