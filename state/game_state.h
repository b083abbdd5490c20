// SPDX-License-Identifier: MIT
// The game's global records: everything the rules and the display read and write, and the few
// readings of them both need (the clock arithmetic is platform/clock.h's).
// They exist for the whole run; nothing is allocated and nothing is passed between frames.
// A field or record added here goes into visit_pass_records (below) too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

// Grid size in cells; grid cell (r, c) is drawn at screen row r, column c.
constexpr int kRows = 20;
constexpr int kCols = 20;

// Capacities of the three lists.
constexpr int kUnitCapacity = 50;
constexpr int kBuffCapacity = 20;
constexpr int kEffectSlots = 20;

// Cell codes of `map`; the pick-up kinds are stored as their cell codes.
enum CellCode : int8_t {
  kEmpty = 0,
  kEnemy = 1,
  kShip = 2,
  kBullet = 3,
  kBuffFire = 4,   // "F": ten seconds of rapid fire
  kBuffLife = 5,   // "L": one more life
  kBuffShots = 6,  // "S": bullet limit + 1
};

// Enemies and bullets.
struct unit_list {
  int32_t max_num;          // enemies allowed alive / bullets in flight without rapid fire
  int32_t num;              // live entries, packed in slots 0..num-1 in creation order
  int8_t y[kUnitCapacity];  // row of each entry
  int8_t x[kUnitCapacity];  // column of each entry
  int32_t speed;            // milliseconds per one-cell step
};

// The slot of the timed effects that holds rapid fire, the one effect there is.
constexpr int kRapidFireSlot = 0;

struct player_rec {
  int8_t y;                        // row of the nose, 0..18
  int8_t x;                        // column of the nose, 1..18
  int32_t life;                    // lives left
  uint8_t buff_on[kEffectSlots];   // 1 = timed effect active (kRapidFireSlot: rapid fire)
  int32_t buff_end[kEffectSlots];  // game-clock ms at which each effect ends
};

// The falling pick-ups.
struct buff_list {
  int32_t num;                 // live pick-ups, packed in slots 0..num-1
  int8_t y[kBuffCapacity];     // row of each pick-up
  int8_t x[kBuffCapacity];     // column of each pick-up
  int8_t kind[kBuffCapacity];  // kBuffFire, kBuffLife or kBuffShots
  int32_t speed;               // milliseconds per one-cell fall
  int32_t interval;            // milliseconds between spawns
};

extern unit_list enemy;
extern unit_list bullet;
extern player_rec player;
extern buff_list buffer;

extern int8_t map[kRows][kCols];  // cell codes, composed afresh every frame
extern int8_t state;              // 0 = playing, 1 = game over
extern uint8_t ch;                // key byte of this pass, 0 = none
extern int32_t fs;                // score: enemies destroyed by bullets
extern int32_t lv_fs;             // kills since the enemy limit last grew

// Deadlines in game-clock ms; an action is due when the clock is strictly greater.
extern int32_t move_time;       // next bullet step
extern int32_t e_move_time;     // next enemy step
extern int32_t bu_move_time;    // next pick-up step
extern int32_t rand_buff_time;  // next pick-up spawn
extern int32_t lv_c_time;       // next speed-up

// What a field of the pass records holds, as the tag visit_pass_records passes with it: a plain
// value, or readings of the game clock (deadlines, end times), which a test may compare
// relative to where its clock started.
struct PlainField {};
struct ClockTimeField {};

// Every record a pass may change, field by field so that no padding byte is ever read: calls
// visit(field, kind) with each field (a scalar or an array) in turn. The loop's test for a pass
// that changed nothing and the tests' digest both go through this one list: a record or a field
// added to the game goes in here, or the loop may sleep through its changes. (`ch` and `map`
// are not in it: the loop looks at the key on its own, and `map` is composed afresh each frame.)
template <typename Visit>
constexpr void visit_pass_records(Visit&& visit) {
  constexpr PlainField v{};
  constexpr ClockTimeField t{};
  visit(enemy.max_num, v), visit(enemy.num, v), visit(enemy.y, v), visit(enemy.x, v);
  visit(enemy.speed, v);
  visit(bullet.max_num, v), visit(bullet.num, v), visit(bullet.y, v), visit(bullet.x, v);
  visit(bullet.speed, v);
  visit(player.y, v), visit(player.x, v), visit(player.life, v), visit(player.buff_on, v);
  visit(player.buff_end, t);
  visit(buffer.num, v), visit(buffer.y, v), visit(buffer.x, v), visit(buffer.kind, v);
  visit(buffer.speed, v), visit(buffer.interval, v);
  visit(state, v), visit(fs, v), visit(lv_fs, v);
  visit(move_time, t), visit(e_move_time, t), visit(bu_move_time, t), visit(rand_buff_time, t);
  visit(lv_c_time, t);
}

// How many bytes the fields of visit_pass_records hold together.
constexpr size_t kPassRecordBytes = [] {
  size_t total = 0;
  visit_pass_records([&total](const auto& field, auto) { total += sizeof field; });
  return total;
}();

inline bool rapid_fire_on() { return player.buff_on[kRapidFireSlot] == 1; }

// The rapid-fire countdown the panel shows at game-clock time `now`: the whole seconds left,
// left / 1000 with left = end - now; -1 without rapid fire.
inline int32_t rapid_fire_countdown(int32_t now) {
  return rapid_fire_on() ? clock_gap(now, player.buff_end[kRapidFireSlot]) / 1000 : -1;
}

// Milliseconds from `now` until the countdown next shows a new number, while rapid fire runs
// and has not ended: it shows k = left / 1000, and k - 1 once left is 1000 k - 1, that is
// (left mod 1000) + 1 ms from now. -1 when no change is coming.
inline int32_t ms_until_countdown_changes(int32_t now) {
  if (!rapid_fire_on() || clock_past(now, player.buff_end[kRapidFireSlot])) return -1;
  return clock_gap(now, player.buff_end[kRapidFireSlot]) % 1000 + 1;
}

// Puts every record back to its value at program start.
void reset_game_state();

// The limits and speeds set once before the first frame.
void set_starting_limits();

// The values a new game starts from after "y" at the prompt. Deadlines, the timed effects and
// the pick-up speed and interval are left alone on purpose: what fell due during the prompt acts
// in the first frame of the new game.
void apply_restart_values();

// Removes entry i by shifting the later entries down one slot, all fields together.
void remove_entry(unit_list& list, int i);
void remove_entry(buff_list& list, int i);
