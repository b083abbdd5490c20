// SPDX-License-Identifier: MIT
// Watching a replay in the terminal (tovalin --replay): the same passes as the verification
// (core/replay_run.h), drawn, at the pace of the wall clock times the speed. Space or "p" pauses
// and goes on; "+" and "-" step the speed through ½×, 1×, 2×, 4×, 8×; the right arrow jumps
// 10 s of game time ahead; "q" ends (Ctrl+C too, as in a game); leaving the terminal (a lost
// focus, a suspension) pauses it. "回放" and the speed stand on a
// row of the panel the game leaves free. At the end the game-over prompt shows with the final
// score, and any key returns.
#pragma once

#include "core/replay.h"

// The speeds, in halves: ½×, 1×, 2×, 4×, 8×.
constexpr int kReplaySpeedHalves[] = {1, 2, 4, 8, 16};
// The panel's row the replay's mark takes: between the prompt and the best score, free in play.
constexpr int kReplayRow = 3;

// Plays the replay on the console (open, the screen the game's). Returns once the viewer has
// ended it, or has pressed a key at its end.
void watch_replay(const Replay& replay);
