// SPDX-License-Identifier: MIT
// The Windows backend's session, in a real console (under Wine in CI): the game draws in a screen
// buffer of its own, and the console's buffer, with its text, comes back when it ends, with the
// summary line below that text.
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

TEST(WindowsTerminal, TheGameDrawsInABufferOfItsOwnAndTheConsolesTextComesBack) {
  HANDLE user = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(user, &before)) << "no console: run the test in one";
  {
    // Windows keeps a buffer's handle on that buffer; a console whose standard output follows
    // whichever buffer is active (Wine's, here) cannot give the user's buffer back by it.
    HANDLE probe =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE) << GetLastError();
    BOOL switched = SetConsoleActiveScreenBuffer(probe);
    DWORD done = 0;
    WriteConsoleOutputCharacterW(user, L"@", 1, COORD{0, 0}, &done);
    wchar_t seen = L' ';
    ReadConsoleOutputCharacterW(probe, &seen, 1, COORD{0, 0}, &done);
    SetConsoleActiveScreenBuffer(user);
    CloseHandle(probe);
    if (!switched || seen == L'@') {
      GTEST_SKIP() << "this console's standard output follows the active buffer";
    }
  }
  DWORD written = 0;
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
  EXPECT_EQ(buffer_row(user, 0), L"MARKER-TEXT");
  EXPECT_EQ(buffer_row(user, 1), L"EXIT  得分：7");
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(user, &after));
  EXPECT_EQ(after.dwCursorPosition.Y, 2) << "the prompt goes below the summary";
  EXPECT_EQ(after.dwCursorPosition.X, 0);
  EXPECT_EQ(after.wAttributes, before.wAttributes);
}

}  // namespace
