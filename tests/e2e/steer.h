// SPDX-License-Identifier: MIT
// How the end-to-end tests lose a game quickly, the same in every terminal: the ship's nose is
// steered onto the lowest enemy, first to its column, then to its row.
#pragma once

// The arrow to press next, or none.
enum class Steer { kNone, kLeft, kRight, kUp, kDown };

// cell(r, c) gives the character shown at playfield cell (r, c), for r and c in 0..19.
template <typename CellAt>
Steer steer_onto_lowest_enemy(CellAt cell) {
  int nose_r = -1, nose_c = -1, enemy_r = -1, enemy_c = -1;
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) {
      char32_t g = cell(r, c);
      if (g == U'*' && nose_r < 0) nose_r = r, nose_c = c;
      // The nose reaches columns 1..18 only.
      if (g == U'#' && c >= 1 && c <= 18 && r > enemy_r) enemy_r = r, enemy_c = c;
    }
  }
  if (nose_r < 0 || enemy_r < 0) return Steer::kNone;
  if (enemy_c != nose_c) return enemy_c < nose_c ? Steer::kLeft : Steer::kRight;
  if (enemy_r != nose_r) return enemy_r < nose_r ? Steer::kUp : Steer::kDown;
  return Steer::kNone;
}

// The bytes a VT terminal sends for a steer's arrow; empty for none.
constexpr const char* arrow_bytes(Steer steer) {
  switch (steer) {
    case Steer::kLeft: return "\x1b[D";
    case Steer::kRight: return "\x1b[C";
    case Steer::kUp: return "\x1b[A";
    case Steer::kDown: return "\x1b[B";
    case Steer::kNone: break;
  }
  return "";
}
