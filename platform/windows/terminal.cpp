// SPDX-License-Identifier: MIT
// The Windows console: the screen model's updates drawn with the classic console calls (cursor
// position, text attribute, UTF-16 text; platform/windows/console_draw.h), keys from
// _kbhit/_getch, which deliver the game's key codes natively, a lost focus as the focus-out
// report of a VT terminal (platform/keys/keys.h), and the console given back as it was on every way
// out. The game draws in a screen buffer of its own, the console's alternate screen: the user's
// buffer, with its text and scrollback, is shown again when the game ends.
//
// Wine's console needs three things more. Its standard output follows whichever buffer is
// active, so the user's buffer is held by a handle opened on it before the switch. It does not
// redraw a buffer made active again, so the user's window is written once more over the game's.
// And where it draws on a Unix terminal, it knows nothing of the text the shell left there: that
// text is kept by the terminal's own alternate screen, entered before the game draws and left
// before the summary line.
//
// The console control handler runs on a thread of its own. It only notes the event and wakes the
// key wait; the game's thread, the only one that touches the console, acts on it.

#include "platform/terminal.h"

#include <conio.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/keys/keys.h"
#include "platform/model/screen.h"
#include "platform/windows/console_draw.h"

namespace {

HANDLE in = INVALID_HANDLE_VALUE;
HANDLE user_out = INVALID_HANDLE_VALUE;  // the console's buffer as the game found it
bool user_out_opened = false;            // user_out is a handle of the game's own, to close
bool on_unix_terminal = false;           // Wine draws the console on a terminal, through VT
HANDLE game_out = INVALID_HANDLE_VALUE;  // the game's own buffer, or none: it draws in user_out
HANDLE wake = nullptr;                   // set by the console control handler to end the key wait
HANDLE given_back = nullptr;             // set by the game's thread once the console is as it was
DWORD saved_in_mode = 0;
DWORD saved_out_mode = 0;
bool session_open = false;
ConsoleCanvas canvas;  // the window, the console's own attribute and cursor
int exit_row = 0;
volatile LONG quit_requested = 0;
wchar_t summary[128];  // the line left below the user's text once the player has quit
int summary_length = 0;

// How long the control handler waits for the game's thread to give the console back after the
// window is closed; the system ends the process a few seconds after the event in any case.
constexpr DWORD kCloseWaitMs = 2000;

constexpr wchar_t kEnterAlternateScreen[] = L"\x1b[?1049h";
constexpr wchar_t kLeaveAlternateScreen[] = L"\x1b[?1049l";
constexpr DWORD kAlternateScreenLength = 8;

// True under Wine when the console has no window of its own on the screen: Wine draws it on the
// Unix terminal it was started in. Windows' own consoles, and Wine's in a window, are drawn by
// the console itself and keep the user's text in the user's buffer.
bool drawn_on_unix_terminal() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
  HWND window = GetConsoleWindow();
  return window == nullptr || !IsWindowVisible(window);
}

// Writes a control sequence of the terminal through Wine's console, which passes it on to the
// terminal but also keeps its characters in the buffer's cells: those cells and the cursor are
// put back after it, so that no later redraw of the buffer sends the sequence again.
void send_to_terminal(HANDLE buffer, const wchar_t* sequence) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
  const COORD at = info.dwCursorPosition;
  CHAR_INFO kept[kAlternateScreenLength];
  SHORT right = static_cast<SHORT>(at.X + kAlternateScreenLength - 1);
  if (right >= info.dwSize.X) right = static_cast<SHORT>(info.dwSize.X - 1);
  const COORD size{static_cast<SHORT>(right - at.X + 1), 1};
  SMALL_RECT area{at.X, at.Y, right, at.Y};
  bool kept_cells = ReadConsoleOutputW(buffer, kept, size, COORD{0, 0}, &area) != 0;
  DWORD written = 0;
  WriteConsoleW(buffer, sequence, kAlternateScreenLength, &written, nullptr);
  if (kept_cells) {
    area = SMALL_RECT{at.X, at.Y, right, at.Y};
    WriteConsoleOutputW(buffer, kept, size, COORD{0, 0}, &area);
  }
  SetConsoleCursorPosition(buffer, at);
}

// Writes the buffer's window over itself, a row at a time, so that a console that draws only
// what is written shows the buffer as it holds it.
void redraw_window(HANDLE buffer) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
  constexpr SHORT kChunk = 256;
  CHAR_INFO cells[kChunk];
  const SMALL_RECT window = info.srWindow;
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    for (SHORT left = window.Left; left <= window.Right; left = static_cast<SHORT>(left + kChunk)) {
      SHORT right =
          window.Right - left >= kChunk ? static_cast<SHORT>(left + kChunk - 1) : window.Right;
      COORD size{static_cast<SHORT>(right - left + 1), 1};
      SMALL_RECT area{left, row, right, row};
      if (!ReadConsoleOutputW(buffer, cells, size, COORD{0, 0}, &area)) return;
      area = SMALL_RECT{left, row, right, row};
      WriteConsoleOutputW(buffer, cells, size, COORD{0, 0}, &area);
    }
  }
}

// Only on the game's thread.
void give_back() {
  if (!session_open) return;
  session_open = false;
  HANDLE out = user_out;
  DWORD written = 0;
  if (game_out != INVALID_HANDLE_VALUE) {
    // The user's buffer comes back as it was, cursor and all. Its window is written again and
    // its cursor set once more, for a console that draws only what changes (Wine's).
    SetConsoleActiveScreenBuffer(user_out);
    CloseHandle(game_out);
    game_out = INVALID_HANDLE_VALUE;
    redraw_window(user_out);
    CONSOLE_CURSOR_INFO hidden = canvas.cursor;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(out, &hidden);
    SetConsoleCursorInfo(out, &canvas.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info)) {
      SetConsoleCursorPosition(out, info.dwCursorPosition);
    }
    if (on_unix_terminal) {
      // The terminal's own screen back, the shell's text on it; what follows is written where
      // the terminal's cursor was when the game began.
      send_to_terminal(out, kLeaveAlternateScreen);
      SetConsoleMode(out, saved_out_mode);
    }
  } else {
    // Drawn in the user's buffer: onto the row below everything drawn, scrolling if that is past
    // the window's last row.
    SetConsoleMode(out, saved_out_mode);
    int row = exit_row > 0 ? exit_row - 1 : 0;
    COORD at{canvas.origin.X, static_cast<SHORT>(canvas.origin.Y + row)};
    SetConsoleCursorPosition(out, at);
    SetConsoleTextAttribute(out, canvas.base_attr);
    if (exit_row > 0) WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    SetConsoleCursorInfo(out, &canvas.cursor);
  }
  if (summary_length > 0) {
    WriteConsoleW(out, summary, static_cast<DWORD>(summary_length), &written, nullptr);
  }
  SetConsoleMode(in, saved_in_mode);
  if (user_out_opened) CloseHandle(user_out);
  user_out_opened = false;
  if (given_back != nullptr) SetEvent(given_back);
}

// A screen buffer for the game, made the active one, and its window in `info`;
// INVALID_HANDLE_VALUE where the console cannot give one.
HANDLE open_game_buffer(CONSOLE_SCREEN_BUFFER_INFO* info) {
  HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) return buffer;
  if (!SetConsoleActiveScreenBuffer(buffer) || !GetConsoleScreenBufferInfo(buffer, info)) {
    SetConsoleActiveScreenBuffer(user_out);
    CloseHandle(buffer);
    return INVALID_HANDLE_VALUE;
  }
  return buffer;
}

// On the handler's own thread: notes the event and wakes the key wait. For Ctrl+C that is all;
// when the window closes (or the user logs off, or the system shuts down) the process ends as
// soon as the handler returns, so it first waits, bounded, for the game's thread to give the
// console back.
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
      InterlockedExchange(&quit_requested, 1);
      SetEvent(wake);
      WaitForSingleObject(given_back, kCloseWaitMs);
      return FALSE;  // the default handler ends the process
    default: return FALSE;
  }
}

// Ends the game after Ctrl+C or a closed window, as a console program killed by it does.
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

// The console window lost the focus: the player has left the game.
bool is_focus_lost(const INPUT_RECORD& record) {
  return record.EventType == FOCUS_EVENT && !record.Event.FocusEvent.bSetFocus;
}

constexpr int kFocusOutLength = sizeof kFocusOutReport - 1;

// True when the next event of the console input is a lost focus.
bool focus_lost_first() {
  INPUT_RECORD record{};
  DWORD got = 0;
  return PeekConsoleInputW(in, &record, 1, &got) && got == 1 && is_focus_lost(record);
}

// True when _getch has a byte for us now, or a lost focus is next. Other events that are no key
// are dropped first, so that _getch, which skips them, never skips a lost focus behind them.
// Not _kbhit alone: some C runtimes (Wine's) see only keys with a character there, not the
// arrows; but only _kbhit knows of the second byte of an arrow that _getch holds back.
bool key_ready() {
  INPUT_RECORD record{};
  DWORD got = 0;
  while (PeekConsoleInputW(in, &record, 1, &got) && got == 1) {
    if (is_game_key(record) || is_focus_lost(record)) return true;
    ReadConsoleInputW(in, &record, 1, &got);
  }
  return _kbhit() != 0;
}

bool window_size(int* rows, int* cols) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(canvas.out, &info)) return false;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

}  // namespace

bool terminal_check(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &in_mode) ||
      !GetConsoleMode(out, &out_mode)) {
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
  return !terminal_too_small(needed, {*rows, *cols}, error, error_size);
}

bool terminal_open(TerminalSize needed, char* error, size_t error_size, int* rows, int* cols) {
  if (!terminal_check(needed, error, error_size, rows, cols)) return false;
  in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A handle on the buffer itself, which stays on it when another is made active.
  HANDLE own = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  user_out_opened = own != INVALID_HANDLE_VALUE;
  if (user_out_opened) out = own;
  DWORD mode = 0;
  GetConsoleMode(in, &saved_in_mode);
  GetConsoleMode(out, &saved_out_mode);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  user_out = out;
  on_unix_terminal =
      drawn_on_unix_terminal() && SetConsoleMode(out, saved_out_mode | ENABLE_PROCESSED_OUTPUT |
                                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  if (on_unix_terminal) send_to_terminal(out, kEnterAlternateScreen);
  WORD user_attr = info.wAttributes;
  game_out = open_game_buffer(&info);
  if (game_out != INVALID_HANDLE_VALUE) {
    out = game_out;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    *cols = info.srWindow.Right - info.srWindow.Left + 1;
  } else if (on_unix_terminal) {
    // Drawn in the user's buffer, below its text, as on a console without a second buffer.
    send_to_terminal(out, kLeaveAlternateScreen);
    SetConsoleMode(out, saved_out_mode);
    on_unix_terminal = false;
  }
  summary_length = 0;
  canvas.out = out;
  canvas.origin = COORD{info.srWindow.Left, info.srWindow.Top};
  canvas.rows = *rows;
  canvas.cols = *cols;
  canvas.base_attr = user_attr;
  GetConsoleCursorInfo(user_out, &canvas.cursor);
  wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  given_back = CreateEventW(nullptr, TRUE, FALSE, nullptr);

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

void terminal_show(const ScreenUpdate& update) { draw_update(canvas, update); }

void terminal_show_notice(const char* text, size_t length) { draw_notice(canvas, text, length); }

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
  while (n < capacity && key_ready()) {
    if (focus_lost_first()) {
      if (capacity - n < kFocusOutLength) break;  // read whole next time
      INPUT_RECORD record{};
      DWORD got = 0;
      ReadConsoleInputW(in, &record, 1, &got);
      std::memcpy(buffer + n, kFocusOutReport, kFocusOutLength);
      n += kFocusOutLength;
      continue;
    }
    buffer[n++] = static_cast<uint8_t>(_getch());
  }
  return n;
}

void terminal_set_exit_row(int row) { exit_row = row; }

bool terminal_take_repaint(int* rows, int* cols) {
  int now_rows = 0;
  int now_cols = 0;
  if (!window_size(&now_rows, &now_cols)) return false;
  if (now_rows == canvas.rows && now_cols == canvas.cols) return false;
  canvas.rows = now_rows;
  canvas.cols = now_cols;
  *rows = now_rows;
  *cols = now_cols;
  return true;
}

// A console has no job control.
bool terminal_take_resumed() { return false; }

int terminal_max_exit_status() { return INT_MAX; }

const char* terminal_quit_status_help() {
  return "after Ctrl+C or a closed window, 0xC000013A (STATUS_CONTROL_C_EXIT).";
}

void terminal_set_final_score(int) {}  // the exit status carries it whole

void terminal_set_summary(const char* line) {
  int n = MultiByteToWideChar(CP_UTF8, 0, line, -1, summary, 126);
  summary_length = n > 0 ? n - 1 : 0;  // without the terminator
  summary[summary_length++] = L'\r';
  summary[summary_length++] = L'\n';
}
