// SPDX-License-Identifier: MIT
#include "core/main_loop.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/pause.h"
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

// The finished game as recorded in the score table, once per game, on its first prompt pass:
// the last frame is on screen by then, and the wait for the player's answer hides the write.
bool game_recorded = false;
GameRecord record{false, 0, false};

// "最高分：" and the best under the prompt, and "新纪录" when this game set it.
void show_best() {
  if (!record.recorded) return;
  char best[16];
  std::snprintf(best, sizeof best, "%d", static_cast<int>(record.best));
  print_panel_row(kBestRow, kWhite, "最高分：", best);
  if (record.new_best) print_panel_row(kNewBestRow, kGreen, "新纪录");
}

void blank_best() { blank_panel_rows(kBestRow, kNewBestRow, kWhite); }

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
// Whether the last pass paused, resumed or waited paused.
bool last_pass_paused = false;

int32_t countdown_shown() {
  return player.buff_on[0] == 1 ? clock_gap(game_clock(), player.buff_end[0]) / 1000 : -1;
}

// Whether the screen model holds the frame that the records and the clock make now already, so
// that composing it again would change nothing; if not, takes it as composed by the caller.
bool frame_composed() {
  records_now.take();
  int32_t countdown = countdown_shown();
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

// Shown on every pass while the game is over; the playfield keeps its last frame.
// Returns false when the player quits.
bool game_over_prompt() {
  if (!game_recorded) {
    record = scores_record(fs);
    game_recorded = true;
  }
  print_panel_row(kPromptRow, kRed, "GAME OVER ");
  print_panel_row(kPromptAnswerRow, kRed, "One More? Y/N");
  show_best();
  if (ch == kKeyYes) {
    blank_panel_row(kPromptRow, kRed);
    blank_panel_row(kPromptAnswerRow, kRed);
    blank_best();
    game_recorded = false;
    apply_restart_values();
    recording_new_game();
  } else if (ch == kKeyNo) {
    y_x_colo_print(kExitRow, 0, kRed, "EXIT");
    return false;
  }
  return true;
}

// Whether the last pass played a frame: only then did passes every millisecond since play
// frames too, re-arming the deadlines of the steps with nothing to move.
bool last_pass_played = false;
// Whether the last pass resumed a paused game: its first frame follows at once, as the next
// pass of a loop passing every millisecond would (the countdown may owe its new second).
bool last_pass_resumed = false;

// The wait after a pass. The next pass follows at once only where a pass every millisecond
// would change something in it without a key or a deadline: the field below its limit fills by
// one enemy a pass, a contact the steps made is settled, the game just over shows its prompt.
// A paused game waits for a key alone. (A key already read wakes the wait at once in any case.)
int32_t wait_after_pass() {
  if (state == 0) {
    if (game_paused()) return -1;  // only a key goes on, whatever the field awaits
    if (last_pass_resumed || enemy_refill_due() || contacts_pending()) return 0;
    return ms_until_next_event(pass_clock);
  }
  return game_recorded ? -1 : 0;
}

// The rest of a pass once its key is read and the pause has had its part: a frame, or the
// prompt, on the clock of the pass.
bool pass_after_key(PausePass pause) {
  const bool playing = state == 0;
  // After a frame the idle deadlines catch up on the passes a loop passing every millisecond
  // would have played since, up to now; in a pass that pauses, up to the moment the clock
  // stopped, which it reads from then on.
  if (playing && last_pass_played) {
    catch_up_idle_motion(pass_clock);
    catch_up_idle_speed_up(pass_clock);
  }
  last_pass_resumed = pause == PausePass::kResumed;
  last_pass_paused = pause == PausePass::kPaused;
  if (pause != PausePass::kNone) {
    // A pass that pauses, resumes or waits paused plays no frame and counts as none: the first
    // frame after the resume acts itself on what fell due at the moment the clock stopped.
    last_pass_played = false;
    return true;
  }
  last_pass_played = playing;
  if (state == 0) {
    recording_frame(pass_clock, ch);
    play_frame();
    if (state == 1) recording_game_over(pass_clock);
  } else if (state == 1) {
    return game_over_prompt();
  }
  return true;
}

// A pass of the live game: the player's key, the pause, the rest, with the game clock held at
// one reading (inside the window the last paced pass set, if any) for all of it.
bool live_pass() {
  ch = get_key();
  const bool was_paused = game_paused();
  const PausePass pause = pause_pass(ch, state == 0);
  pass_clock = game_clock();
  hold_game_clock(pass_clock);
  // The pass that pauses takes the millisecond the clock stopped at: a replay keeps it.
  if (pause == PausePass::kPaused && !was_paused) recording_pause(pass_clock);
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
  const int32_t earliest = last_pass_paused ? pass_clock : clock_after(pass_clock, 1);
  const int32_t latest =
      last_pass_paused ? pass_clock : clock_after(pass_clock, wait > 0 ? wait : 1);
  set_game_clock_window(earliest, latest, last_pass_paused || wait >= 0);
  int32_t sleep = wait;
  if (wait > 0) {
    sleep = clock_gap(played_clock(), latest);
    if (sleep < 0) sleep = 0;
  }
  set_key_wait_ms(sleep);
  if (wait == 0) console_hold_output();
}

}  // namespace

void start_up(uint32_t seed) {
  game_recorded = false;
  record = GameRecord{false, 0, false};
  last_pass_played = false;
  last_pass_resumed = false;
  last_pass_paused = false;
  composed = ComposedFrame{};
  frames_drawn = true;
  recording_new_game();
  clear_game_clock_window();
  hide_cursor();
  seed_random(seed);
  reset_panel();
  game_info();
  pause_start_up();
  dis_keep_out();
  set_starting_limits();
  set_key_wait_ms(0);
}

bool run_pass() {
  clear_game_clock_window();
  return live_pass();
}

// Every deadline the game sets lies at most 20 s ahead (the speed-up interval, its longest), far
// inside kStaleDeadlineMs: one that seems further ahead fell due weeks ago, while the game waited
// at the prompt or on the instruction screen, and clock_past takes it as passed.
int32_t ms_until_next_event(int32_t now) {
  if (state != 0 || game_paused()) return -1;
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
  if (player.buff_on[0] == 1 && !clock_past(now, player.buff_end[0])) {
    // The countdown shows k = left / 1000 with left = end - now; it next shows k - 1 once left
    // is 1000 k - 1, that is (left mod 1000) + 1 ms from now.
    int32_t left = clock_gap(now, player.buff_end[0]);
    int32_t change = left % 1000 + 1;
    if (change < next) next = change;
  }
  return next;
}

bool run_paced_pass() {
  if (!live_pass()) return false;
  schedule_next_pass(wait_after_pass());
  return true;
}

void begin_replayed_game(const ReplayStart& start, int32_t start_clock, bool drawn) {
  apply_replay_start(start, start_clock);
  game_recorded = false;
  record = GameRecord{false, 0, false};
  last_pass_played = false;
  last_pass_resumed = false;
  last_pass_paused = false;
  composed = ComposedFrame{};
  frames_drawn = drawn;
  recording_new_game();
  clear_game_clock_window();
}

int32_t run_replayed_pass(uint8_t key, int32_t clock) {
  pass_clock = clock;
  hold_game_clock(clock);
  if (key == kKeyPause && state == 0) {
    // The pass that paused, and the one that resumed on the clock that stood still meanwhile.
    ch = 0;
    pass_after_key(PausePass::kPaused);
    pass_after_key(PausePass::kResumed);
  } else {
    ch = key;
    pass_after_key(PausePass::kNone);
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

int exit_summary(char* text, size_t size) {
  int n = std::snprintf(text, size, "EXIT  得分：%d", static_cast<int>(fs));
  if (n >= 0 && record.recorded && static_cast<size_t>(n) < size) {
    int more = std::snprintf(text + n, size - static_cast<size_t>(n), "  最高分：%d%s",
                             static_cast<int>(record.best), record.new_best ? "  新纪录" : "");
    if (more > 0) n += more;
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

int exit_status_for_score(int score, int max_status) {
  if (score < 0) return 0;
  return score > max_status ? max_status : score;
}
