// SPDX-License-Identifier: MIT
// The texts of the loop's phases: the game-over prompt with the best score under it, the pause
// lines in its place, "EXIT" and the line the game leaves behind.
#include <cstdio>

#include "display/display.h"
#include "display/layout.h"
#include "platform/console/console.h"

void show_game_over(const GameRecord& record) {
  print_panel_row(kPromptRow, kRed, "GAME OVER ");
  print_panel_row(kPromptAnswerRow, kRed, "One More? Y/N");
  if (!record.recorded) return;
  char best[16];
  std::snprintf(best, sizeof best, "%d", static_cast<int>(record.best));
  print_panel_row(kBestRow, kWhite, "最高分：", best);
  if (record.new_best) print_panel_row(kNewBestRow, kGreen, "新纪录");
}

void blank_game_over() {
  blank_panel_row(kPromptRow, kRed);
  blank_panel_row(kPromptAnswerRow, kRed);
  blank_panel_rows(kBestRow, kNewBestRow, kWhite);
}

void show_pause_lines() {
  print_panel_row(kPromptRow, kCyan, "暂停");
  print_panel_row(kPromptAnswerRow, kWhite, "按 p 继续");
}

void blank_pause_lines() {
  blank_panel_row(kPromptRow, kCyan);
  blank_panel_row(kPromptAnswerRow, kWhite);
}

void show_exit_line() { y_x_colo_print(kExitRow, 0, kRed, "EXIT"); }

int format_exit_summary(char* text, size_t size, int32_t score, const GameRecord& record) {
  int n = std::snprintf(text, size, "EXIT  得分：%d", static_cast<int>(score));
  if (n >= 0 && record.recorded && static_cast<size_t>(n) < size) {
    int more = std::snprintf(text + n, size - static_cast<size_t>(n), "  最高分：%d%s",
                             static_cast<int>(record.best), record.new_best ? "  新纪录" : "");
    if (more > 0) n += more;
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}
