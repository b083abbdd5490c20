// SPDX-License-Identifier: MIT
// The real game in a real terminal emulator: tmux, on a private server, with an interactive
// shell in its pane. Keys go in with send-keys; cells and colours come back with capture-pane.
// Every test checks what a player would see and that the shell gets its terminal back as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/steer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; returns what it printed.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// One tmux server of our own with one pane of 100 x 30 running an interactive shell, and a
// scratch directory for what the shell records (stty settings, exit status, the game's pid).
class Tmux {
 public:
  Tmux() : name_("tovalin-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    char scratch[] = "/tmp/tovalin-e2e-XXXXXX";
    dir_ = mkdtemp(scratch);
    std::ofstream(dir_ + "/tmux.conf") << "set -g escape-time 0\nset -g status off\n"
                                          "set -g history-limit 0\n";
    // Before each prompt after a game, the shell records how the game ended and the settings it
    // left: this runs however the game ended, even where a signal cut a command list short.
    std::ofstream(dir_ + "/prompt") << "s=$?; if [ -e running ]; then echo $s > status; "
                                       "stty -g > after; rm running; fi\n";
    std::string shell =
        "env -i PATH=/usr/bin:/bin HOME=" + dir_ +
        " TERM=screen HISTFILE=/dev/null PS1='$ ' PROMPT_COMMAND='. ./prompt'"
        // Under AddressSanitizer the game's own handlers take the fatal signals.
        " ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
        " bash --norc --noprofile -i";
    tmux("new-session -d -x 100 -y 30 -c " + dir_ + " " + shell_quote(shell));
    wait_for([this] { return row(0).rfind('$', 0) == 0; }, 5000);
  }
  ~Tmux() {
    tmux("kill-server");
    run("rm -rf " + shell_quote(dir_));
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string tmux(const std::string& args) const {
    return run("tmux -L " + name_ + " -f " + dir_ + "/tmux.conf " + args + " 2>/dev/null");
  }
  // Types a command line into the shell and presses Enter.
  void type(const std::string& line) const {
    tmux("send-keys -l " + shell_quote(line));
    tmux("send-keys Enter");
  }
  // Clears the pane and waits for the shell's prompt alone on its first row, so that what is
  // typed next is echoed from the top, not mixed into the clear.
  void clear_pane() const {
    type("clear");
    wait_for([this] { return row(0) == "$" && row(1).empty(); }, 5000);
  }
  // Presses keys by tmux's names: "Left", "Space", "C-c", "y".
  void keys(const std::string& names) const { tmux("send-keys " + names); }

  std::vector<std::string> screen() const { return lines_of(tmux("capture-pane -p")); }
  std::vector<std::string> screen_with_colours() const {
    return lines_of(tmux("capture-pane -p -e"));
  }
  // The same with the blanks at the end of each row kept: every cell of the pane.
  std::vector<std::string> every_cell_with_colours() const {
    return lines_of(tmux("capture-pane -p -e -N"));
  }
  std::string row(int r) const {
    auto rows = screen();
    return r < static_cast<int>(rows.size()) ? rows[r] : "";
  }
  bool shows(const std::string& text) const {
    for (const std::string& line : screen()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The ASCII cell at (r, c) of the playfield, left of the panel's wide characters.
  char cell(int r, int c) const {
    std::string line = row(r);
    return c < static_cast<int>(line.size()) ? line[c] : ' ';
  }
  std::string display(const std::string& format) const {
    std::string out = tmux("display-message -p " + shell_quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool cursor_visible() const { return display("#{cursor_flag}") == "1"; }
  int cursor_row() const { return std::atoi(display("#{cursor_y}").c_str()); }

  bool wait_for(const std::function<bool()>& done, int timeout_ms) const {
    auto end = Clock::now() + milliseconds(timeout_ms);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return done();
  }

  const std::string& dir() const { return dir_; }
  const std::string& name() const { return name_; }
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  bool has_file(const std::string& name) const {
    struct stat st {};
    return stat((dir_ + "/" + name).c_str(), &st) == 0 && st.st_size > 0;
  }

 private:
  static inline int count_ = 0;
  std::string name_;
  std::string dir_;
};

// The game run from the shell on a clean screen, its pid and the settings before it recorded.
void launch(const Tmux& t, const std::string& first = "") {
  t.clear_pane();
  t.type(first +
         "printf '\\033[H\\033[2J'; touch running; stty -g > before; "
         "sh -c 'echo $$ > pid; exec \"$0\" --seed 5' " TOVALIN_BINARY);
  ASSERT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏"; }, 5000))
      << "no instruction screen:\n"
      << t.tmux("capture-pane -p");
}

bool playfield_shown(const Tmux& t) {
  auto rows = t.screen();
  if (rows.size() < 21 || rows[20].rfind(std::string(21, '='), 0) != 0) return false;
  for (int r = 0; r < 20; ++r) {
    if (rows[r].size() < 21 || rows[r][20] != '|') return false;
  }
  return rows[19].find("得分：") != std::string::npos;
}

void start_playing(const Tmux& t, const std::string& key = "x") {
  t.keys(key);
  ASSERT_TRUE(t.wait_for([&] { return playfield_shown(t); }, 3000)) << "no playfield";
}

// Where the ship's nose is, or {-1, -1}.
std::pair<int, int> nose(const std::vector<std::string>& rows) {
  for (int r = 0; r < 20 && r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < 20 && c < static_cast<int>(rows[r].size()); ++c) {
      if (rows[r][c] == '*') return {r, c};
    }
  }
  return {-1, -1};
}

// Steers the nose onto the lowest enemy until the game is over.
bool play_until_game_over(const Tmux& t, int timeout_ms = 40000) {
  auto end = Clock::now() + milliseconds(timeout_ms);
  while (Clock::now() < end) {
    auto rows = t.screen();
    if (rows.size() < 21) continue;
    if (rows[1].find("GAME OVER") != std::string::npos) return true;
    // The playfield's cells are single bytes of the captured text.
    Steer steer = steer_onto_lowest_enemy([&rows](int r, int c) -> char32_t {
      return c < static_cast<int>(rows[r].size()) ? static_cast<unsigned char>(rows[r][c]) : U' ';
    });
    switch (steer) {
      case Steer::kLeft: t.keys("Left"); break;
      case Steer::kRight: t.keys("Right"); break;
      case Steer::kUp: t.keys("Up"); break;
      case Steer::kDown: t.keys("Down"); break;
      case Steer::kNone: break;
    }
  }
  return false;
}

int score_shown(const Tmux& t) {
  std::string line = t.row(19);
  size_t at = line.find("得分：");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::string("得分：").size());
}

// Whether the process has ended: gone, or a zombie that its new parent may never reap (an
// orphan's reaper in a container need not).
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state == "Z";
}

// Whether the pane shows anything of the game's own screen: the instruction screen, the wall,
// the rule or the panel.
bool shows_game_cells(const Tmux& t) {
  auto rows = t.screen();
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& line = rows[r];
    if (line.find("按任意键") != std::string::npos || line.find("=====") != std::string::npos ||
        line.find("生命：") != std::string::npos || line.find("GAME OVER") != std::string::npos) {
      return true;
    }
    if (r < 20 && line.size() > 20 && line[20] == '|') return true;
  }
  return false;
}

// After the game: the user's own screen again with nothing of the game's on it, the shell's
// settings as before, the cursor visible, the prompt in the terminal's own colours.
void expect_terminal_given_back(const Tmux& t) {
  ASSERT_TRUE(t.wait_for([&] { return t.has_file("after"); }, 5000)) << "the game did not end";
  ASSERT_TRUE(t.wait_for([&] { return t.row(t.cursor_row()).rfind('$', 0) == 0; }, 2000));
  EXPECT_EQ(t.file("after"), t.file("before")) << "stty settings differ";
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_FALSE(shows_game_cells(t)) << "the game's screen is still shown:\n"
                                    << t.tmux("capture-pane -p");
  int prompt_row = t.cursor_row();
  std::string coloured = t.screen_with_colours()[prompt_row];
  // Only codes that give the default colour may come before the prompt.
  EXPECT_TRUE(std::regex_search(coloured, std::regex("^(\x1b\\[(0|39|49)?m)*\\$")))
      << "the prompt is not in the terminal's own colours: " << coloured;
}

// The background each character of a capture with colours (capture-pane -e) is shown on, row by
// row: 40..47 and 100..107 as set, 49 for the terminal's own. The codes carry over from one row
// to the next, as tmux writes them.
std::vector<std::vector<int>> backgrounds(const std::vector<std::string>& lines) {
  std::vector<std::vector<int>> rows;
  int bg = 49;
  for (const std::string& line : lines) {
    std::vector<int>& row = rows.emplace_back();
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = line.find_first_not_of("0123456789;", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') {
          std::string params = line.substr(i + 2, end - i - 2);
          if (params.empty()) bg = 49;
          std::istringstream in(params);
          std::string p;
          while (std::getline(in, p, ';')) {
            int n = p.empty() ? 0 : std::atoi(p.c_str());
            if (n == 0 || n == 49 || (n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
              bg = n == 0 ? 49 : n;
            }
          }
        }
        i = end + 1;
        continue;
      }
      auto lead = static_cast<unsigned char>(line[i]);
      row.push_back(bg);
      i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
  }
  return rows;
}

// The foreground (30..37, 90..97; 39 for the terminal's own) that `text` is shown in on a line of
// a capture with colours, or -1 where the line lacks it. tmux leaves a code out where the colour
// goes on from the cell before.
int foreground_at(const std::string& line, const std::string& text) {
  size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  int fg = 39;
  std::regex sgr("\x1b\\[([0-9;]*)m");
  std::string before = line.substr(0, at);
  for (std::sregex_iterator it(before.begin(), before.end(), sgr), end; it != end; ++it) {
    std::istringstream in((*it)[1].str());
    std::string p;
    if ((*it)[1].str().empty()) fg = 39;
    while (std::getline(in, p, ';')) {
      int n = p.empty() ? 0 : std::atoi(p.c_str());
      if (n == 0 || n == 39) fg = 39;
      if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg = n;
    }
  }
  return fg;
}

// Every character the capture shows on rows first..last is on black.
void expect_on_black(const Tmux& t, int first, int last) {
  auto rows = backgrounds(t.screen_with_colours());
  ASSERT_GT(static_cast<int>(rows.size()), last);
  for (int r = first; r <= last; ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      ASSERT_EQ(rows[r][c], 40) << "row " << r << ", character " << c;
    }
  }
}

// GNU screen, whose default is "bce off", erases in the terminal's own colours, here a light
// theme's: the game's screen is black all the same, every cell of it, blanks included.
TEST(Tmux, UnderGnuScreenWithoutBceEveryCellIsBlack) {
  if (run("command -v screen").empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "GNU screen is missing";
    GTEST_SKIP() << "GNU screen is missing (Debian: screen)";
  }
  Tmux t;
  t.tmux("set -g window-style fg=black,bg=white");
  std::ofstream(t.dir() + "/screenrc") << "defbce off\nstartup_message off\n";
  ASSERT_EQ(mkdir((t.dir() + "/screens").c_str(), 0700), 0);
  t.clear_pane();
  t.type("SCREENDIR=./screens screen -U -q -c screenrc " TOVALIN_BINARY " --seed 3 --no-scores");
  ASSERT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏"; }, 5000))
      << t.tmux("capture-pane -p");
  auto every_cell_black = [&](const char* when) {
    auto rows = backgrounds(t.every_cell_with_colours());
    ASSERT_EQ(rows.size(), 30u) << when;
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_FALSE(rows[r].empty()) << when << ", row " << r;
      for (size_t c = 0; c < rows[r].size(); ++c) {
        ASSERT_EQ(rows[r][c], 40) << when << ", row " << r << ", character " << c;
      }
    }
  };
  every_cell_black("the instruction screen");
  start_playing(t);
  every_cell_black("playing");
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for([&] { return !shows_game_cells(t); }, 3000)) << "still playing";
}

TEST(Tmux, InstructionScreenTextsAndColours) {
  Tmux t;
  launch(t);
  auto rows = t.screen();
  EXPECT_EQ(rows[0], "Tovalin");
  EXPECT_EQ(rows[1], "游戏说明：");
  EXPECT_EQ(rows[8], "F 10秒火力全开，子弹无限，3连发");
  EXPECT_EQ(rows[15], "按任意键开始游戏");
  auto coloured = t.screen_with_colours();
  EXPECT_NE(coloured[8].find("\x1b[96mF"), std::string::npos) << coloured[8];       // bright cyan
  EXPECT_NE(coloured[10].find("\x1b[92mL"), std::string::npos) << coloured[10];     // bright green
  EXPECT_NE(coloured[11].find("\x1b[91m注意"), std::string::npos) << coloured[11];  // bright red
  // The lines on black, over what the terminal held.
  expect_on_black(t, 0, 11);
  expect_on_black(t, 15, 15);
  EXPECT_FALSE(t.cursor_visible());
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, AnArrowAsTheStartingKeyMovesTheShipInTheFirstFrame) {
  Tmux t;
  launch(t);
  start_playing(t, "Right");
  auto rows = t.screen();
  EXPECT_EQ(nose(rows), std::make_pair(15, 11));
  EXPECT_EQ(rows[16].substr(10, 3), "* *");
  // After the instruction screen's clear the game is on black, blanks included (tmux leaves out
  // the blanks at the end of a row).
  expect_on_black(t, 0, 20);
  EXPECT_EQ(backgrounds(t.screen_with_colours())[19].size(), 28u) << "characters up to the score";
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, TheShipStopsAtEveryBound) {
  Tmux t;
  launch(t);
  start_playing(t);
  struct Case {
    const char* keys;
    std::pair<int, int> nose;
  };
  const Case cases[] = {
      {"Left Left Left Left Left Left Left Left Left Left Left Left", {15, 1}},
      {"Down Down Down Down Down", {18, 1}},
      {"Right Right Right Right Right Right Right Right Right Right Right Right Right Right "
       "Right Right Right Right Right Right",
       {18, 18}},
      {"Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up", {0, 18}},
  };
  for (const Case& c : cases) {
    t.keys(c.keys);
    EXPECT_TRUE(t.wait_for([&] { return nose(t.screen()) == c.nose; }, 2000))
        << c.keys << ": nose at " << nose(t.screen()).first << "," << nose(t.screen()).second;
    auto rows = t.screen();
    EXPECT_EQ(rows[c.nose.first + 1][c.nose.second - 1], '*');
    EXPECT_EQ(rows[c.nose.first + 1][c.nose.second + 1], '*');
  }
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, SpaceFiresABulletAboveTheNose) {
  Tmux t;
  launch(t);
  start_playing(t);
  t.keys("Space");
  // One capture a look: the bullet crosses the field in about a second and a half, which a look
  // of a capture per row may miss on a busy machine.
  EXPECT_TRUE(t.wait_for(
      [&] {
        auto rows = t.screen();
        for (int r = 0; r < 15 && r < static_cast<int>(rows.size()); ++r) {
          if (rows[r].size() > 10 && rows[r][10] == '|') return true;
        }
        return false;
      },
      1000));
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, AWholeGameThenYPlaysAgainAndNQuitsWithTheScore) {
  Tmux t;
  launch(t);
  start_playing(t);
  ASSERT_TRUE(play_until_game_over(t));
  EXPECT_NE(t.row(2).find("One More? Y/N"), std::string::npos);
  t.keys("y");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("GAME OVER"); }, 2000));
  EXPECT_TRUE(t.wait_for([&] { return t.row(17).find("生命：  5") != std::string::npos; }, 2000));
  t.keys("Space Left Space Right Space");
  ASSERT_TRUE(play_until_game_over(t));
  int score = score_shown(t);
  ASSERT_GE(score, 0);
  t.keys("n");
  expect_terminal_given_back(t);
  EXPECT_EQ(t.row(t.cursor_row() - 1).rfind("EXIT  得分：" + std::to_string(score), 0), 0u)
      << t.tmux("capture-pane -p");
  EXPECT_EQ(t.file("status"), std::to_string(score > 255 ? 255 : score));
}

// What an earlier program left in the terminal (reverse video, the line-drawing set in G0,
// insert mode, a scroll region) does not reach the game's own screen; and however the game
// ends, the user's screen comes back as it was, the summary line below it after "n" only.
TEST(Tmux, TheGamePlaysOnAScreenOfItsOwnAndGivesTheUsersScreenBack) {
  struct Case {
    const char* name;
    std::function<void(const Tmux&)> end;  // nullptr: played to the end, then "n"
  };
  const Case cases[] = {
      {"n", nullptr},
      {"Ctrl+C", [](const Tmux& t) { t.keys("C-c"); }},
      {"kill", [](const Tmux& t) { kill(std::atoi(t.file("pid").c_str()), SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux t;
    t.clear_pane();
    t.type("echo MARKER-TEXT");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == "MARKER-TEXT"; }, 2000));
    // The command line takes rows 2 and 3; the cursor is put on row 5, inside the scroll region.
    t.type(
        "printf '\\033[7m\\033(0\\033[4h\\033[5;10r\\033[6H'; touch running; stty -g > before; "
        "sh -c 'echo $$ > pid; exec \"$0\" --seed 7 --no-scores' " TOVALIN_BINARY);
    ASSERT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏"; }, 5000))
        << t.tmux("capture-pane -p");
    EXPECT_EQ(t.row(0), "Tovalin") << "the instruction screen is not on a screen of its own";
    EXPECT_EQ(t.row(12), "");
    start_playing(t);  // the wall as "|", not in the line-drawing set
    for (const std::string& line : t.screen_with_colours()) {
      EXPECT_FALSE(std::regex_search(line, std::regex("\x1b\\[([0-9;]*;)?7(;[0-9;]*)?m")))
          << "reversed: " << line;
    }
    int score = -1;
    if (c.end == nullptr) {
      ASSERT_TRUE(play_until_game_over(t));
      score = score_shown(t);  // the last frame, read before it goes
      t.keys("n");
    } else {
      c.end(t);
    }
    expect_terminal_given_back(t);
    EXPECT_EQ(t.row(1), "MARKER-TEXT");
    EXPECT_EQ(t.row(2).rfind("$ printf", 0), 0u) << t.row(2);
    if (c.end == nullptr) {
      EXPECT_EQ(t.row(5), "EXIT  得分：" + std::to_string(score));
      EXPECT_EQ(t.cursor_row(), 6);
    } else {
      EXPECT_EQ(t.row(5).find("EXIT"), std::string::npos) << t.row(5);
    }
  }
}

TEST(Tmux, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::function<void(const Tmux&)> end;
    int status;
  };
  auto signal_game = [](int sig) {
    return [sig](const Tmux& t) { kill(std::atoi(t.file("pid").c_str()), sig); };
  };
  const Case cases[] = {
      {"Ctrl+C", [](const Tmux& t) { t.keys("C-c"); }, 128 + SIGINT},
      {"kill -TERM", signal_game(SIGTERM), 128 + SIGTERM},
      {"kill -HUP", signal_game(SIGHUP), 128 + SIGHUP},
      {"kill -QUIT", signal_game(SIGQUIT), 128 + SIGQUIT},
      {"a crash (SIGSEGV)", signal_game(SIGSEGV), 128 + SIGSEGV},
      {"an abort (SIGABRT)", signal_game(SIGABRT), 128 + SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux t;
    // Core dumps, where the signal asks for one, would only litter the scratch directory.
    launch(t, "ulimit -c 0; ");
    start_playing(t);
    t.keys("Left Space");
    c.end(t);
    expect_terminal_given_back(t);
    EXPECT_EQ(t.file("status"), std::to_string(c.status));
  }
}

TEST(Tmux, ClosingTheWindowEndsTheGame) {
  Tmux t;
  launch(t);
  start_playing(t);
  pid_t game = std::atoi(t.file("pid").c_str());
  ASSERT_GT(game, 0);
  t.tmux("kill-session");
  auto end = Clock::now() + milliseconds(2000);
  while (Clock::now() < end && kill(game, 0) == 0) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_NE(kill(game, 0), 0) << "the game outlived its terminal";
}

TEST(Tmux, CtrlZGivesTheShellBackAndFgResumesWithAWholeScreen) {
  Tmux t;
  launch(t);
  start_playing(t);
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for([&] { return t.shows("Stopped"); }, 3000));
  ASSERT_TRUE(t.wait_for([&] { return t.has_file("after"); }, 2000));
  EXPECT_EQ(t.file("status"), std::to_string(128 + SIGTSTP));
  EXPECT_EQ(t.file("after"), t.file("before")) << "suspended in other settings than the shell's";
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_FALSE(shows_game_cells(t)) << "the shell's own screen is not back:\n"
                                    << t.tmux("capture-pane -p");

  t.type("rm after status; touch running; fg");
  ASSERT_TRUE(t.wait_for([&] { return playfield_shown(t) && !t.shows("Stopped"); }, 3000))
      << "no whole repaint after fg";
  EXPECT_FALSE(t.cursor_visible());
  EXPECT_TRUE(t.wait_for([&] { return t.shows("暂停"); }, 2000)) << "not paused after fg";
  t.keys("p");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("暂停"); }, 2000));
  auto before = nose(t.screen());
  t.keys("Left");
  EXPECT_TRUE(t.wait_for([&] { return nose(t.screen()).second == before.second - 1; }, 2000));
  t.keys("C-c");
  expect_terminal_given_back(t);
  EXPECT_EQ(t.file("status"), std::to_string(128 + SIGINT));
}

// The pane's terminal settings as stty shows them, one flag per word ("-icanon", "opost").
std::vector<std::string> pane_flags(const Tmux& t) {
  std::istringstream words(run("stty -a -F " + t.display("#{pane_tty}")));
  std::vector<std::string> flags;
  std::string word;
  while (words >> word) flags.push_back(word);
  return flags;
}

// Raw input and output, as the game plays in: no line editing, echo, output processing or
// flow control.
void expect_raw_mode(const Tmux& t) {
  auto flags = pane_flags(t);
  for (const char* flag : {"-icanon", "-echo", "-opost", "-ixon"}) {
    EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << "not " << flag;
  }
}

// The game back in the foreground: the whole screen again, raw mode, paused if it was stopped
// during play (then "p" resumes it), and an arrow moves the ship by exactly one cell.
void expect_playing_in_the_foreground(const Tmux& t, bool comes_back_paused) {
  ASSERT_TRUE(t.wait_for([&] { return playfield_shown(t) && !t.shows("Stopped"); }, 3000))
      << "no whole repaint after fg:\n"
      << t.tmux("capture-pane -p");
  expect_raw_mode(t);
  EXPECT_FALSE(t.cursor_visible());
  if (comes_back_paused) {
    EXPECT_TRUE(t.wait_for([&] { return t.shows("暂停"); }, 2000)) << "not paused after fg";
    t.keys("p");
    ASSERT_TRUE(t.wait_for([&] { return !t.shows("暂停"); }, 2000));
  }
  EXPECT_FALSE(t.shows("暂停"));
  auto before = nose(t.screen());
  t.keys("Left");
  EXPECT_TRUE(t.wait_for([&] { return nose(t.screen()).second == before.second - 1; }, 2000));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(nose(t.screen()), std::make_pair(before.first, before.second - 1)) << "one cell";
}

// Ctrl+Z, and the shell has the terminal as it was. The command line that brings the game back
// must `touch running` again, so that the prompt after the game records how it ended.
void suspend_with_ctrl_z(const Tmux& t) {
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for([&] { return t.shows("Stopped"); }, 3000));
  ASSERT_TRUE(t.wait_for([&] { return t.has_file("after"); }, 2000));
  EXPECT_EQ(t.file("after"), t.file("before")) << "suspended in other settings than the shell's";
  t.type("clear; rm after status");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("Stopped"); }, 2000));
}

// A job in the background stops at once, wanting the terminal, and waits for fg; bash tells
// of a stopped job at its next prompt.
void expect_stopped_in_the_background(const Tmux& t) {
  std::this_thread::sleep_for(milliseconds(300));
  t.type("jobs -l");
  ASSERT_TRUE(t.wait_for([&] { return t.shows("Stopped (tty output)"); }, 3000))
      << "the game did not stop in the background:\n"
      << t.tmux("capture-pane -p");
  EXPECT_FALSE(t.shows("按任意键") || t.shows("得分")) << "drew from the background";
  t.clear_pane();
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("Stopped"); }, 2000));
}

TEST(Tmux, JobControlGivesRawModeBackInTheForegroundOnly) {
  struct Case {
    const char* name;
    std::function<void(const Tmux&)> to_background_and_back;
  };
  const Case cases[] = {
      {"tovalin & then fg", nullptr},
      {"Ctrl+Z, bg, fg",
       [](const Tmux& t) {
         suspend_with_ctrl_z(t);
         t.type("bg");
         expect_stopped_in_the_background(t);
         t.type("touch running; fg");
       }},
      {"Ctrl+Z, kill -CONT, fg",
       [](const Tmux& t) {
         suspend_with_ctrl_z(t);
         t.type("kill -CONT %1");
         expect_stopped_in_the_background(t);
         t.type("touch running; fg");
       }},
      // Stopped without a word to the game: bash puts its own settings back meanwhile.
      {"kill -STOP, fg",
       [](const Tmux& t) {
         kill(std::atoi(t.file("pid").c_str()), SIGSTOP);
         ASSERT_TRUE(t.wait_for([&] { return t.shows("Stopped"); }, 3000));
         t.type("clear; rm -f after status; touch running; fg");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux t;
    if (c.to_background_and_back == nullptr) {
      t.clear_pane();
      t.type("stty -g > before; sh -c 'echo $$ > pid; exec \"$0\" --seed 5' " TOVALIN_BINARY " &");
      expect_stopped_in_the_background(t);
      t.type("touch running; fg");
      ASSERT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏"; }, 5000))
          << "no instruction screen after fg:\n"
          << t.tmux("capture-pane -p");
      expect_raw_mode(t);
      start_playing(t);
    } else {
      launch(t);
      start_playing(t);
      c.to_background_and_back(t);
    }
    expect_playing_in_the_foreground(t, c.to_background_and_back != nullptr);
    t.keys("C-c");
    expect_terminal_given_back(t);
    EXPECT_EQ(t.file("status"), std::to_string(128 + SIGINT));
  }
}

// A launcher that runs the game in the background of its own job and exits under it, typed at
// bash: `sh -c 'tovalin </dev/tty & sleep 2'`. Bash takes the terminal back as the job ends and
// keeps the settings it finds there as its own, also for the next command it ends with Ctrl+C.
// The game gives them back first, on the instruction screen as in play, and is gone at once.
// The launcher here lives until the game shows what the case looks at (the file "go"), however
// long a loaded machine takes to start it, then a moment more.
// Returns what differs from the shell's settings, or "" when nothing does.
std::string launcher_exits_under_the_game(bool play) {
  Tmux t;
  t.clear_pane();
  t.type(std::string("rm -f go; stty -g > before; sh -c '") + TOVALIN_BINARY +
         " --seed 5 --no-scores </dev/tty & echo $! > pid; "
         "until [ -e go ]; do sleep 0.05; done; sleep 0.3'");
  EXPECT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏"; }, 10000))
      << t.tmux("capture-pane -p");
  if (play) start_playing(t);
  std::ofstream(t.dir() + "/go").put('\n');
  // The launcher gone, the game's screen goes, and the game with it.
  EXPECT_TRUE(t.wait_for([&] { return !shows_game_cells(t); }, 5000)) << t.tmux("capture-pane -p");
  pid_t game = std::atoi(t.file("pid").c_str());
  EXPECT_GT(game, 0);
  EXPECT_TRUE(t.wait_for([&] { return game > 0 && process_gone(game); }, 1000))
      << "the game stayed";
  t.type("stty -g > after");
  t.type("sleep 5");
  t.keys("C-c");
  t.type("stty -g > after-ctrl-c");
  if (!t.wait_for([&] { return t.has_file("after-ctrl-c"); }, 3000)) return "no shell";
  if (t.file("after") != t.file("before")) return "the settings at the prompt: " + t.file("after");
  if (t.file("after-ctrl-c") != t.file("before")) {
    return "the settings bash kept: " + t.file("after-ctrl-c");
  }
  return "";
}

TEST(Tmux, ALauncherExitingUnderTheGameLeavesBashItsOwnSettings) {
  struct Case {
    const char* name;
    bool play;
  };
  const Case cases[] = {
      {"on the instruction screen", false},
      {"in play", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The game's handler and bash are woken by the same exit, the game a moment first; on a
    // machine loaded past its cores the scheduler may still run bash first. A game that waits
    // to give the settings back loses every time.
    std::string differs;
    for (int attempt = 0; attempt < 3; ++attempt) {
      differs = launcher_exits_under_the_game(c.play);
      if (differs.empty()) break;
    }
    EXPECT_EQ(differs, "");
  }
}

TEST(Tmux, KillOfASuspendedGameEndsItAtOnce) {
  Tmux t;
  launch(t);
  start_playing(t);
  suspend_with_ctrl_z(t);
  // Bash sends SIGTERM, then SIGCONT. A `wait` that comes before bash has seen the job go on
  // reports it as still stopped, so the shell first waits (up to 2 s) until the game's process
  // is gone, then asks for the job's status. Bash may have reported the job's end already, while
  // the loop's `sleep` ran ("[1]+ Terminated", and the job is gone: status 127); either way it
  // says the game died of SIGTERM. A game that stopped again would leave the job stopped (148).
  auto sent = Clock::now();
  t.type(
      "touch running; p=$(cat pid); kill %1; for i in $(seq 100); do "
      "kill -0 $p 2>/dev/null || break; sleep 0.02; done; wait %1");
  ASSERT_TRUE(t.wait_for([&] { return t.has_file("after"); }, 2000)) << "still not ended:\n"
                                                                     << t.tmux("capture-pane -p");
  EXPECT_LT(Clock::now() - sent, milliseconds(2000));
  std::string status = t.file("status");
  EXPECT_TRUE(status == std::to_string(128 + SIGTERM) || (status == "127" && t.shows("Terminated")))
      << "status " << status << ":\n"
      << t.tmux("capture-pane -p");
  EXPECT_EQ(t.file("after"), t.file("before")) << "the terminal is not as the shell left it";
  EXPECT_TRUE(t.cursor_visible());
}

// SIGXFSZ is not among them: the game ignores it, and takes a write past the file size limit
// as the failed write it is.
TEST(Tmux, EverySignalThatEndsTheGameGivesTheTerminalBack) {
  std::vector<std::pair<const char*, int>> cases = {
      {"SIGPIPE", SIGPIPE},   {"SIGALRM", SIGALRM},
      {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2},
      {"SIGXCPU", SIGXCPU},   {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},   {"SIGIO", SIGIO},
      {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT},
      {"SIGTRAP", SIGTRAP},   {"SIGSYS", SIGSYS},
      {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+5", SIGRTMIN + 5},
      {"SIGRTMAX", SIGRTMAX},
  };
  // One shell for the whole table: each game starts from a cleared screen.
  Tmux t;
  for (const auto& [name, sig] : cases) {
    SCOPED_TRACE(name);
    run("rm -f " + shell_quote(t.dir()) + "/after " + shell_quote(t.dir()) + "/status");
    launch(t, "ulimit -c 0; ");
    start_playing(t);
    t.keys("Left Space");
    kill(std::atoi(t.file("pid").c_str()), sig);
    expect_terminal_given_back(t);
    EXPECT_EQ(t.file("status"), std::to_string(128 + sig));
  }
}

TEST(Tmux, TheInstructionScreenRepaintsAfterFgAndShowsTheNoticeWhenTooSmall) {
  Tmux t;
  launch(t);
  suspend_with_ctrl_z(t);
  EXPECT_FALSE(t.shows("按任意键开始游戏"));
  t.type("touch running; fg");
  ASSERT_TRUE(t.wait_for([&] { return t.row(15) == "按任意键开始游戏" && !t.shows("fg"); }, 3000))
      << "no repaint after fg:\n"
      << t.tmux("capture-pane -p");
  EXPECT_EQ(t.row(0), "Tovalin");
  expect_raw_mode(t);
  EXPECT_FALSE(t.cursor_visible());
  t.tmux("resize-window -x 40 -y 20");
  EXPECT_TRUE(t.wait_for([&] { return t.row(0) == "tovalin: 44x23 needed, 40x20 found"; }, 2000))
      << t.row(0);
  t.tmux("resize-window -x 100 -y 30");
  EXPECT_TRUE(
      t.wait_for([&] { return t.row(15) == "按任意键开始游戏" && !t.shows("needed"); }, 2000));
  start_playing(t);
  t.keys("C-c");
  expect_terminal_given_back(t);
  EXPECT_EQ(t.file("status"), std::to_string(128 + SIGINT));
}

TEST(Tmux, AResizeRepaintsAndATooSmallTerminalShowsANotice) {
  Tmux t;
  launch(t);
  start_playing(t);
  t.tmux("resize-window -x 120 -y 40");
  EXPECT_TRUE(t.wait_for([&] { return playfield_shown(t); }, 2000));
  t.tmux("resize-window -x 40 -y 20");
  EXPECT_TRUE(t.wait_for([&] { return t.row(0) == "tovalin: 44x23 needed, 40x20 found"; }, 2000))
      << t.row(0);
  t.tmux("resize-window -x 100 -y 30");
  EXPECT_TRUE(t.wait_for([&] { return playfield_shown(t) && !t.shows("needed"); }, 2000));
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, ArrowsWorkInApplicationCursorMode) {
  Tmux t;
  // The terminal now sends ESC O A .. ESC O D for the arrows.
  launch(t, "printf '\\033[?1h'; ");
  start_playing(t, "Left");
  EXPECT_EQ(nose(t.screen()), std::make_pair(15, 9));
  t.keys("Up");
  EXPECT_TRUE(t.wait_for([&] { return nose(t.screen()) == std::make_pair(14, 9); }, 2000));
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, NoColorMeansNoColourCodes) {
  Tmux t;
  launch(t, "export NO_COLOR=1; ");
  start_playing(t);
  t.keys("Space");
  for (const std::string& line : t.screen_with_colours()) {
    // Neither a foreground nor a background.
    EXPECT_FALSE(std::regex_search(line, std::regex("\x1b\\[(9[0-7]|4[0-7]|10[0-7])m"))) << line;
  }
  t.keys("C-c");
  expect_terminal_given_back(t);
}

// Refused before the terminal is touched: one line saying why, status 2, the settings as they
// were, and the prompt right below the line.
TEST(Tmux, NoUsableTerminalIsRefusedAndTheTerminalUntouched) {
  struct Case {
    const char* command;
    const char* reason;
  };
  const Case cases[] = {
      {"echo x | " TOVALIN_BINARY, "tovalin: standard input is not a terminal"},
      {"TERM=dumb " TOVALIN_BINARY, "tovalin: TERM=dumb cannot place text or show colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Tmux t;
    t.clear_pane();
    t.type(std::string("touch running; stty -g > before; ") + c.command);
    ASSERT_TRUE(t.wait_for([&] { return t.has_file("after"); }, 5000));
    EXPECT_EQ(t.file("status"), "2");
    EXPECT_EQ(t.file("after"), t.file("before"));
    EXPECT_TRUE(t.wait_for([&] { return t.row(2).rfind('$', 0) == 0; }, 2000)) << t.row(2);
    EXPECT_EQ(t.row(1).rfind(c.reason, 0), 0u) << t.row(1);
    EXPECT_TRUE(t.cursor_visible());
  }
}

// Shoots at the lowest enemy above the nose until the panel shows at least `target`.
bool shoot_until_score(const Tmux& t, int target, int timeout_ms = 40000) {
  auto end = Clock::now() + milliseconds(timeout_ms);
  while (Clock::now() < end) {
    auto rows = t.screen();
    if (rows.size() < 21 || rows[1].find("GAME OVER") != std::string::npos) return false;
    if (score_shown(t) >= target) return true;
    auto [nr, nc] = nose(rows);
    int er = -1, ec = -1;
    for (int r = 0; r < nr; ++r) {
      for (int c = 1; c <= 18 && c < static_cast<int>(rows[r].size()); ++c) {
        if (rows[r][c] == '#' && r > er) er = r, ec = c;
      }
    }
    if (nr < 0 || er < 0) continue;
    t.keys(ec < nc ? "Left" : ec > nc ? "Right" : "Space");
  }
  return false;
}

TEST(Tmux, TheBestScoreAtGameOverANewRecordAndTheListing) {
  Tmux t;
  const std::string state = t.dir() + "/state";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((state + "/tovalin").c_str(), 0700), 0);
  std::ofstream(state + "/tovalin/scores")
      << "# tovalin scores 1\n0\t2026-01-01T10:00:00+00:00\n0\t2026-01-01T11:00:00+00:00\n";
  launch(t, "export XDG_STATE_HOME=" + shell_quote(state) + "; ");
  start_playing(t);

  // A game that beats the table: its score is the best, and a new record. One hit is enough, so
  // that a machine too busy to aim well still gets there before the game is over.
  ASSERT_TRUE(shoot_until_score(t, 1)) << "the ship never scored";
  ASSERT_TRUE(play_until_game_over(t));
  const int first = score_shown(t);
  const std::string best = "最高分：" + std::to_string(first);
  ASSERT_TRUE(t.wait_for([&] { return t.row(4).find(best) == 22; }, 2000)) << t.row(4);
  EXPECT_EQ(t.row(5).find("新纪录"), 22u) << t.row(5);
  auto coloured = t.screen_with_colours();
  EXPECT_EQ(foreground_at(coloured[4], "最高分："), 97) << coloured[4];
  EXPECT_EQ(foreground_at(coloured[5], "新纪录"), 92) << coloured[5];

  // y blanks both rows; a game that does not beat it shows that best and no record.
  t.keys("y");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("最高分") && !t.shows("新纪录"); }, 2000));
  ASSERT_TRUE(play_until_game_over(t));
  const int second = score_shown(t);
  ASSERT_LT(second, first);
  ASSERT_TRUE(t.wait_for([&] { return t.row(4).find(best) == 22; }, 2000)) << t.row(4);
  EXPECT_FALSE(t.shows("新纪录"));
  t.keys("n");
  expect_terminal_given_back(t);
  // The line left behind: this game's score and the best; no record mark, this one set none.
  EXPECT_EQ(t.row(t.cursor_row() - 1),
            "EXIT  得分：" + std::to_string(second) + "  最高分：" + std::to_string(first));

  // Best first; a tie goes below the game that set it first.
  std::vector<std::pair<int, int>> played = {{0, 0}, {0, 1}, {first, 2}, {second, 3}};
  std::stable_sort(played.begin(), played.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  auto listing =
      lines_of(run("XDG_STATE_HOME=" + shell_quote(state) + " " TOVALIN_BINARY " --scores"));
  ASSERT_EQ(listing.size(), 5u);
  // The two games played have their replays; the two seeded entries none.
  EXPECT_EQ(listing[0], "rank  score  date and time        replay");
  for (int i = 0; i < 4; ++i) {
    int rank = 0, score = 0;
    ASSERT_EQ(std::sscanf(listing[i + 1].c_str(), "%d %d", &rank, &score), 2) << listing[i + 1];
    EXPECT_EQ(rank, i + 1);
    EXPECT_EQ(score, played[i].first) << listing[i + 1];
  }
}

TEST(Tmux, WithNoPlaceForTheTableTheGamePlaysOnAndSaysWhyAfterwards) {
  Tmux t;
  // A file where the folder would go: it cannot be made, whoever runs the game.
  std::ofstream(t.dir() + "/not-a-folder") << "x";
  launch(t, "export XDG_STATE_HOME=" + shell_quote(t.dir() + "/not-a-folder") + "; ");
  start_playing(t);
  ASSERT_TRUE(play_until_game_over(t));
  const int score = score_shown(t);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(t.shows("最高分"));
  t.keys("n");
  expect_terminal_given_back(t);
  EXPECT_EQ(t.file("status"), std::to_string(score));
  auto rows = t.screen();
  int notices = 0;
  for (const std::string& line : rows) {
    if (line.rfind("tovalin: score not recorded: cannot make the folder ", 0) == 0) ++notices;
  }
  EXPECT_EQ(notices, 1) << t.tmux("capture-pane -p");
}

// The rows of the playfield and the panel, without the pause lines (rows 1 and 2 from column
// 22): what a pause must leave as it was.
std::vector<std::string> game_rows(const std::vector<std::string>& rows) {
  std::vector<std::string> kept;
  for (int r = 0; r < 21 && r < static_cast<int>(rows.size()); ++r) {
    kept.push_back(r == 1 || r == 2 ? rows[r].substr(0, 21) : rows[r]);
  }
  return kept;
}

TEST(Tmux, PPausesTheGameAndPAgainGoesOn) {
  Tmux t;
  launch(t);
  start_playing(t);
  t.keys("Space");
  t.keys("p");
  ASSERT_TRUE(t.wait_for([&] { return t.row(1).find("暂停") == 22; }, 2000))
      << t.tmux("capture-pane -p");
  EXPECT_EQ(t.row(2).find("按 p 继续"), 22u);
  auto paused = t.screen();
  std::this_thread::sleep_for(milliseconds(2000));
  // screen() captures the pane afresh.
  // cppcheck-suppress knownConditionTrueFalse
  EXPECT_EQ(t.screen(), paused) << "something moved while paused";
  t.keys("p");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("暂停") && !t.shows("继续"); }, 2000));
  EXPECT_TRUE(t.wait_for([&] { return game_rows(t.screen()) != game_rows(paused); }, 2000))
      << "the game did not go on";
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, AfterCtrlZAndFgTheGameIsPausedWhereItStood) {
  Tmux t;
  launch(t);
  start_playing(t);
  std::this_thread::sleep_for(milliseconds(500));
  auto before = t.screen();
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for([&] { return t.shows("Stopped"); }, 3000));
  std::this_thread::sleep_for(milliseconds(3000));
  t.type("clear; rm -f after status; touch running; fg");
  ASSERT_TRUE(t.wait_for([&] { return playfield_shown(t) && t.shows("暂停"); }, 3000))
      << "not paused after fg:\n"
      << t.tmux("capture-pane -p");
  auto after = t.screen();
  // The panel, right of the wall; the playfield may have moved between the capture and Ctrl+Z.
  EXPECT_EQ(after[17].substr(21), before[17].substr(21)) << "lives";
  EXPECT_EQ(after[7].substr(21), before[7].substr(21)) << "the rapid-fire row";
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(t.screen(), after) << "something moved while paused";
  t.keys("p");
  ASSERT_TRUE(t.wait_for([&] { return !t.shows("暂停"); }, 2000));
  t.keys("C-c");
  expect_terminal_given_back(t);
}

TEST(Tmux, AFocusOutReportPausesTheGame) {
  struct Case {
    const char* name;
    std::function<void(const Tmux&)> leave;
  };
  const Case cases[] = {
      {"the bytes ESC [ O", [](const Tmux& t) { t.keys("-H 1b 5b 4f"); }},
      // tmux tells a pane of its focus only while a focused client shows it: a client attached
      // in a terminal of its own (an outer tmux), told that its window gained and then lost
      // the focus, as a terminal with focus reports tells it.
      {"tmux's focus events, its client's window losing the focus",
       [](const Tmux& t) {
         std::string outer = "tmux -L " + t.name() + "-outer -f " + t.dir() + "/tmux.conf ";
         run(outer + "new-session -d -x 100 -y 30 " +
             shell_quote("tmux -L " + t.name() + " -f " + t.dir() + "/tmux.conf attach"));
         ASSERT_TRUE(t.wait_for([&] { return !t.tmux("list-clients").empty(); }, 3000));
         run(outer + "send-keys -H 1b 5b 49");  // focus in
         std::this_thread::sleep_for(milliseconds(300));
         EXPECT_FALSE(t.shows("暂停")) << "a focus-in pauses nothing";
         run(outer + "send-keys -H 1b 5b 4f");  // focus out
         std::this_thread::sleep_for(milliseconds(300));
         run(outer + "kill-server");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux t;
    t.tmux("set -g focus-events on");
    launch(t);
    start_playing(t);
    std::this_thread::sleep_for(milliseconds(300));
    c.leave(t);
    EXPECT_TRUE(t.wait_for([&] { return t.row(1).find("暂停") == 22; }, 2000))
        << t.tmux("capture-pane -p");
    t.keys("p");
    EXPECT_TRUE(t.wait_for([&] { return !t.shows("暂停"); }, 2000));
    // Neither report acted as a key: the ship is where it started.
    EXPECT_EQ(nose(t.screen()), std::make_pair(15, 10));
    t.keys("C-c");
    expect_terminal_given_back(t);
  }
}

// A real game, played with a pause in it, kept as its replay beside the table: --verify reaches
// its score, and --replay at 8x ends on the screen the live game ended on, cell for cell (the
// playfield, and the panel but for the prompt, the best score and the replay's own mark).
TEST(Tmux, AGameVerifiesFromItsReplayAndReplaysTo8xOnTheScreenItEndedOn) {
  Tmux t;
  const std::string state = t.dir() + "/state";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  const std::string env = "export XDG_STATE_HOME=" + shell_quote(state) + "; ";
  launch(t, env);
  start_playing(t);
  t.keys("Space Left Space");
  std::this_thread::sleep_for(milliseconds(700));
  t.keys("p");
  ASSERT_TRUE(t.wait_for([&] { return t.row(1).find("暂停") == 22; }, 2000));
  t.keys("Left Space");  // ignored while paused
  std::this_thread::sleep_for(milliseconds(400));
  t.keys("p");
  ASSERT_TRUE(play_until_game_over(t));
  // The last frame stands still from here on.
  std::this_thread::sleep_for(milliseconds(300));
  const std::vector<std::string> live = t.screen();
  const int score = score_shown(t);
  t.keys("n");
  expect_terminal_given_back(t);

  std::vector<std::string> kept = lines_of(run("ls " + shell_quote(state + "/tovalin/replays")));
  ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
  const std::string file = state + "/tovalin/replays/" + kept[0];
  std::string verified = run(TOVALIN_BINARY " --verify " + shell_quote(file) + "; echo status $?");
  EXPECT_NE(verified.find("score " + std::to_string(score) + ", the game over at "),
            std::string::npos)
      << verified;
  EXPECT_NE(verified.find(": equal\nstatus 0\n"), std::string::npos) << verified;
  auto listing =
      lines_of(run("XDG_STATE_HOME=" + shell_quote(state) + " " TOVALIN_BINARY " --scores"));
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_NE(listing[1].find("  --replay 1"), std::string::npos) << listing[1];

  t.clear_pane();
  t.type(env + "printf '\\033[H\\033[2J'; touch running; stty -g > before; " TOVALIN_BINARY
               " --replay 1");
  ASSERT_TRUE(t.wait_for([&] { return t.row(3).find("回放 1×") == 22; }, 5000))
      << t.tmux("capture-pane -p");
  t.keys("+ + +");
  ASSERT_TRUE(t.wait_for([&] { return t.row(3).find("回放 8×") == 22; }, 2000)) << t.row(3);
  ASSERT_TRUE(t.wait_for([&] { return t.row(1).find("GAME OVER") == 22; }, 30000))
      << t.tmux("capture-pane -p");
  EXPECT_EQ(t.row(2).find("得分：" + std::to_string(score)), 22u) << t.row(2);
  const std::vector<std::string> replayed = t.screen();
  ASSERT_GE(live.size(), 21u);
  ASSERT_GE(replayed.size(), 21u);
  for (int r = 0; r < 21; ++r) {
    bool panel_mine = r >= 1 && r <= 5;  // the prompt, the replay's mark, the best
    EXPECT_EQ(panel_mine ? replayed[r].substr(0, 21) : replayed[r],
              panel_mine ? live[r].substr(0, 21) : live[r])
        << "row " << r;
  }
  t.keys("x");
  expect_terminal_given_back(t);
  EXPECT_EQ(t.file("status"), "0");
}

}  // namespace
