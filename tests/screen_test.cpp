#include "platform/screen.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/vt.h"
#include "tests/mini_terminal.h"

namespace {

int expected_fg(uint8_t attr) {
  int ansi = ((attr & 4) ? 1 : 0) | ((attr & 2) ? 2 : 0) | ((attr & 1) ? 4 : 0);
  return ((attr & 8) ? 90 : 30) + ansi;
}

// Every cell the game drew shows on the terminal with its glyph and, where it shows, its colour.
void expect_terminal_shows(const Screen& screen, const MiniTerminal& term) {
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) {
      const Cell& cell = screen.cell(r, c);
      if (cell.glyph == kUntouched) continue;
      ASSERT_EQ(term.glyph(r, c), cell.glyph) << "row " << r << " col " << c;
      if (cell.glyph != ' ' && cell.glyph != kWideTail) {
        ASSERT_EQ(term.fg(r, c), expected_fg(cell.attr)) << "row " << r << " col " << c;
      }
    }
  }
}

// The bytes of the screen's next update, from the encoder that sent everything before.
std::string render(Screen& screen, VtEncoder& vt) {
  std::string out;
  vt.encode(screen.take_update(), out);
  return out;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.resize(6, 10); }
  void print(int row, int col, const char* text, uint8_t attr = kBrightWhite) {
    screen.move_cursor(row, col);
    screen.set_attribute(attr);
    screen.write(text);
  }
  Screen screen;
  VtEncoder vt;
};

TEST_F(ScreenTest, ChineseCharactersTakeTwoColumns) {
  print(0, 0, "游戏：ab");
  EXPECT_EQ(screen.cell(0, 0).glyph, U'游');
  EXPECT_EQ(screen.cell(0, 1).glyph, kWideTail);
  EXPECT_EQ(screen.cell(0, 2).glyph, U'戏');
  EXPECT_EQ(screen.cell(0, 4).glyph, U'：');
  EXPECT_EQ(screen.cell(0, 6).glyph, U'a');
  EXPECT_EQ(screen.cursor_col(), 8);
  EXPECT_EQ(screen.row_text(0), "游戏：ab  ");
}

TEST_F(ScreenTest, TextWrapsAtTheRightEdge) {
  print(0, 6, "abcdefg");
  EXPECT_EQ(screen.row_text(0), "      abcd");
  EXPECT_EQ(screen.row_text(1).substr(0, 3), "efg");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 3);
}

TEST_F(ScreenTest, WideCharacterAtTheLastColumnMovesWholeToTheNextRow) {
  print(0, 0, "..........");  // fill row 0 so the blank at column 9 is visible
  print(0, 8, "a游");
  EXPECT_EQ(screen.cell(0, 8).glyph, U'a');
  EXPECT_EQ(screen.cell(0, 9).glyph, U' ');
  EXPECT_EQ(screen.cell(1, 0).glyph, U'游');
  EXPECT_EQ(screen.cell(1, 1).glyph, kWideTail);
}

TEST_F(ScreenTest, TextBelowTheLastRowIsDropped) {
  print(5, 8, "abcdef");
  EXPECT_EQ(screen.row_text(5), "        ab");
  EXPECT_EQ(screen.row_text(0), "          ");
}

TEST_F(ScreenTest, WritingOverHalfAWideCharacterBlanksTheOtherHalf) {
  print(0, 0, "游戏");
  print(0, 1, "x");  // over the right half of 游
  print(0, 2, "y");  // over the left half of 戏
  EXPECT_EQ(screen.row_text(0).substr(0, 4), " xy ");
  EXPECT_EQ(screen.cell(0, 3).glyph, U' ');
}

// Some terminals keep a stale half of a wide character written over; the update writes the
// blanked half itself rather than count on the terminal to.
TEST_F(ScreenTest, AnUpdateOverHalfAWideCharacterWritesTheBlankedHalfToo) {
  print(0, 0, "游戏");
  render(screen, vt);
  print(0, 2, "y");  // over the left half of 戏: its right half, column 3, is blanked
  std::string update = render(screen, vt);
  EXPECT_NE(update.find("y "), std::string::npos) << update;
  print(0, 1, "x");  // over the right half of 游: column 0 is blanked, to the left
  update = render(screen, vt);
  EXPECT_EQ(update.find(' '), update.rfind(' ')) << "one blank: " << update;
  EXPECT_NE(update.find(' '), std::string::npos) << update;
}

TEST_F(ScreenTest, InvalidUtf8ShowsAsReplacementAndControlsAreDropped) {
  print(0, 0, "a\xff\x1b\nb\xe4\xb8");
  EXPECT_EQ(screen.cell(0, 0).glyph, U'a');
  EXPECT_EQ(screen.cell(0, 1).glyph, U'\uFFFD');
  EXPECT_EQ(screen.cell(0, 2).glyph, U'b');
  EXPECT_EQ(screen.cell(0, 3).glyph, U'\uFFFD');
}

TEST_F(ScreenTest, UnchangedFrameSendsNothing) {
  print(1, 1, "游戏 #|*", 12);
  render(screen, vt);
  print(1, 1, "游戏 #|*", 12);
  EXPECT_EQ(render(screen, vt), "");
}

TEST_F(ScreenTest, OneChangedCellSendsOnlyThatCell) {
  MiniTerminal term(6, 10);
  print(0, 0, "##########", 12);
  print(3, 0, "**********", 10);
  term.feed(render(screen, vt));
  print(3, 4, "#", 12);
  std::string update = render(screen, vt);
  term.feed(update);
  expect_terminal_shows(screen, term);
  EXPECT_EQ(count(update, "#"), 1);
  EXPECT_EQ(count(update, "*"), 0);
  EXPECT_LE(update.size(), 12u) << update;
}

TEST_F(ScreenTest, ColourCodeOnlyWhereTheColourChanges) {
  print(0, 0, "###", 12);
  print(0, 3, "**", 10);
  print(0, 5, " ", 10);
  print(0, 6, "##", 12);
  std::string update = render(screen, vt);
  EXPECT_EQ(count(update, "\x1b[91m"), 2) << update;
  EXPECT_EQ(count(update, "\x1b[92m"), 1) << update;
}

TEST_F(ScreenTest, WithoutColourNoColourCodesAreSent) {
  screen.set_color_enabled(false);
  print(0, 0, "###", 12);
  print(1, 0, "**", 10);
  EXPECT_EQ(render(screen, vt).find('m'), std::string::npos);
}

TEST_F(ScreenTest, FullRepaintReproducesTheWholeScreen) {
  print(0, 0, "Tovalin");
  print(2, 3, "游戏说明", 11);
  print(4, 0, "#  *|", 12);
  render(screen, vt);
  screen.request_full_repaint();
  MiniTerminal fresh(6, 10);  // a terminal showing something else entirely
  fresh.feed(render(screen, vt));
  expect_terminal_shows(screen, fresh);
}

TEST_F(ScreenTest, ClearBlanksTheTerminal) {
  MiniTerminal term(6, 10);
  print(0, 0, "Tovalin");
  term.feed(render(screen, vt));
  screen.clear();
  term.feed(render(screen, vt));
  for (int c = 0; c < 10; ++c) EXPECT_EQ(term.glyph(0, c), U' ');
}

TEST_F(ScreenTest, CursorVisibilityIsSentOnceUntilARepaint) {
  screen.set_cursor_visible(false);
  EXPECT_EQ(count(render(screen, vt), "\x1b[?25l"), 1);
  EXPECT_EQ(render(screen, vt), "");
  screen.request_full_repaint();
  EXPECT_EQ(count(render(screen, vt), "\x1b[?25l"), 1);
}

// Random drawing of every kind, each update applied to an independent terminal emulator: the
// terminal must always show exactly what the model holds.
TEST(ScreenUpdates, AlwaysBringTheTerminalToTheModel) {
  const char* pieces[] = {"#", "*", "|", " ", "F", "游", "戏：", "ab", "  ", "=====", "（ms/格）"};
  const uint8_t attrs[] = {10, 11, 12, 15};
  for (int size = 0; size < 2; ++size) {
    int rows = size == 0 ? 8 : 30;
    int cols = size == 0 ? 9 : 100;
    Screen screen;
    VtEncoder vt;
    screen.resize(rows, cols);
    MiniTerminal term(rows, cols);
    std::mt19937 rng(1234 + size);
    for (int round = 0; round < 300; ++round) {
      int writes = 1 + static_cast<int>(rng() % 25);
      for (int w = 0; w < writes; ++w) {
        screen.move_cursor(static_cast<int>(rng() % rows), static_cast<int>(rng() % cols));
        screen.set_attribute(attrs[rng() % 4]);
        screen.write(pieces[rng() % std::size(pieces)]);
      }
      if (rng() % 50 == 0) screen.clear();
      if (rng() % 50 == 0) screen.request_full_repaint();
      term.feed(render(screen, vt));
      expect_terminal_shows(screen, term);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(GlyphWidth, WideForChineseAndFullWidthPunctuationNoneForCombiningMarks) {
  struct Case {
    char32_t c;
    int width;
  };
  const Case cases[] = {{U'a', 1}, {U'|', 1}, {U'游', 2}, {U'：', 2}, {U'，', 2},
                        {U'（', 2}, {U'）', 2}, {U'。', 2}, {U'\u0301', 0}, {U'é', 1},
                        {U'\u302E', 0}, {U'\u3099', 0}, {U'\u3001', 2}, {U'\u3042', 2}};
  for (const Case& c : cases) EXPECT_EQ(glyph_width(c.c), c.width) << static_cast<int>(c.c);
}

}  // namespace
