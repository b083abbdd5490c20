// SPDX-License-Identifier: MIT
// The numbers of the rules that the player is told of: the records start from them
// (state/game_state.cpp), the rules act on them (rules/), and the instruction screen and --help
// say them (display/instructions.cpp, core/main.cpp), each from here.
#pragma once

#include <cstdint>

constexpr int32_t kStartingLives = 5;
constexpr int32_t kStartingBullets = 2;  // bullets in flight at once without rapid fire
constexpr int32_t kStartingEnemies = 5;  // enemies alive at once

// Every kSpeedUpIntervalMs the enemies step kEnemySpeedStep ms a cell faster (and the bullets
// kBulletSpeedStep), down to their floors; every kKillsPerExtraEnemy kills one more enemy is
// allowed at once.
constexpr int32_t kSpeedUpIntervalMs = 20000;
constexpr int32_t kEnemySpeedStep = 20, kEnemySpeedFloor = 20;
constexpr int32_t kBulletSpeedStep = 10, kBulletSpeedFloor = 10;
constexpr int32_t kKillsPerExtraEnemy = 20;

// The "F" pick-up: rapid fire for kRapidFireMs, no bullet limit, three bullets a shot (from the
// nose and both wings).
constexpr int32_t kRapidFireMs = 10000;
constexpr int kRapidFireShots = 3;

// A new pick-up falls every kBuffIntervalMs.
constexpr int32_t kBuffIntervalMs = 5000;

static_assert(kSpeedUpIntervalMs % 1000 == 0 && kRapidFireMs % 1000 == 0,
              "the texts say these in whole seconds");
