// SPDX-License-Identifier: MIT
// The pause. During play kKeyPause stops the game clock, and with it every deadline, the end of
// rapid fire and its countdown; kKeyPause again goes on exactly where the game stood. The game
// also pauses by itself when the player leaves it (the terminal or the page loses the focus, the
// game is suspended), and waits for kKeyPause when they come back. While paused the playfield
// and the panel keep their last frame, the pause lines stand where the game-over prompt would,
// and every other key is consumed, one per pass, and ignored.
#pragma once

#include <cstdint>

// What the pause made of a pass. A pass that belongs to the pause plays no frame step.
enum class PausePass : uint8_t {
  kNone,     // the game runs on: the pass is the frame's
  kPaused,   // the pass paused the game, or found it paused
  kResumed,  // the pass resumed the game; the clock goes on from where it stopped
};

// The pause's part of a pass, given the pass's key and whether the game is being played (state
// 0). Takes the news that the player left in every pass: on the instruction screen and at the
// prompt nothing pauses, and old news never pauses a later game.
PausePass pause_pass(uint8_t key, bool playing);

// Whether the game is paused: only a key can change anything then.
bool game_paused();

// Running, with whatever news of the player leaving came before play dropped (the instruction
// screen's wait).
void pause_start_up();
