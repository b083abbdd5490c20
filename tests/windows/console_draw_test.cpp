// SPDX-License-Identifier: MIT
// The Windows backend's drawing of screen updates, read back from a real console screen buffer
// (under Wine in CI): known updates drawn with draw_update, then every cell's character and
// attribute compared with ReadConsoleOutputW.
#include "platform/windows/console_draw.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/model/screen.h"

namespace {

constexpr int kRows = 6;
constexpr int kCols = 12;
// The console's own attribute in these tests: grey on blue, so that the game's black shows.
constexpr WORD kBase = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;

class ConsoleDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE) << "no console: run the test in one";
    canvas_.out = buffer_;
    canvas_.origin = COORD{3, 2};  // the window need not start at the buffer's corner
    canvas_.rows = kRows;
    canvas_.cols = kCols;
    canvas_.base_attr = kBase;
    GetConsoleCursorInfo(buffer_, &canvas_.cursor);
    // Something else on screen before the game: the clear must remove it.
    DWORD written = 0;
    for (int r = 0; r < kRows + 4; ++r) {
      FillConsoleOutputCharacterW(buffer_, L'~', kCols + 6, COORD{0, static_cast<SHORT>(r)},
                                  &written);
      FillConsoleOutputAttribute(buffer_, 0x4E, kCols + 6, COORD{0, static_cast<SHORT>(r)},
                                 &written);
    }
    screen_.resize(kRows, kCols);
  }
  void TearDown() override { CloseHandle(buffer_); }

  void print(int row, int col, const char* text, uint8_t attr) {
    screen_.move_cursor(row, col);
    screen_.set_attribute(attr);
    screen_.write(text);
  }
  void draw() { draw_update(canvas_, screen_.take_update()); }

  // The window's cell at (row, col), read back from the console.
  CHAR_INFO cell(int row, int col) const {
    CHAR_INFO info{};
    SHORT x = static_cast<SHORT>(canvas_.origin.X + col);
    SHORT y = static_cast<SHORT>(canvas_.origin.Y + row);
    SMALL_RECT region{x, y, x, y};
    ReadConsoleOutputW(buffer_, &info, COORD{1, 1}, COORD{0, 0}, &region);
    return info;
  }
  // The window's row as text, read back.
  std::wstring row_text(int row) const {
    std::wstring text;
    for (int c = 0; c < kCols; ++c) text += cell(row, c).Char.UnicodeChar;
    return text;
  }
  WORD attr(int row, int col) const { return cell(row, col).Attributes; }

  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  ConsoleCanvas canvas_;
  Screen screen_;
};

TEST_F(ConsoleDrawTest, RunsLandAtTheirPlacesInTheirColoursOnBlack) {
  screen_.clear();
  print(0, 0, "Tovalin", kBrightWhite);
  print(2, 3, "##", 12);   // bright red
  print(2, 5, "*", 10);    // bright green, right after
  print(5, 9, "|=|", 11);  // the last row's last columns
  draw();
  EXPECT_EQ(row_text(0), L"Tovalin     ");
  EXPECT_EQ(row_text(1), std::wstring(kCols, L' '));
  EXPECT_EQ(row_text(2), L"   ##*      ");
  EXPECT_EQ(row_text(5), L"         |=|");
  struct Case {
    int row, col;
    WORD attr;
  };
  const Case cases[] = {
      {0, 0, 15},
      {0, 6, 15},
      {2, 3, 12},
      {2, 4, 12},
      {2, 5, 10},
      {5, 9, 11},
      {5, 11, 11},
      // Cleared cells: black, in the console's foreground.
      {1, 4, kBase & 0x0F},
      {3, 0, kBase & 0x0F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attr(c.row, c.col), c.attr) << "row " << c.row << " col " << c.col;
  }
  // Nothing outside the window is touched: the cell left of it and the one below it.
  EXPECT_EQ(cell(0, -1).Char.UnicodeChar, L'~');
  EXPECT_EQ(cell(kRows, 0).Char.UnicodeChar, L'~');
  EXPECT_EQ(attr(kRows, 0), 0x4E);
}

TEST_F(ConsoleDrawTest, OnlyChangedCellsAreDrawnAgain) {
  screen_.clear();
  print(1, 0, "abcdef", 14);
  draw();
  // Something the game did not draw appears on the console; an update that does not touch that
  // cell leaves it there, one that does replaces it.
  DWORD written = 0;
  COORD at{static_cast<SHORT>(canvas_.origin.X + 1), static_cast<SHORT>(canvas_.origin.Y + 1)};
  FillConsoleOutputCharacterW(buffer_, L'?', 1, at, &written);
  print(1, 4, "XY", 9);
  draw();
  EXPECT_EQ(row_text(1), L"a?cdXY      ");
  EXPECT_EQ(attr(1, 3), 14);
  EXPECT_EQ(attr(1, 4), 9);
  print(1, 0, "ABC", 14);
  draw();
  EXPECT_EQ(row_text(1), L"ABCdXY      ");
}

// Two changes a few cells apart on one row go out as one piece of text, the cells between written
// again as the screen shows them.
TEST_F(ConsoleDrawTest, CellsBetweenTwoNearChangesAreWrittenAsTheyShow) {
  screen_.clear();
  print(4, 0, "ab", 14);
  print(4, 3, "c", 14);
  print(4, 4, "d", 13);
  draw();
  print(4, 0, "X", 14);
  print(4, 4, "Y", 14);
  draw();
  EXPECT_EQ(row_text(4), L"Xb cY       ");
  for (int c : {0, 1, 3, 4}) EXPECT_EQ(attr(4, c), 14) << c;
  // Not past a cell in another colour: that would take its colour away.
  print(4, 0, "Z", 14);
  print(4, 5, "W", 14);
  print(4, 4, "V", 13);
  draw();
  EXPECT_EQ(row_text(4), L"Zb cVW      ");
  EXPECT_EQ(attr(4, 4), 13);
  EXPECT_EQ(attr(4, 5), 14);
}

TEST_F(ConsoleDrawTest, ChineseAndCharactersBeyondTheBasicPlaneArriveWhole) {
  screen_.clear();
  print(0, 0, "得分：", 11);
  print(3, 2, "\xF0\x9F\x98\x80", 12);  // U+1F600, two UTF-16 units
  draw();
  EXPECT_EQ(cell(0, 0).Char.UnicodeChar, L'\u5F97');
  EXPECT_EQ(attr(0, 0), 11);
  EXPECT_EQ(cell(3, 2).Char.UnicodeChar, 0xD83D);
}

TEST_F(ConsoleDrawTest, WithoutColourEverythingIsInTheConsolesOwnAttribute) {
  screen_.set_color_enabled(false);
  screen_.clear();
  print(0, 0, "##", 12);
  print(0, 2, "**", 10);
  draw();
  EXPECT_EQ(row_text(0), L"##**        ");
  for (int c = 0; c < 4; ++c) EXPECT_EQ(attr(0, c), kBase) << c;
}

TEST_F(ConsoleDrawTest, CursorIsHiddenAndShownWithTheConsolesShape) {
  DWORD shape = canvas_.cursor.dwSize;
  screen_.set_cursor_visible(false);
  draw();
  CONSOLE_CURSOR_INFO info{};
  GetConsoleCursorInfo(buffer_, &info);
  EXPECT_FALSE(info.bVisible);
  screen_.set_cursor_visible(true);
  draw();
  GetConsoleCursorInfo(buffer_, &info);
  EXPECT_TRUE(info.bVisible);
  EXPECT_EQ(info.dwSize, shape);
}

TEST_F(ConsoleDrawTest, ANoticeClearsTheWindowAndShowsOneLine) {
  print(2, 2, "###", 12);
  draw();
  const char text[] = "44x23 needed";
  draw_notice(canvas_, text, sizeof text - 1);
  EXPECT_EQ(row_text(0), L"44x23 needed");
  EXPECT_EQ(row_text(2), std::wstring(kCols, L' '));
  EXPECT_EQ(attr(0, 0), kBase);
  EXPECT_EQ(attr(2, 2), kBase);
}

}  // namespace
