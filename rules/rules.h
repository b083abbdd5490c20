// SPDX-License-Identifier: MIT
// The frame steps of the game's rules. Each works on the global records of core/game_state.h;
// each is called once per frame while playing, in the order the main loop gives.
#pragma once

#include <cstdint>

// Spawning.
bool jc_e(int row, int col);  // a live enemy is at (row, col)
void rand_e();                // tops the enemy field up by at most one enemy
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

// Difficulty and timed effects.
void buff_c();  // ends timed effects whose end time has passed
void lv_c();    // the 20-second speed-up and the growing enemy limit
