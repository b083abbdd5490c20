// SPDX-License-Identifier: MIT
// The frame steps of the game's rules. Each works on the global records of state/game_state.h;
// each is called once per frame while playing, in the order the main loop gives.
#pragma once

#include <cstdint>

// Spawning.
bool jc_e(int row, int col);  // a live enemy is at (row, col)
void rand_e();                // tops the enemy field up by at most one enemy
bool enemy_refill_due();      // the field is below its limit: rand_e adds one
void rand_buff();             // a new pick-up in the top two rows when the spawn deadline passed

// The player's key.
void move_player();  // an arrow code in `ch` moves the ship one cell within its bounds
void fire();         // space in `ch` fires from the nose (and both wings under rapid fire)

// Contacts and motion.
// Removes the first enemy at (row, col); with scoring == 1 the kill counts. False if none.
bool hit(int row, int col, uint8_t scoring);
// Removes the first pick-up at (row, col); with apply == 1 the player gets it. False if none.
bool hit_buff(int row, int col, uint8_t apply);
void move_e_b();  // settles contacts, then steps bullets, enemies and pick-ups that are due
// Whether the next move_e_b would find a contact on the positions as they stand: the ship on a
// pick-up or an enemy, a bullet on an enemy or a pick-up (the steps may have made one after the
// contact test of this frame).
bool contacts_pending();

// Difficulty and timed effects.
void buff_c();  // ends timed effects whose end time has passed
void lv_c();    // the 20-second speed-up and the growing enemy limit

// Timed steps with nothing to move: the bullet step with no bullet in flight, the pick-up step
// with no pick-up falling, the speed-up with both speeds at their floor. Such a step changes
// only its own deadline, which a pass every millisecond re-arms every interval + 1 ms (due one
// ms after it, re-armed from that reading). The loop sleeps through those moments and, before
// the next frame, the catch-ups set each such deadline to what those passes would have left
// (clock_idle_deadline), so it keeps its phase for the first step that has something to move.
// `now` is the clock reading of a frame whose previous pass played a frame too (after the
// prompt, a deadline long passed acts once, as in any frame).
bool bullet_step_idle();
bool buff_step_idle();
bool speed_up_idle();
void catch_up_idle_motion(int32_t now);    // the bullet and the pick-up step
void catch_up_idle_speed_up(int32_t now);  // the speed-up
