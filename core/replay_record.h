// SPDX-License-Identifier: MIT
// The recording of every game as it is played (core/replay.h): the loop tells it of each frame
// with the key and the clock of its pass, and of the frame that ended the game. It keeps them in
// a fixed buffer (no allocation, no write during play); the score table writes the replay out
// when the game ends. A game that reads more keys than a replay holds, or runs past the clock's
// range, plays on unrecorded. The rules know nothing of it.
#pragma once

#include <cstdint>

#include "core/replay.h"

// A new game begins (start-up, "y" at the prompt): its first frame begins its recording.
void recording_new_game();
// A frame is played at `clock` with `key` (0: none) read by its pass, before its steps run.
void recording_frame(int32_t clock, uint8_t key);
// The game paused at `clock`, the millisecond the pass that paused takes (the game clock stood
// still from then until the resume): kept as a kKeyPause at that ms, which a replay plays as the
// pass that paused and the one that resumed.
void recording_pause(int32_t clock);
// The frame at `clock` ended the game, with the score in the records.
void recording_game_over(int32_t clock);
// The clock at the start of the game recorded last (its replay counts from it).
int32_t recording_start_clock();
// The replay of the game that ended last, or nullptr when it was not kept (or none ended).
const Replay* recorded_replay();

// The start of a game as a replay keeps it: the random state and the records a game inherits,
// as offsets from `start`.
ReplayStart replay_start_of_records(int32_t start);
// Sets every record to what the game of a replay starts from, with its start at clock `start`:
// the start values, the limits and speeds, and what the replay says it inherited.
void apply_replay_start(const ReplayStart& replay_start, int32_t start);
