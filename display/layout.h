// SPDX-License-Identifier: MIT
// Where the game draws on the terminal, in rows and columns from zero, and the size that takes.
// The game hands the size down to the platform, which knows nothing of the layout.
#pragma once

#include "platform/console/console.h"
#include "platform/model/terminal_size.h"

constexpr int kPanelCol = 22;  // the status panel, and the game-over prompt above it
constexpr int kExitRow = 22;   // "EXIT", below the bottom rule, when the player quits
constexpr int kScreenRows = kExitRow + 1;

// The panel's rows, from the top of the screen, all written from kPanelCol.
constexpr int kPromptRow = 1;        // "GAME OVER ", or "暂停" while paused
constexpr int kPromptAnswerRow = 2;  // "One More? Y/N", or "按 p 继续" while paused
constexpr int kBestRow = 4;          // "最高分：" under the prompt
constexpr int kNewBestRow = 5;       // "新纪录" when the game set the best
constexpr int kRapidFireRow = 7;
constexpr int kEnemySpeedRow = 9;
constexpr int kEnemyCountRow = 11;
constexpr int kBulletSpeedRow = 13;
constexpr int kBulletsLeftRow = 15;
constexpr int kLifeRow = 17;
constexpr int kScoreRow = 19;

// The smallest terminal the game fits in: the panel's widest row ends at column 43, and "EXIT"
// is on kExitRow.
constexpr TerminalSize kGameNeeds = {kScreenRows, 44};

// The widest the game draws: the instruction screen's longest line takes 85 columns. It shows
// whole on a terminal that wide, and wraps on a narrower one.
constexpr int kWidestTextColumns = 85;
static_assert(kGameNeeds.rows <= kMaxModelRows && kWidestTextColumns <= kMaxModelCols,
              "the screen model holds everything the game draws");
