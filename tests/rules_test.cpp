// SPDX-License-Identifier: MIT
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "display/display.h"
#include "platform/keys/key_bytes.h"
#include "rules/random.h"
#include "state/game_state.h"
#include "tests/fake_platform.h"
#include "tests/game_fixture.h"

namespace {

// Fresh records with the starting limits, the clock at `ms`, the random source seeded with 1.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    set_starting_limits();
    seed_random(1);
    fake::set_clock(100);
  }
  static void add_enemy(int row, int col) {
    enemy.y[enemy.num] = static_cast<int8_t>(row);
    enemy.x[enemy.num] = static_cast<int8_t>(col);
    ++enemy.num;
  }
  static void add_bullet(int row, int col) {
    bullet.y[bullet.num] = static_cast<int8_t>(row);
    bullet.x[bullet.num] = static_cast<int8_t>(col);
    ++bullet.num;
  }
  static void add_buff(int row, int col, int8_t kind) {
    buffer.y[buffer.num] = static_cast<int8_t>(row);
    buffer.x[buffer.num] = static_cast<int8_t>(col);
    buffer.kind[buffer.num] = kind;
    ++buffer.num;
  }
  // No step is due: only the contact tests of move_e_b act.
  static void no_steps_due() { move_time = e_move_time = bu_move_time = 1 << 30; }
};

// Seed 1 gives 41, 18467, 6334, 26500, 19169, 15724 (state = state * 214013 + 2531011,
// output bits 16..30).
TEST_F(RulesTest, GeneratorGivesTheClassicSequence) {
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724}) EXPECT_EQ(next_random(), expected);
}

// Column first, then row: (18467 % 5, 41 % 20) = (2, 1); (26500 % 5, 6334 % 20) = (0, 14);
// (15724 % 5, 19169 % 20) = (4, 9).
TEST_F(RulesTest, EnemiesAreDrawnColumnFirstOnePerFrame) {
  rand_e();
  EXPECT_EQ(enemy.num, 1);
  rand_e();
  rand_e();
  ASSERT_EQ(enemy.num, 3);
  EXPECT_EQ((std::pair<int, int>{enemy.y[0], enemy.x[0]}), (std::pair<int, int>{2, 1}));
  EXPECT_EQ((std::pair<int, int>{enemy.y[1], enemy.x[1]}), (std::pair<int, int>{0, 14}));
  EXPECT_EQ((std::pair<int, int>{enemy.y[2], enemy.x[2]}), (std::pair<int, int>{4, 9}));
}

TEST_F(RulesTest, OccupiedCellIsDrawnAgain) {
  add_enemy(2, 1);
  rand_e();
  ASSERT_EQ(enemy.num, 2);
  EXPECT_EQ((std::pair<int, int>{enemy.y[1], enemy.x[1]}), (std::pair<int, int>{0, 14}));
}

TEST_F(RulesTest, FullFieldDrawsNothing) {
  struct Case {
    int num, max_num;
  };
  for (Case c : {Case{5, 5}, Case{50, 60}}) {
    seed_random(1);
    enemy.num = c.num;
    enemy.max_num = c.max_num;
    rand_e();
    EXPECT_EQ(enemy.num, c.num);
    EXPECT_EQ(next_random(), 41) << "no draw consumed with " << c.num << " of " << c.max_num;
  }
}

TEST_F(RulesTest, EnemiesNeverShareACell) {
  enemy.max_num = 50;
  for (int i = 0; i < 50; ++i) rand_e();
  std::set<std::pair<int, int>> cells;
  for (int i = 0; i < enemy.num; ++i) {
    EXPECT_LT(enemy.y[i], 5);
    cells.insert({enemy.y[i], enemy.x[i]});
  }
  EXPECT_EQ(enemy.num, 50);
  EXPECT_EQ(cells.size(), 50u);
}

// Kind roll first: 41 % 3 + 1 = 3 ("S"); then column 18467 % 20 = 7, row 6334 % 2 = 0.
TEST_F(RulesTest, PickUpSpawnsWhenTheClockIsStrictlyPastItsDeadline) {
  fake::set_clock(1000);
  rand_buff();
  EXPECT_EQ(buffer.num, 0);
  fake::set_clock(1001);
  rand_buff();
  ASSERT_EQ(buffer.num, 1);
  EXPECT_EQ(buffer.kind[0], kBuffShots);
  EXPECT_EQ((std::pair<int, int>{buffer.y[0], buffer.x[0]}), (std::pair<int, int>{0, 7}));
  EXPECT_EQ(rand_buff_time, 6001);
}

TEST_F(RulesTest, PickUpSpawnIsSkippedWhenTheBandIsFullOfEnemies) {
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 20; ++c) add_enemy(r, c);
  fake::set_clock(1001);
  rand_buff();
  EXPECT_EQ(buffer.num, 0);
  EXPECT_EQ(rand_buff_time, 6001);
  EXPECT_EQ(next_random(), 41);
}

TEST_F(RulesTest, ShipMovesOneCellWithinItsBounds) {
  struct Case {
    int y, x;
    uint8_t key;
    int want_y, want_x;
  };
  const Case cases[] = {
      {5, 5, kKeyUp, 4, 5},     {0, 5, kKeyUp, 0, 5},      {5, 5, kKeyDown, 6, 5},
      {18, 5, kKeyDown, 18, 5}, {5, 5, kKeyLeft, 5, 4},    {5, 1, kKeyLeft, 5, 1},
      {5, 5, kKeyRight, 5, 6},  {5, 18, kKeyRight, 5, 18}, {5, 5, kKeyPrefixExtended, 5, 5},
      {5, 5, kKeySpace, 5, 5},  {5, 5, 'H', 4, 5},  // a plain "H" is the up arrow's second byte
      {5, 5, 0, 5, 5},
  };
  for (const Case& c : cases) {
    player.y = static_cast<int8_t>(c.y);
    player.x = static_cast<int8_t>(c.x);
    ch = c.key;
    move_player();
    EXPECT_EQ(player.y, c.want_y) << "key " << int{c.key} << " at " << c.y << "," << c.x;
    EXPECT_EQ(player.x, c.want_x) << "key " << int{c.key} << " at " << c.y << "," << c.x;
  }
}

TEST_F(RulesTest, FiringRespectsTheLimitAndRapidFireAddsThree) {
  struct Case {
    int in_flight, limit;
    bool rapid;
    int after;
  };
  const Case cases[] = {{0, 2, false, 1},  {1, 2, false, 2},  {2, 2, false, 2}, {2, 2, true, 5},
                        {47, 2, true, 50}, {48, 2, true, 48}, {3, 4, false, 4}};
  for (const Case& c : cases) {
    bullet.num = c.in_flight;
    bullet.max_num = c.limit;
    player.buff_on[0] = c.rapid ? 1 : 0;
    ch = kKeySpace;
    fire();
    EXPECT_EQ(bullet.num, c.after) << c.in_flight << " in flight, limit " << c.limit;
  }
  ch = 'x';
  bullet.num = 0;
  fire();
  EXPECT_EQ(bullet.num, 0);
}

TEST_F(RulesTest, RapidFireShotLeavesFromTheNoseThenLeftThenRightWing) {
  player.y = 15, player.x = 10, player.buff_on[0] = 1;
  ch = kKeySpace;
  fire();
  ASSERT_EQ(bullet.num, 3);
  EXPECT_EQ((std::vector<int>{bullet.y[0], bullet.x[0], bullet.y[1], bullet.x[1], bullet.y[2],
                              bullet.x[2]}),
            (std::vector<int>{15, 10, 16, 9, 16, 11}));
}

TEST_F(RulesTest, PickUpsTakeEffectByKind) {
  fake::set_clock(2500);
  add_buff(15, 10, kBuffFire);   // nose
  add_buff(16, 9, kBuffLife);    // left wing
  add_buff(16, 11, kBuffShots);  // right wing
  no_steps_due();
  move_e_b();
  EXPECT_EQ(buffer.num, 0);
  EXPECT_EQ(player.buff_on[0], 1);
  EXPECT_EQ(player.buff_end[0], 12500);
  EXPECT_EQ(player.life, 6);
  EXPECT_EQ(bullet.max_num, 3);
}

TEST_F(RulesTest, LifeGainedAndLostInOneFrame) {
  add_buff(15, 10, kBuffLife);
  add_enemy(16, 9);
  no_steps_due();
  move_e_b();
  EXPECT_EQ(player.life, 5);
  EXPECT_EQ(enemy.num, 0);
  EXPECT_EQ(fs, 0);
}

TEST_F(RulesTest, AtMostOneLifeLostPerFrame) {
  add_enemy(16, 11);
  add_enemy(15, 10);
  no_steps_due();
  move_e_b();
  EXPECT_EQ(player.life, 4);
  ASSERT_EQ(enemy.num, 1);  // the nose is tested first: the wing's enemy stays
  EXPECT_EQ(enemy.x[0], 11);
}

TEST_F(RulesTest, ShipThatMovesOffAFallingEnemyInTimeIsNotHit) {
  struct Case {
    uint8_t key;
    int life_after;
  };
  for (Case c : {Case{kKeyLeft, 5}, Case{kKeyRight, 5}, Case{kKeyUp, 5}, Case{kKeyDown, 5},
                 Case{0, 4}, Case{kKeyPrefixExtended, 4}}) {
    reset_game_state();
    set_starting_limits();
    add_enemy(15, 10);  // stepped onto the nose last frame
    no_steps_due();
    ch = c.key;
    move_player();
    move_e_b();
    EXPECT_EQ(player.life, c.life_after) << "key " << int{c.key};
  }
}

TEST_F(RulesTest, BulletOnEnemyAndPickUpDestroysTheEnemyOnly) {
  add_enemy(5, 5);
  add_buff(5, 5, kBuffFire);
  add_bullet(5, 5);
  no_steps_due();
  move_e_b();
  EXPECT_EQ(enemy.num, 0);
  EXPECT_EQ(buffer.num, 1);
  EXPECT_EQ(bullet.num, 0);
  EXPECT_EQ(fs, 1);
  EXPECT_EQ(lv_fs, 1);
  EXPECT_EQ(player.buff_on[0], 0);
}

TEST_F(RulesTest, BulletOnPickUpDestroysItWithoutEffect) {
  add_buff(5, 5, kBuffLife);
  add_buff(5, 5, kBuffFire);
  add_bullet(5, 5);
  no_steps_due();
  move_e_b();
  ASSERT_EQ(buffer.num, 1);
  EXPECT_EQ(buffer.kind[0], kBuffFire);  // the lower slot went first
  EXPECT_EQ(player.life, 5);
  EXPECT_EQ(bullet.num, 0);
}

TEST_F(RulesTest, StepsAndTheirEdges) {
  struct Case {
    const char* name;
    int bullet_row, enemy_row, enemy_col;
    int want_bullets, want_enemies, want_score;
  };
  const Case cases[] = {
      {"bullet and enemy pass each other", 10, 9, 5, 1, 1, 0},
      {"bullet arriving in row 0 is removed", 1, 5, 7, 0, 1, 0},
      {"bullet below an enemy in row 0 vanishes without a hit", 1, 0, 5, 0, 1, 0},
      {"enemy leaving row 18 is gone without score", 10, 18, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    reset_game_state();
    set_starting_limits();
    add_bullet(c.bullet_row, 5);
    add_enemy(c.enemy_row, c.enemy_col);
    move_time = e_move_time = bu_move_time = 0;  // all due at clock 100
    move_e_b();
    EXPECT_EQ(bullet.num, c.want_bullets) << c.name;
    EXPECT_EQ(enemy.num, c.want_enemies) << c.name;
    EXPECT_EQ(fs, c.want_score) << c.name;
    EXPECT_EQ(player.life, 5) << c.name;
  }
}

TEST_F(RulesTest, StepsRearmFromTheClockAndRemovedSlotsAreExaminedAgain) {
  add_bullet(1, 3);
  add_bullet(1, 4);
  add_bullet(6, 4);
  add_enemy(18, 1);
  add_enemy(18, 2);
  add_enemy(3, 3);
  add_buff(18, 1, kBuffFire);
  add_buff(18, 2, kBuffFire);
  add_buff(4, 8, kBuffLife);
  move_time = e_move_time = bu_move_time = 99;  // due at 100, not at 99
  move_e_b();
  ASSERT_EQ(bullet.num, 1);
  EXPECT_EQ(bullet.y[0], 5);
  ASSERT_EQ(enemy.num, 1);
  EXPECT_EQ(enemy.y[0], 4);
  ASSERT_EQ(buffer.num, 1);
  EXPECT_EQ(buffer.y[0], 5);
  EXPECT_EQ(move_time, 200);
  EXPECT_EQ(e_move_time, 400);
  EXPECT_EQ(bu_move_time, 600);
  move_e_b();  // nothing is due again at the same clock
  EXPECT_EQ(bullet.y[0], 5);
}

TEST_F(RulesTest, LastLifeFrameRunsToItsEnd) {
  player.life = 1;
  add_enemy(15, 10);
  add_enemy(8, 8);
  add_bullet(8, 8);
  no_steps_due();
  move_e_b();
  EXPECT_EQ(state, 1);
  EXPECT_EQ(player.life, 0);
  EXPECT_EQ(fs, 1);
}

TEST_F(RulesTest, RapidFireEndsOnlyWhenTheClockIsStrictlyPastItsEnd) {
  player.buff_on[0] = 1;
  player.buff_end[0] = 5000;
  fake::set_clock(5000);
  buff_c();
  EXPECT_EQ(player.buff_on[0], 1);
  fake::set_clock(5001);
  buff_c();
  EXPECT_EQ(player.buff_on[0], 0);
}

TEST_F(RulesTest, SpeedUpsStopAtTheirFloors) {
  struct Case {
    int enemy_speed, bullet_speed, want_enemy, want_bullet;
  };
  for (Case c : {Case{300, 100, 280, 90}, Case{40, 20, 20, 10}, Case{20, 10, 20, 10}}) {
    enemy.speed = c.enemy_speed;
    bullet.speed = c.bullet_speed;
    lv_c_time = 20000;
    fake::set_clock(20001);
    lv_c();
    EXPECT_EQ(enemy.speed, c.want_enemy);
    EXPECT_EQ(bullet.speed, c.want_bullet);
    EXPECT_EQ(lv_c_time, 40001);
    lv_c();  // not due again
    EXPECT_EQ(enemy.speed, c.want_enemy);
  }
}

TEST_F(RulesTest, TwentyKillsRaiseTheEnemyLimitAndExtraKillsAreNotCarried) {
  lv_fs = 19;
  for (int col : {3, 6}) {
    add_enemy(8, col);
    add_bullet(8, col);
  }
  no_steps_due();
  lv_c_time = 1 << 30;
  move_e_b();
  EXPECT_EQ(lv_fs, 21);
  lv_c();
  EXPECT_EQ(lv_fs, 0);
  EXPECT_EQ(enemy.max_num, 6);
  EXPECT_EQ(fs, 2);
}

class RulesFrameTest : public GameTest {};

TEST_F(RulesFrameTest, SpeedUpDueDuringThePromptActsInTheFirstFrameAfterRestart) {
  start();
  quiet_field();
  lv_c_time = 20000;
  state = 1;
  pass_at(15000);
  pass_at(25000);  // the deadline passes while the prompt shows: nothing happens
  EXPECT_EQ(enemy.speed, 300);
  fake::queue_keys("y");
  pass_at(25000);
  EXPECT_EQ(state, 0);
  pass_at(25001);
  EXPECT_EQ(enemy.speed, 280);
  EXPECT_EQ(bullet.speed, 90);
  EXPECT_EQ(lv_c_time, 45001);
  EXPECT_NE(fake::row(9).find("敌人速度：（ms/格）280"), std::string::npos);
  EXPECT_NE(fake::row(13).find("子弹速度：（ms/格） 90"), std::string::npos);
}

// A whole game from seed 1: the clock moves 5 ms a pass; every 40 ms the ship fires, and every
// 200 ms it takes a step, sweeping left and right along row 15. The first frame is worked out
// from the generator; after that the rules' invariants are checked on every pass until the game
// is over, and at the end every enemy is accounted for.
TEST_F(RulesFrameTest, ReplayFromStartToGameOver) {
  start("x", 500, 1);
  pass_at(505);
  // First frame: one enemy at (2, 1) (41 % 20, 18467 % 5); clock 505 is not past 1000.
  ASSERT_EQ(enemy.num, 1);
  EXPECT_EQ(enemy.y[0], 3);  // the enemy step was due (e_move_time 0) and moved it down
  EXPECT_EQ(enemy.x[0], 1);
  EXPECT_EQ(buffer.num, 0);
  EXPECT_EQ(e_move_time, 505 + 300);
  EXPECT_EQ(fake::glyph(3, 1), "#");

  // Every enemy that appears leaves one way: shot (a point), rammed into the ship (before the
  // steps, at most one a frame), or stepped past row 18; or it is still there at the end. The
  // ship keeps to rows 15 and 16 and bullets only rise from there, so nothing meets an enemy
  // on row 18: every enemy there when the enemy step is due steps out.
  int spawned = 1, rammed = 0, stepped_out = 0;
  int32_t now = 505;
  int lives_lost = 0;
  int lives_gained = 0;
  int most_pick_ups = 0;
  while (state == 0 && now < 10 * 60 * 1000) {
    now += 5;
    if (now % 40 == 0) fake::queue_keys(" ");
    if (now % 200 == 0) fake::queue_keys((now / 3600) % 2 == 0 ? "\x1b[D" : "\x1b[C");
    const int life_before = player.life;
    if (enemy.num < enemy.max_num && enemy.num < kUnitCapacity) ++spawned;
    std::set<std::pair<int, int>> enemies_before;
    for (int i = 0; i < enemy.num; ++i) enemies_before.insert({enemy.y[i], enemy.x[i]});
    if (now > e_move_time) {
      for (int i = 0; i < enemy.num; ++i) stepped_out += enemy.y[i] == 18 ? 1 : 0;
    }
    pass_at(now);
    ASSERT_EQ(player.y, 15);
    const std::pair<int, int> ship[] = {
        {player.y, player.x}, {player.y + 1, player.x - 1}, {player.y + 1, player.x + 1}};
    for (const auto& cell : ship) {
      if (enemies_before.count(cell) != 0) {
        ++rammed;
        break;
      }
    }
    if (player.life < life_before) ++lives_lost;
    if (player.life > life_before) ++lives_gained;
    std::set<std::pair<int, int>> cells;
    for (int i = 0; i < enemy.num; ++i) {
      ASSERT_TRUE(enemy.y[i] >= 0 && enemy.y[i] <= 18 && enemy.x[i] >= 0 && enemy.x[i] < 20);
      cells.insert({enemy.y[i], enemy.x[i]});
    }
    ASSERT_EQ(cells.size(), static_cast<size_t>(enemy.num)) << "enemies share a cell at " << now;
    ASSERT_LE(enemy.num, enemy.max_num);
    // A pick-up falls a row every 505 ms here (500 ms, on 5 ms passes) and is gone after 19
    // steps, under 9.6 s after it appeared; a new one comes at most every 5 s: never three.
    ASSERT_LE(buffer.num, 2) << "at " << now;
    if (buffer.num > most_pick_ups) most_pick_ups = buffer.num;
    for (int i = 0; i < bullet.num; ++i) ASSERT_TRUE(bullet.y[i] > 0 && bullet.y[i] < 16);
    ASSERT_LE(player.life - lives_gained + lives_lost, 5);
  }
  ASSERT_EQ(state, 1) << "the game should end within ten minutes of play";
  EXPECT_EQ(player.life, 0);
  EXPECT_EQ(lives_lost, 5 + lives_gained);
  EXPECT_EQ(spawned, fs + rammed + stepped_out + enemy.num)
      << fs << " shot, " << rammed << " rammed, " << stepped_out << " stepped out, " << enemy.num
      << " left";
  EXPECT_GT(fs, 0);
  EXPECT_GT(stepped_out, 0);
  EXPECT_EQ(most_pick_ups, 2) << "two pick-ups were alive at once";
  EXPECT_NE(fake::row(19).find("得分："), std::string::npos);
  EXPECT_NE(fake::row(17).find("生命：  0"), std::string::npos);
}

}  // namespace
