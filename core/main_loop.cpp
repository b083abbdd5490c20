// SPDX-License-Identifier: MIT
#include "core/main_loop.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/replay_record.h"
#include "core/scores.h"
#include "display/display.h"
#include "display/layout.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/game_clock.h"
#include "platform/keys/key_bytes.h"
#include "rules/random.h"
#include "rules/rules.h"
#include "state/game_state.h"

namespace {

// The bytes of every record a pass may change (visit_pass_records).
struct RecordSnapshot {
  unsigned char bytes[kPassRecordBytes];

  void take() {
    unsigned char* p = bytes;
    visit_pass_records([&p](const auto& field, auto) {
      std::memcpy(p, &field, sizeof field);
      p += sizeof field;
    });
  }
  bool operator==(const RecordSnapshot& other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

// The frame the screen model holds: the records it was composed from and the rapid-fire
// countdown it shows, the one thing on screen that follows the clock.
struct ComposedFrame {
  bool valid = false;
  int32_t countdown = -1;  // seconds shown, -1: none
  RecordSnapshot records{};
};

ComposedFrame composed;
RecordSnapshot records_now;

// Whether frames are drawn: not while a replay is verified.
bool frames_drawn = true;
// The game clock of the pass being run, or of the last one: every step of a pass reads it.
int32_t pass_clock = 0;

Phase phase = Phase::kInstructions;
// The finished game as recorded in the score table, once per game, on entry to kGameOver (the
// pass after the last frame): the last frame is on screen by then, and the wait for the
// player's answer hides the write.
GameRecord record{false, 0, false};

// What a pass did, for the pacing of the next.
enum class PassKind : uint8_t {
  kFrame,    // it played a frame: passes every millisecond since would have played frames too,
             // re-arming the deadlines of the steps with nothing to move
  kPaused,   // it paused the game, or found it paused
  kResumed,  // it resumed the game: the first frame follows at once, as the next pass of a loop
             // passing every millisecond would (the countdown may owe its new second)
  kOther,    // the instruction screen, the prompt, a new game begun
};
PassKind last_pass = PassKind::kOther;

// Whether the screen model holds the frame that the records and the clock make now already, so
// that composing it again would change nothing; if not, takes it as composed by the caller.
bool frame_composed() {
  records_now.take();
  int32_t countdown = rapid_fire_countdown(game_clock());
  if (composed.valid && composed.countdown == countdown && records_now == composed.records) {
    return true;
  }
  composed.valid = true;
  composed.countdown = countdown;
  composed.records = records_now;
  return false;
}

void play_frame() {
  rand_e();
  rand_buff();
  buff_c();
  move_player();
  fire();
  move_e_b();
  lv_c();
  if (!frames_drawn || frame_composed()) return;
  buff_in_map();
  dis_map();
  dis_data();
}

// Where every phase begins and ends: change_phase leaves the phase the loop is in (leave_phase)
// and enters the next (enter_phase, told the phase it came from). `paused_since`: for kPaused,
// the wall-clock moment the game clock stops at.
void leave_phase() {
  switch (phase) {
    case Phase::kInstructions: {
      // Running, with whatever news of the player leaving came before play dropped (the
      // instruction screen's wait).
      int32_t left_at = 0;
      console_take_player_left(&left_at);
      resume_game_clock();
      break;
    }
    case Phase::kPaused:
      resume_game_clock();
      blank_pause_lines();
      break;
    case Phase::kGameOver:
    case Phase::kPlaying: break;
  }
}

void enter_phase(Phase next, Phase from, int32_t paused_since) {
  phase = next;
  switch (next) {
    case Phase::kInstructions: game_info(); break;
    case Phase::kPlaying:
      if (from == Phase::kInstructions) {
        dis_keep_out();
        set_starting_limits();
      } else if (from == Phase::kGameOver) {
        blank_game_over();
        apply_restart_values();
        recording_new_game();
      }
      break;
    case Phase::kPaused:
      pause_game_clock(paused_since);
      show_pause_lines();
      break;
    case Phase::kGameOver: record = scores_record(fs, recorded_replay()); break;
  }
}

void change_phase(Phase next, int32_t paused_since = 0) {
  const Phase from = phase;
  leave_phase();
  enter_phase(next, from, paused_since);
}

// The pause's part of a pass, given the pass's key: takes the news that the player left in every
// pass, and pauses or resumes the game during play. Returns kPaused or kResumed when the pass
// belongs to the pause (it paused, resumed, or found the game paused), kOther when not. The clock
// stops at the moment the player left, if it was before this pass: no pass ran in between, so
// nothing read the clock after it.
PassKind pause_part(uint8_t key) {
  int32_t left_at = 0;
  const bool left = console_take_player_left(&left_at);
  if (phase == Phase::kPaused) {
    if (key != kKeyPause) return PassKind::kPaused;
    change_phase(Phase::kPlaying);
    return PassKind::kResumed;
  }
  if (phase != Phase::kPlaying || state != 0 || (key != kKeyPause && !left)) {
    return PassKind::kOther;
  }
  change_phase(Phase::kPaused, left ? left_at : wall_clock());
  return PassKind::kPaused;
}

// Shown on every pass while the game is over; the playfield keeps its last frame.
// Returns false when the player quits.
bool game_over_pass() {
  show_game_over(record);
  if (ch == kKeyYes) {
    change_phase(Phase::kPlaying);
  } else if (ch == kKeyNo) {
    show_exit_line();  // the loop ends here, its last screen the prompt's
    return false;
  }
  return true;
}

// The wait after a pass. The next pass follows at once only where a pass every millisecond
// would change something in it without a key or a deadline: the field below its limit fills by
// one enemy a pass, a contact the steps made is settled, the game just over shows its prompt.
// A paused game waits for a key alone. (A key already read wakes the wait at once in any case.)
int32_t wait_after_pass() {
  if (state == 0) {
    if (phase == Phase::kPaused) return -1;  // only a key goes on, whatever the field awaits
    if (last_pass == PassKind::kResumed || enemy_refill_due() || contacts_pending()) return 0;
    return ms_until_next_event(pass_clock);
  }
  return phase == Phase::kGameOver ? -1 : 0;
}

// The rest of a pass once its key is read and the pause has had its part (`pause`: kPaused or
// kResumed when the pass belongs to the pause, kOther when not): a frame, or the prompt, on the
// clock of the pass.
bool pass_after_key(PassKind pause) {
  // After a frame the idle deadlines catch up on the passes a loop passing every millisecond
  // would have played since, up to now; in a pass that pauses, up to the moment the clock
  // stopped, which it reads from then on.
  if (state == 0 && last_pass == PassKind::kFrame) {
    catch_up_idle_motion(pass_clock);
    catch_up_idle_speed_up(pass_clock);
  }
  if (pause == PassKind::kPaused || pause == PassKind::kResumed) {
    // A pass that pauses, resumes or waits paused plays no frame and counts as none: the first
    // frame after the resume acts itself on what fell due at the moment the clock stopped.
    last_pass = pause;
    return true;
  }
  if (phase == Phase::kPlaying && state == 0) {
    last_pass = PassKind::kFrame;
    recording_frame(pass_clock, ch);
    play_frame();
    if (state == 1) recording_game_over(pass_clock);
    return true;
  }
  last_pass = PassKind::kOther;
  if (phase == Phase::kPlaying) change_phase(Phase::kGameOver);  // the last frame was played
  if (phase == Phase::kGameOver) return game_over_pass();
  return true;
}

// A pass of the live game: the player's key, the pause, the rest, with the game clock held at
// one reading (inside the window the last paced pass set, if any) for all of it.
bool live_pass() {
  ch = get_key();
  const bool was_paused = phase == Phase::kPaused;
  const PassKind pause = pause_part(ch);
  pass_clock = game_clock();
  hold_game_clock(pass_clock);
  // The pass that pauses takes the millisecond the clock stopped at: a replay keeps it.
  if (pause == PassKind::kPaused && !was_paused) recording_pause(pass_clock);
  const bool going_on = pass_after_key(pause);
  release_game_clock();
  return going_on;
}

// The window of the next pass and the wait for it, after a pass that asked for `wait` ms of game
// time (0: the next pass follows in the next millisecond; negative: only a key). The next pass
// reads the clock no earlier than the millisecond after this one's and no later than the moment
// it is due, however early or late it comes; after a pass of the pause, the clock stands still
// where it stopped while paused, and the first frame after the resume follows in the next ms. A
// pass that follows at once may so run a few ms of game time ahead of the clock (the enemy field
// filling, keys typed faster than one a millisecond); the next wait for a deadline makes up for it:
// it lasts until the clock reaches the moment the next pass is due.
void schedule_next_pass(int32_t wait) {
  const bool paused = last_pass == PassKind::kPaused;
  const int32_t earliest = paused ? pass_clock : clock_after(pass_clock, 1);
  const int32_t latest = paused ? pass_clock : clock_after(pass_clock, wait > 0 ? wait : 1);
  set_game_clock_window(earliest, latest, paused || wait >= 0);
  int32_t sleep = wait;
  if (wait > 0) {
    sleep = clock_gap(played_clock(), latest);
    if (sleep < 0) sleep = 0;
  }
  set_key_wait_ms(sleep);
  if (wait == 0) console_hold_output();
}

// The loop's own state afresh for a run of games: nothing recorded or composed yet, no pass
// before, no window for the clock.
void reset_loop(bool drawn) {
  record = GameRecord{false, 0, false};
  last_pass = PassKind::kOther;
  composed = ComposedFrame{};
  frames_drawn = drawn;
  recording_new_game();
  clear_game_clock_window();
}

}  // namespace

void start_up(uint32_t seed) {
  reset_loop(true);
  hide_cursor();
  seed_random(seed);
  reset_panel();
  // The machine starts afresh, whatever phase a game before left it in.
  enter_phase(Phase::kInstructions, Phase::kInstructions, 0);
  change_phase(Phase::kPlaying);
  set_key_wait_ms(0);
}

Phase game_phase() { return phase; }

bool game_paused() { return phase == Phase::kPaused; }

bool run_pass() {
  clear_game_clock_window();
  return live_pass();
}

// Every deadline the game sets lies at most 20 s ahead (the speed-up interval, its longest), far
// inside kStaleDeadlineMs: one that seems further ahead fell due weeks ago, while the game waited
// at the prompt or on the instruction screen, and clock_past takes it as passed.
int32_t ms_until_next_event(int32_t now) {
  if (state != 0 || phase == Phase::kPaused) return -1;
  // A deadline acts one ms after it, the test being strict. Deadlines are compared by their
  // distance from now, which stays right across the wrap of the clock; one already passed (or
  // stale) makes the next pass due at once. A step with nothing to move wakes nobody: its
  // deadline is brought up to date before the next frame (catch_up_idle_motion).
  int32_t next = kStaleDeadlineMs;
  auto consider = [now, &next](int32_t deadline) {
    int32_t wait = clock_past(now, deadline) ? 0 : clock_gap(now, deadline) + 1;
    if (wait < next) next = wait;
  };
  for (int32_t deadline : {e_move_time, rand_buff_time}) consider(deadline);
  if (!bullet_step_idle()) consider(move_time);
  if (!buff_step_idle()) consider(bu_move_time);
  if (!speed_up_idle()) consider(lv_c_time);
  for (int i = 0; i < kEffectSlots; ++i) {
    if (player.buff_on[i] == 1) consider(player.buff_end[i]);
  }
  const int32_t change = ms_until_countdown_changes(now);
  if (change >= 0 && change < next) next = change;
  return next;
}

bool run_paced_pass() {
  if (!live_pass()) return false;
  schedule_next_pass(wait_after_pass());
  return true;
}

void begin_replayed_game(const ReplayStart& start, int32_t start_clock, bool drawn) {
  apply_replay_start(start, start_clock);
  reset_loop(drawn);
  // A replayed game starts in play: apply_replay_start is its start.
  phase = Phase::kPlaying;
}

int32_t run_replayed_pass(uint8_t key, int32_t clock) {
  pass_clock = clock;
  hold_game_clock(clock);
  if (key == kKeyPause && state == 0) {
    // The pass that paused, and the one that resumed on the clock that stood still meanwhile.
    ch = 0;
    pass_after_key(PassKind::kPaused);
    pass_after_key(PassKind::kResumed);
  } else {
    ch = key;
    pass_after_key(PassKind::kOther);
  }
  release_game_clock();
  return wait_after_pass();
}

int run_game(uint32_t seed) {
  start_up(seed);
  while (run_paced_pass()) {
  }
  console_flush();
  return fs;
}

int exit_summary(char* text, size_t size) { return format_exit_summary(text, size, fs, record); }

int exit_status_for_score(int score, int max_status) {
  if (score < 0) return 0;
  return score > max_status ? max_status : score;
}
