// SPDX-License-Identifier: MIT
// The replay commands of the command line: tovalin --verify FILE and tovalin --replay N|FILE.
#pragma once

#include <cstdio>

#include "core/replay.h"

// Exit statuses of --verify: the score reached is the one recorded, it is not, or the file is
// not a replay (it cannot be read, or it is malformed: the reason names its line).
constexpr int kVerifyEqual = 0;
constexpr int kVerifyNotEqual = 1;
constexpr int kVerifyNotAReplay = 2;

// tovalin --verify FILE: plays the replay without drawing and prints the score it reaches and
// whether it is the one recorded, one line to out; a file that is not a replay is said on err.
int replay_verify_file(const char* path, FILE* out, FILE* err);

// tovalin --replay N|FILE, before the terminal is taken: reads the replay of the game at rank N
// (1..10) of the score table (scores_path: --scores-file, or nullptr), or the replay in FILE (a
// name that is not a rank; "./3" for a file named 3). False when there is none or it is not a
// replay, said on err.
bool replay_load(const char* what, const char* scores_path, FILE* err);
// The replay replay_load read.
const Replay& loaded_replay();
