// SPDX-License-Identifier: MIT
#include "platform/keys/key_bytes.h"
#include "rules/rules.h"
#include "state/game_state.h"

namespace {

// The nose stays within rows 0..18 and columns 1..18, so both wings stay on the grid.
constexpr int kNoseTop = 0, kNoseBottom = 18, kNoseLeft = 1, kNoseRight = 18;

// Firing is refused above this many bullets: the table holds 50 and a rapid-fire shot adds 3.
constexpr int kMaxBulletsBeforeShot = 47;

void add_bullet(int row, int col) {
  bullet.y[bullet.num] = static_cast<int8_t>(row);
  bullet.x[bullet.num] = static_cast<int8_t>(col);
  ++bullet.num;
}

}  // namespace

void move_player() {
  switch (ch) {
    case kKeyUp:
      if (player.y != kNoseTop) --player.y;
      break;
    case kKeyDown:
      if (player.y != kNoseBottom) ++player.y;
      break;
    case kKeyLeft:
      if (player.x != kNoseLeft) --player.x;
      break;
    case kKeyRight:
      if (player.x != kNoseRight) ++player.x;
      break;
    default: break;
  }
}

void fire() {
  if (ch != kKeySpace) return;
  const bool rapid = rapid_fire_on();
  if (bullet.num >= bullet.max_num && !rapid) return;
  if (bullet.num > kMaxBulletsBeforeShot) return;
  add_bullet(player.y, player.x);
  if (rapid) {
    add_bullet(player.y + 1, player.x - 1);
    add_bullet(player.y + 1, player.x + 1);
  }
}
