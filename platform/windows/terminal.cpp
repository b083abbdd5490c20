// SPDX-License-Identifier: MIT
// The Windows console: the screen model's updates carried out with the classic console calls
// (cursor position, text attribute, UTF-16 text), keys from _kbhit/_getch, which deliver the
// game's key codes natively, and the console given back as it was on every way out.
//
// The update stream is the same as on POSIX; this layer plays the few sequences it holds:
// cursor moves (CUP, CUU, CUD, CUF, CUB, CR, LF), SGR 0/39/49/30-37/90-97/40-47/100-107, ED 2
// (in the current background), cursor
// visibility (?25), synchronized output (?2026, nothing to do here) and UTF-8 text.

#include <conio.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

HANDLE in = INVALID_HANDLE_VALUE;
HANDLE out = INVALID_HANDLE_VALUE;
HANDLE wake = nullptr;  // set by the console control handler to end the key wait
DWORD saved_in_mode = 0;
DWORD saved_out_mode = 0;
CONSOLE_CURSOR_INFO saved_cursor{};
WORD saved_attr = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
bool session_open = false;
SHORT origin_row = 0;  // the window's top row in the console buffer: the game's row 0
SHORT origin_col = 0;
int window_rows = 0;
int window_cols = 0;
int exit_row = 0;
volatile LONG quit_requested = 0;

// Where the next text goes, relative to the window, and in which attribute.
int cursor_row = 0;
int cursor_col = 0;
WORD current_attr = saved_attr;
std::wstring run;  // text not yet written, all at the cursor in current_attr
int run_col = 0;   // column the run started at
int run_row = 0;

void flush_run() {
  if (run.empty()) return;
  COORD at{static_cast<SHORT>(origin_col + run_col), static_cast<SHORT>(origin_row + run_row)};
  SetConsoleCursorPosition(out, at);
  SetConsoleTextAttribute(out, current_attr);
  DWORD written = 0;
  WriteConsoleW(out, run.data(), static_cast<DWORD>(run.size()), &written, nullptr);
  run.clear();
}

// The console attribute after one SGR code, from `attr`: 30-37 and 90-97 set the foreground's
// bits, 40-47 and 100-107 the background's, 39 and 49 give back the console's own, 0 both; the
// other bits of the attribute are left as they are.
WORD attr_for_sgr(WORD attr, int code) {
  constexpr WORD kForeground = 0x0F;
  constexpr WORD kBackground = 0xF0;
  if (code == 0) return saved_attr;
  if (code == 39) return static_cast<WORD>((attr & ~kForeground) | (saved_attr & kForeground));
  if (code == 49) return static_cast<WORD>((attr & ~kBackground) | (saved_attr & kBackground));
  bool background = (code >= 40 && code <= 47) || (code >= 100 && code <= 107);
  bool bright = code >= 90;
  int ansi = code - (code >= 100 ? 100 : code >= 90 ? 90 : background ? 40 : 30);
  if (ansi < 0 || ansi > 7) return attr;
  // ANSI's bit order is red 1, green 2, blue 4; the console's is blue 1, green 2, red 4.
  WORD colour = static_cast<WORD>(((ansi & 1) ? FOREGROUND_RED : 0) |
                                  ((ansi & 2) ? FOREGROUND_GREEN : 0) |
                                  ((ansi & 4) ? FOREGROUND_BLUE : 0) |
                                  (bright ? FOREGROUND_INTENSITY : 0));
  if (background) return static_cast<WORD>((attr & ~kBackground) | (colour << 4));
  return static_cast<WORD>((attr & ~kForeground) | colour);
}

void move_to(int row, int col) {
  flush_run();
  cursor_row = row < 0 ? 0 : row;
  cursor_col = col < 0 ? 0 : col;
}

void set_cursor_visible(bool visible) {
  CONSOLE_CURSOR_INFO info = saved_cursor;
  info.bVisible = visible ? TRUE : FALSE;
  if (info.dwSize == 0) info.dwSize = 25;
  SetConsoleCursorInfo(out, &info);
}

void clear_window() {
  flush_run();
  DWORD written = 0;
  for (int r = 0; r < window_rows; ++r) {
    COORD at{origin_col, static_cast<SHORT>(origin_row + r)};
    FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(window_cols), at, &written);
    FillConsoleOutputAttribute(out, current_attr, static_cast<DWORD>(window_cols), at, &written);
  }
}

// Plays one control sequence starting at text[i] (ESC); returns the index after it.
size_t play_sequence(const char* text, size_t length, size_t i) {
  if (i + 1 >= length || text[i + 1] != '[') return i + 1;
  size_t j = i + 2;
  bool is_private = j < length && text[j] == '?';
  if (is_private) ++j;
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool any = false;
  while (j < length && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
    if (text[j] == ';') {
      if (count < 3) ++count;
    } else {
      params[count] = params[count] * 10 + (text[j] - '0');
      any = true;
    }
    ++j;
  }
  if (j >= length) return j;
  char final = text[j];
  int n = params[0] == 0 ? 1 : params[0];
  if (is_private) {
    if (params[0] == 25) {
      flush_run();
      set_cursor_visible(final == 'h');
    }
    return j + 1;
  }
  switch (final) {
    case 'H': move_to((params[0] == 0 ? 1 : params[0]) - 1, (params[1] == 0 ? 1 : params[1]) - 1); break;
    case 'A': move_to(cursor_row - n, cursor_col); break;
    case 'B': move_to(cursor_row + n, cursor_col); break;
    case 'C': move_to(cursor_row, cursor_col + n); break;
    case 'D': move_to(cursor_row, cursor_col - n); break;
    case 'J':
      if (params[0] == 2) clear_window();
      break;
    case 'm': {
      flush_run();
      for (int k = 0; k <= count; ++k) current_attr = attr_for_sgr(current_attr, any ? params[k] : 0);
      break;
    }
    default:
      break;
  }
  return j + 1;
}

void append_utf16(char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    run += static_cast<wchar_t>(0xD800 + (c >> 10));
    run += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  } else {
    run += static_cast<wchar_t>(c);
  }
}

void put_cursor_where_it_stands() {
  COORD at{static_cast<SHORT>(origin_col + cursor_col), static_cast<SHORT>(origin_row + cursor_row)};
  SetConsoleCursorPosition(out, at);
}

void give_back() {
  if (!session_open) return;
  session_open = false;
  flush_run();
  SetConsoleMode(out, saved_out_mode);
  // Onto the row below everything drawn, scrolling if that is past the window's last row.
  int row = exit_row > 0 ? exit_row - 1 : 0;
  COORD at{origin_col, static_cast<SHORT>(origin_row + row)};
  SetConsoleCursorPosition(out, at);
  SetConsoleTextAttribute(out, saved_attr);
  DWORD written = 0;
  if (exit_row > 0) WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
  SetConsoleCursorInfo(out, &saved_cursor);
  SetConsoleMode(in, saved_in_mode);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&quit_requested, 1);
      SetEvent(wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      give_back();
      ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

// Ends the game after Ctrl+C, as a console program killed by it does.
[[noreturn]] void quit() {
  give_back();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// True for a key that _getch turns into bytes: a character, or an arrow or editing or function
// key (0 or 224, then a code). Everything else (key releases, Shift alone, mouse, focus) is
// dropped from the input so that a waiting console does not stay signalled for nothing.
bool is_game_key(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  if (record.Event.KeyEvent.uChar.UnicodeChar != 0) return true;
  WORD vk = record.Event.KeyEvent.wVirtualKeyCode;
  return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
         (vk >= VK_F1 && vk <= VK_F12);
}

// True when _getch has a byte for us now. Events that are no key are dropped first. Not
// _kbhit alone: some C runtimes (Wine's) see only keys with a character there, not the arrows.
bool key_ready() {
  if (_kbhit()) return true;
  INPUT_RECORD record{};
  DWORD got = 0;
  while (PeekConsoleInputW(in, &record, 1, &got) && got == 1) {
    if (is_game_key(record)) return true;
    ReadConsoleInputW(in, &record, 1, &got);
  }
  return false;
}

bool window_size(int* rows, int* cols) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

}  // namespace

bool terminal_open(char* error, size_t error_size, int* rows, int* cols) {
  in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &saved_in_mode) || !GetConsoleMode(out, &saved_out_mode)) {
    std::snprintf(error, error_size, "standard input and output must be a console");
    return false;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) {
    std::snprintf(error, error_size, "cannot read the console's size");
    return false;
  }
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  if (*rows < kMinTerminalRows || *cols < kMinTerminalCols) {
    std::snprintf(error, error_size, "the terminal is too small: %dx%d needed, %dx%d found",
                  kMinTerminalCols, kMinTerminalRows, *cols, *rows);
    return false;
  }
  origin_row = info.srWindow.Top;
  origin_col = info.srWindow.Left;
  window_rows = *rows;
  window_cols = *cols;
  saved_attr = info.wAttributes;
  current_attr = saved_attr;
  GetConsoleCursorInfo(out, &saved_cursor);
  wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  // Keys one at a time without echo; Ctrl+C still reaches the control handler; no mouse and no
  // quick-edit selection. No wrap at the right edge: the last cell of the last row must not
  // scroll the window.
  mode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  SetConsoleMode(in, mode);
  SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  session_open = true;
  return true;
}

void terminal_close() {
  give_back();
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

void terminal_write(const char* data, size_t length) {
  size_t i = 0;
  while (i < length) {
    char byte = data[i];
    if (byte == '\x1b') {
      i = play_sequence(data, length, i);
    } else if (byte == '\r') {
      move_to(cursor_row, 0);
      ++i;
    } else if (byte == '\n') {
      move_to(cursor_row + 1, cursor_col);  // a raw line feed keeps the column
      ++i;
    } else {
      char32_t c = decode_utf8(reinterpret_cast<const unsigned char*>(data), length, &i);
      if (run.empty()) {
        run_row = cursor_row;
        run_col = cursor_col;
      }
      append_utf16(c);
      cursor_col += glyph_width(c);
      if (cursor_col >= window_cols) cursor_col = window_cols - 1;
    }
  }
  flush_run();
  put_cursor_where_it_stands();
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
  if (quit_requested) quit();
  ULONGLONG start = GetTickCount64();
  while (!key_ready()) {
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      ULONGLONG spent = GetTickCount64() - start;
      if (spent >= static_cast<ULONGLONG>(timeout_ms)) return 0;
      wait = static_cast<DWORD>(timeout_ms - static_cast<int>(spent));
    }
    HANDLE handles[2] = {in, wake};
    DWORD woke = WaitForMultipleObjects(2, handles, FALSE, wait);
    if (quit_requested) quit();
    if (woke == WAIT_TIMEOUT || woke == WAIT_FAILED) return 0;
  }
  int n = 0;
  while (n < capacity && key_ready()) buffer[n++] = static_cast<uint8_t>(_getch());
  return n;
}

void terminal_set_exit_row(int row) { exit_row = row; }

bool terminal_take_repaint(int* rows, int* cols) {
  int now_rows = 0;
  int now_cols = 0;
  if (!window_size(&now_rows, &now_cols)) return false;
  if (now_rows == window_rows && now_cols == window_cols) return false;
  window_rows = now_rows;
  window_cols = now_cols;
  *rows = now_rows;
  *cols = now_cols;
  return true;
}

bool terminal_take_resumed() {
  return false;
}  // a console has no job control

int terminal_max_exit_status() { return INT_MAX; }

void terminal_set_final_score(int) {}  // the exit status carries it whole
// The update stays UTF-8; terminal_write turns it into UTF-16 for the console.
GlyphEncoder terminal_glyph_encoder() { return nullptr; }
