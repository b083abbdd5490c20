// SPDX-License-Identifier: MIT
// Records games in a score table as the game does when a game ends, for the tests that run
// several recorders at once or kill one at random moments.
//   score_recorder TABLE FIRST STEP COUNT [replays]
// records FIRST, FIRST+STEP, ... (COUNT games), with "replays" each with a replay of its own.
// Prints each score on standard output once it is in the table. Exit status 1 if one was not.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scores.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "replays") == 0)) {
    std::fprintf(stderr, "usage: score_recorder TABLE FIRST STEP COUNT [replays]\n");
    return 2;
  }
  static Replay replay{};
  std::snprintf(replay.version, sizeof replay.version, "0.1.0");
  replay.count = 1;
  replay.key[0] = ' ';
  long first = std::strtol(argv[2], nullptr, 10);
  long step = std::strtol(argv[3], nullptr, 10);
  long count = std::strtol(argv[4], nullptr, 10);
  scores_start(argv[1]);
  int status = 0;
  for (long i = 0; i < count; ++i) {
    int32_t score = static_cast<int32_t>(first + i * step);
    replay.score = score;
    replay.end_ms = replay.ms[0] = 1000 + static_cast<int32_t>(i);
    if (!scores_record(score, argc == 6 ? &replay : nullptr).recorded) status = 1;
    std::printf("%d\n", static_cast<int>(score));
    std::fflush(stdout);
  }
  scores_print_notices(stderr);
  return status;
}
