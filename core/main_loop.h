// SPDX-License-Identifier: MIT
// Start-up and the frame loop, a machine of named phases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/replay.h"

// The phases of the loop. Each pass runs in one; each phase's entry and exit stand in one place
// (change_phase in main_loop.cpp). The rules read and write `state` (0 playing, 1 game over), the
// record they know: a frame that ends the game sets it, and the next pass enters kGameOver.
enum class Phase : uint8_t {
  // The instruction screen, until a key.
  kInstructions,
  // A frame each pass.
  kPlaying,
  // kKeyPause during play stops the game clock, and with it every deadline, the end of rapid
  // fire and its countdown; kKeyPause again goes on exactly where the game stood. The game also
  // pauses by itself when the player leaves it (the terminal or the page loses the focus, the
  // game is suspended), and waits for kKeyPause when they come back. While paused the playfield
  // and the panel keep their last frame, the pause lines stand where the game-over prompt would,
  // and every other key is consumed, one per pass, and ignored. Nothing pauses on the
  // instruction screen or at the prompt, and news of the player leaving from then never pauses
  // a later game.
  kPaused,
  // The prompt, on every pass, after the game was recorded in the score table on entry: "y"
  // plays a new game; "n" shows "EXIT" and ends the loop.
  kGameOver,
};

// The phase of the pass that ran last (kInstructions before start-up ends).
Phase game_phase();

// Whether the game is paused: only a key can change anything then.
bool game_paused();

// Hides the cursor, seeds the random source, shows the instruction screen, draws the frame of
// the playfield and sets the starting limits and speeds.
void start_up(uint32_t seed);

// One pass of the loop: reads at most one key byte, then plays one frame, pauses or resumes,
// or handles the game-over prompt. Returns false once the player has answered "n".
bool run_pass();

// One pass of the live game, then the plan for the wait before the next: none where the next pass
// can change something at once (the enemy field below its limit, a contact to settle, the prompt
// after the last frame, the first frame after a resume), and then what this pass drew goes out with
// the next one's; otherwise until the next timed event or a key. Returns false once the player has
// answered "n". The next pass reads the game clock between the millisecond after this one and
// the moment it is due, however early or late it comes (set_game_clock_window): what the game
// does then follows from its start and the keys with the clock of their passes alone, and a
// replay of them (begin_replayed_game, run_replayed_pass) plays the same game.
bool run_paced_pass();

// The loop behind a replay. Live play, the watching of a replay and its verification are three
// sources of keys and clock for the same passes: the player's keys on the game clock
// (run_paced_pass), or a replay's keys on a clock that the replay's runner steps from event to
// event. Sets the records to the replayed game's start at clock `start_clock`; its frames are
// drawn when `drawn`.
void begin_replayed_game(const ReplayStart& start, int32_t start_clock, bool drawn);
// One pass of the replayed game, at `clock` with `key` (0: none), as the live loop runs it.
// Returns the wait after it in ms of game time: 0 for the next millisecond, negative for none
// (the game is over).
int32_t run_replayed_pass(uint8_t key, int32_t clock);

// Milliseconds from `now` until the next moment at which a pass could change anything without a
// key: the first deadline to fall due whose step has something to move (each acts one ms after
// it; an idle step only re-arms itself, which the next frame catches up on), the end of rapid
// fire and the next change of its countdown. Negative when only a key can change anything (game
// over, paused); otherwise between 0 and kStaleDeadlineMs, whatever the clock and the deadlines
// hold.
int32_t ms_until_next_event(int32_t now);

// The whole game; returns the score when the player quits.
int run_game(uint32_t seed);

// The line the game leaves behind once the player has quit (format_exit_summary in
// display/display.h), for the score and the record of the last game. Returns its length.
int exit_summary(char* text, size_t size);

// The process exit status for a score, capped at the largest status the system can report
// rather than wrapped: a POSIX status holds 8 bits, and a score of 256 must never read as 0.
int exit_status_for_score(int score, int max_status);
