// SPDX-License-Identifier: MIT
#include "platform/model/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/model/vt.h"
#include "tests/mini_terminal.h"

namespace {

int ansi(int colour) {
  return ((colour & 4) ? 1 : 0) | ((colour & 2) ? 2 : 0) | ((colour & 1) ? 4 : 0);
}
int expected_fg(uint8_t attr) { return ((attr & 8) ? 90 : 30) + ansi(attr & 0x0F); }
int expected_bg(uint8_t attr) { return ((attr & 0x80) ? 100 : 40) + ansi(attr >> 4); }

// Every cell the game drew shows on the terminal with its glyph, its background and, where it
// shows one, its foreground. An erased cell is a blank in the background of its clear, whatever
// the terminal's erase does: the clear writes it.
void expect_terminal_shows(const Screen& screen, const MiniTerminal& term) {
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) {
      const Cell& cell = screen.cell(r, c);
      if (cell.glyph == kUntouched) continue;
      if (cell.glyph == kErased) {
        ASSERT_EQ(term.glyph(r, c), U' ') << "row " << r << " col " << c;
        ASSERT_EQ(term.bg(r, c), expected_bg(cell.attr)) << "erased, row " << r << " col " << c;
        continue;
      }
      ASSERT_EQ(term.glyph(r, c), cell.glyph) << "row " << r << " col " << c;
      ASSERT_EQ(term.bg(r, c), expected_bg(cell.attr)) << "row " << r << " col " << c;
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

// The update as data, the same for every backend: the changed cells in runs of one row and one
// attribute, in row order and left to right, a wide character one glyph over two columns.
TEST_F(ScreenTest, TheUpdateIsTheChangedRunsInDrawingOrder) {
  screen.clear();
  screen.set_cursor_visible(false);
  // A clear paints every cell itself: one run of erased cells per row, on the clear's background.
  const ScreenUpdate& cleared = screen.take_update();
  EXPECT_TRUE(cleared.clear);
  EXPECT_EQ(cleared.cursor, CursorChange::kHide);
  ASSERT_EQ(cleared.run_count, 6);
  for (int k = 0; k < cleared.run_count; ++k) {
    const ChangedRun& run = cleared.runs[k];
    EXPECT_EQ(run.row, k);
    EXPECT_EQ(run.col, 0);
    EXPECT_EQ(run.columns, 10);
    EXPECT_EQ(background_of(run.attr), 0);
    for (int g = 0; g < run.length; ++g) EXPECT_EQ(cleared.glyphs[run.first + g], kErased);
  }
  print(3, 2, "ab", 12);
  print(3, 4, "游c", 12);  // continues the run: same row, same attribute
  print(3, 7, "d", 10);    // next to it, another attribute: a run of its own
  print(1, 8, "xy", 11);   // an earlier row comes first
  const ScreenUpdate& first = screen.take_update();
  EXPECT_FALSE(first.clear);
  struct Expected {
    int row, col, columns;
    uint8_t attr;
    std::u32string glyphs;
  };
  const Expected expected[] = {{1, 8, 2, 11, U"xy"}, {3, 2, 5, 12, U"ab游c"}, {3, 7, 1, 10, U"d"}};
  ASSERT_EQ(first.run_count, static_cast<int>(std::size(expected)));
  for (int k = 0; k < first.run_count; ++k) {
    const ChangedRun& run = first.runs[k];
    std::u32string glyphs(first.glyphs + run.first, first.glyphs + run.first + run.length);
    EXPECT_EQ(run.row, expected[k].row) << k;
    EXPECT_EQ(run.col, expected[k].col) << k;
    EXPECT_EQ(run.columns, expected[k].columns) << k;
    EXPECT_EQ(run.attr, expected[k].attr) << k;
    EXPECT_TRUE(glyphs == expected[k].glyphs) << k;
  }
  // Taken as shown: the next update holds only what changed since, and no clear or cursor.
  print(3, 3, "B", 12);
  const ScreenUpdate& second = screen.take_update();
  EXPECT_FALSE(second.clear);
  EXPECT_FALSE(second.forget);
  EXPECT_EQ(second.cursor, CursorChange::kNone);
  ASSERT_EQ(second.run_count, 1);
  EXPECT_EQ(second.runs[0].col, 3);
  EXPECT_EQ(second.glyphs[second.runs[0].first], U'B');
  EXPECT_TRUE(screen.take_update().empty());
  // A repaint forgets what the terminal is known to show.
  screen.request_full_repaint();
  EXPECT_TRUE(screen.take_update().forget);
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
  // The first code sets the black background too; after that only foregrounds change.
  EXPECT_EQ(count(update, "\x1b[91;40m"), 1) << update;
  EXPECT_EQ(count(update, "\x1b[91m"), 1) << update;
  EXPECT_EQ(count(update, "\x1b[92m"), 1) << update;
  EXPECT_EQ(count(update, "40m"), 1) << update;
}

// Black as the terminal takes it: palette colour 0 (which themes change), the 256-colour index 16
// or the direct colour; the foregrounds and any other background stay the 16 colours.
TEST_F(ScreenTest, TheBlackBackgroundIsNamedAsTheTerminalTakesIt) {
  struct BlackCase {
    VtBlack black;
    const char* code;
    int shown;  // the background the terminal shows
  };
  const BlackCase cases[] = {
      {VtBlack::kPalette, "\x1b[91;40m", 40},
      {VtBlack::kIndexed, "\x1b[91;48;5;16m", MiniTerminal::kIndexedColour + 16},
      {VtBlack::kDirect, "\x1b[91;48;2;0;0;0m", MiniTerminal::kDirectColour},
  };
  for (const BlackCase& c : cases) {
    SCOPED_TRACE(c.code + 1);
    SetUp();
    VtEncoder encoder;
    encoder.set_black(c.black);
    MiniTerminal term(6, 10);
    print(0, 0, "# ", 12);
    print(1, 0, " x", 0x1F);  // bright white on blue
    print(2, 0, "*", 10);
    std::string update = render(screen, encoder);
    term.feed(update);
    EXPECT_EQ(count(update, c.code), 1) << update;
    EXPECT_EQ(term.bg(0, 0), c.shown);
    EXPECT_EQ(term.bg(0, 1), c.shown);
    EXPECT_EQ(term.fg(0, 0), 91);
    EXPECT_EQ(term.bg(1, 0), 44);
    EXPECT_EQ(term.bg(2, 0), c.shown) << "black again after the blue";
    EXPECT_EQ(term.fg(2, 0), 92);
  }
}

TEST(VtBlackFor, TheTruestBlackEachTerminalTakes) {
  struct TermCase {
    const char* term;
    const char* colorterm;
    VtBlack black;
  };
  const TermCase cases[] = {
      {"xterm", nullptr, VtBlack::kPalette},
      {nullptr, nullptr, VtBlack::kPalette},
      {"xterm-256color", nullptr, VtBlack::kIndexed},
      {"xterm-256color", "truecolor", VtBlack::kDirect},
      {"foot", "24bit", VtBlack::kDirect},
      {"xterm-direct", nullptr, VtBlack::kDirect},
      {"rxvt-unicode-256color", "", VtBlack::kIndexed},
      {"xterm", "yes", VtBlack::kPalette},
      // A multiplexer takes what its own type says, whatever the outer terminal took.
      {"screen", "truecolor", VtBlack::kPalette},
      {"screen-256color", "truecolor", VtBlack::kIndexed},
      {"tmux-256color", "24bit", VtBlack::kIndexed},
  };
  for (const TermCase& c : cases) {
    EXPECT_EQ(vt_black_for(c.term, c.colorterm), c.black)
        << (c.term ? c.term : "(no TERM)") << ", COLORTERM " << (c.colorterm ? c.colorterm : "-");
  }
}

TEST_F(ScreenTest, WithoutColourNoColourCodesAreSent) {
  screen.set_color_enabled(false);
  print(0, 0, "###", 12);
  print(1, 0, "* *", 10);
  print(2, 0, "  ", 0x1F);
  std::string update = render(screen, vt);
  screen.clear();
  print(3, 0, " # ", 12);
  update += render(screen, vt);
  screen.request_full_repaint();
  update += render(screen, vt);
  EXPECT_EQ(update.find('m'), std::string::npos) << update;
}

// A blank shows its background: on a terminal that showed anything at all, the game's blanks
// are black, and a blank whose background changes is sent again.
TEST_F(ScreenTest, BlanksCarryTheirBackground) {
  MiniTerminal term(6, 10);
  print(0, 0, "  a  ");
  print(1, 0, "   ", 0x1F);  // bright white on blue
  term.feed(render(screen, vt));
  expect_terminal_shows(screen, term);
  EXPECT_EQ(term.bg(0, 0), 40);
  EXPECT_EQ(term.bg(1, 1), 44);

  print(1, 1, " ");  // the same blank, on black now
  std::string update = render(screen, vt);
  term.feed(update);
  EXPECT_NE(update, "");
  EXPECT_EQ(term.bg(1, 1), 40);
  print(0, 3, " ", 10);  // another foreground changes nothing a blank shows
  EXPECT_EQ(render(screen, vt), "");
}

// The clear after the instruction screen: the whole terminal black, also where the terminal
// erases in its own background (GNU screen without "bce"), and every cell the game draws
// afterwards black all the same, blanks included.
TEST_F(ScreenTest, AClearPaintsEveryCellBlackWhateverTheTerminalsErase) {
  for (auto erase : {MiniTerminal::kEraseInCurrent, MiniTerminal::kEraseInDefault}) {
    SCOPED_TRACE(erase == MiniTerminal::kEraseInCurrent ? "erase in current" : "erase in default");
    Screen s;
    VtEncoder vt;
    s.resize(6, 10);
    MiniTerminal term(6, 10, erase);
    s.set_attribute(12);
    s.write("#");
    s.set_attribute(kBrightWhite);
    term.feed(render(s, vt));
    s.clear();
    std::string update = render(s, vt);
    term.feed(update);
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 10; ++c) {
        ASSERT_EQ(term.glyph(r, c), U' ');
        ASSERT_EQ(term.bg(r, c), 40) << "row " << r << " col " << c;
      }
    }
    s.move_cursor(2, 0);
    s.write("  | ");
    term.feed(render(s, vt));
    expect_terminal_shows(s, term);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(term.bg(2, c), 40) << c;
  }
}

// A terminal larger than the model: each clear paints the cells beyond its edge black too, one
// run of blanks a row, also where the terminal erases in its own colours; other updates leave
// them alone.
TEST_F(ScreenTest, AClearPaintsTheTerminalBeyondTheModelBlack) {
  screen.set_terminal_size(9, 15);
  MiniTerminal term(9, 15, MiniTerminal::kEraseInDefault);
  for (int repaint = 0; repaint < 2; ++repaint) {
    SCOPED_TRACE(repaint == 0 ? "the first clear" : "a full repaint");
    if (repaint == 0) {
      screen.clear();
    } else {
      term.feed("\x1b[0m\x1b[2J");  // the terminal's own background everywhere, as after a resize
      screen.request_full_repaint();
    }
    print(5, 7, "#", 12);
    std::string update = render(screen, vt);
    term.feed(update);
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 15; ++c) ASSERT_EQ(term.bg(r, c), 40) << "row " << r << " col " << c;
    }
    EXPECT_EQ(term.glyph(5, 7), U'#');
  }
  print(5, 8, "*", 10);
  std::string update = render(screen, vt);
  EXPECT_LE(update.size(), 12u) << "beyond the model only at a clear: " << update;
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
  // The game's colours on black, and a few on other backgrounds.
  const uint8_t attrs[] = {10, 11, 12, 15, 10, 11, 12, 15, 0x1F, 0x4A, 0xC0};
  for (int size = 0; size < 4; ++size) {
    int rows = size % 2 == 0 ? 8 : 30;
    int cols = size % 2 == 0 ? 9 : 100;
    auto erase = size < 2 ? MiniTerminal::kEraseInCurrent : MiniTerminal::kEraseInDefault;
    Screen screen;
    VtEncoder vt;
    screen.resize(rows, cols);
    MiniTerminal term(rows, cols, erase);
    std::mt19937 rng(1234 + size);
    for (int round = 0; round < 300; ++round) {
      int writes = 1 + static_cast<int>(rng() % 25);
      for (int w = 0; w < writes; ++w) {
        screen.move_cursor(static_cast<int>(rng() % rows), static_cast<int>(rng() % cols));
        screen.set_attribute(attrs[rng() % std::size(attrs)]);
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

// The test terminal reads back what it was sent, for UTF-8 of every length: one to four bytes.
TEST(MiniTerminalTest, RowTextIsTheUtf8ItWasSent) {
  const std::string text = "a\u00e9\u6e38\U00020000";  // a, é, 游 and 𠀀 (two columns each)
  MiniTerminal term(1, 8);
  term.feed(text + "  ");
  EXPECT_EQ(term.row_text(0), text + "  ");
}

}  // namespace
