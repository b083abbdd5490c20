// SPDX-License-Identifier: MIT
// The Windows backend's session, in a real console (under Wine in CI): the game draws in a screen
// buffer of its own, and the console's buffer, with its text and colours, comes back when it
// ends, with the summary line below that text.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/model/screen.h"

namespace {

// The row of the console's buffer as text, trailing blanks left out.
std::wstring buffer_row(HANDLE buffer, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer, &info);
  std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(buffer, text.data(), static_cast<DWORD>(text.size()),
                              COORD{0, static_cast<SHORT>(row)}, &read);
  text.resize(read);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

TEST(WindowsTerminal, TheGameDrawsInABufferOfItsOwnAndTheConsolesTextAndColoursComeBack) {
  // The user's buffer by a handle of its own: Wine's standard output follows whichever buffer is
  // active, and the game's is, while it plays.
  HANDLE user = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(user, INVALID_HANDLE_VALUE) << "no console: run the test in one";
  // The user's colours: yellow on blue, as `color 1e` leaves them.
  const WORD user_attr = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
  SetConsoleTextAttribute(user, user_attr);
  // A buffer of the test's text alone, in the user's colours.
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(user, &before));
  DWORD written = 0;
  DWORD cells = static_cast<DWORD>(before.dwSize.X) * static_cast<DWORD>(before.dwSize.Y);
  FillConsoleOutputCharacterW(user, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(user, user_attr, cells, COORD{0, 0}, &written);
  SetConsoleCursorPosition(user, COORD{0, 0});
  WriteConsoleW(user, L"MARKER-TEXT\r\n", 13, &written, nullptr);

  char error[160] = {};
  int rows = 0;
  int cols = 0;
  ASSERT_TRUE(terminal_open(TerminalSize{23, 44}, error, sizeof error, &rows, &cols)) << error;
  Screen screen;
  screen.resize(rows, cols);
  screen.clear();
  screen.move_cursor(0, 0);
  screen.write("GAME-CELLS");
  terminal_show(screen.take_update());
  EXPECT_EQ(buffer_row(user, 0), L"MARKER-TEXT") << "drawn over the console's own text";

  terminal_set_summary("EXIT  得分：7");
  terminal_close();
  HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  for (HANDLE seen : {user, standard}) {
    EXPECT_EQ(buffer_row(seen, 0), L"MARKER-TEXT");
    EXPECT_EQ(buffer_row(seen, 1), L"EXIT  得分：7");
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(seen, &after));
    EXPECT_EQ(after.dwCursorPosition.Y, 2) << "the prompt goes below the summary";
    EXPECT_EQ(after.dwCursorPosition.X, 0);
    EXPECT_EQ(after.wAttributes, user_attr) << "the user's colours for what follows";
  }
  WORD summary_attr = 0;
  DWORD read = 0;
  ReadConsoleOutputAttribute(user, &summary_attr, 1, COORD{0, 1}, &read);
  EXPECT_EQ(summary_attr, user_attr) << "the summary in the user's colours";
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(standard, &mode));
  EXPECT_EQ(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u) << "the output's mode as it was";
  CloseHandle(user);
}

}  // namespace
