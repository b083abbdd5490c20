// SPDX-License-Identifier: MIT
// Plays a fixed game of the real binary in a pseudo-terminal and reports what it costs: passes,
// CPU, bytes to the terminal, bytes per changed cell, key-to-screen latency, start-up time and
// memory. Changed cells are counted by libvterm, an emulator independent of the game's own
// screen model, fed with every byte the game writes; the same cells give the fewest bytes any
// encoder could have sent for them (the lower bound).
//
// Beside the game, in the same run, the wake floor: a child in a pseudo-terminal of its own that
// does nothing but the game's wake schedule as it happened (logged by the preloaded library),
// one second behind: it wakes when the game woke, reads as many key bytes in as many reads,
// writes as many bytes and polls as often without waiting, and logs its own wakes as the library
// logs the game's. Its CPU is the floor under anything that wakes, reads and writes that way;
// the game's CPU is printed against it.
//
//   measure [--mode play|idle|late|late-idle] [--seconds S] [--seed N] [--binary PATH]
//           [--late-binary PATH] [--paused]
//
// With --paused: a second of play, then "p", and what the paused game costs over S seconds.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_cpu.h"
#include "bench/wake_log.h"
#include "platform/model/cursor_move.h"
#include "platform/model/gap_rewrite.h"
#include "platform/model/utf8.h"

namespace {

constexpr int kRows = 30;
constexpr int kCols = 100;
constexpr int kGrid = 20;  // the playfield's rows and columns
constexpr double kLatencyGiveUpS = 0.5;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "measure: %s\n", what.c_str());
  std::exit(1);
}

// One cell as the emulator shows it: the character, the fore- and the background colour.
struct Look {
  uint32_t glyph;
  uint32_t colour;
  uint32_t background;
  int width;  // 2: a wide character, 0: its right half
  bool operator==(const Look&) const = default;
};

constexpr uint32_t kDefaultColour = 0x100;

// The SGR parameter of a colour: 30-37, 90-97 or 39 (40-47, 100-107, 49 as a background).
int sgr_parameter(uint32_t colour, bool background) {
  if (colour >= 16) return background ? 49 : 39;
  int base = colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
  return base + static_cast<int>(colour % 8);
}

// The fewest bytes an encoder could send to bring a terminal from one screen to the next, given
// what it knows: for each run of changed cells, the shortest cursor move (absolute; vertical by
// line feeds, up or down, combined with right, left, backspaces, to a column, a carriage return
// alone or then right, or the cells in between written again), a colour code only for the
// colours that change, and the characters. The cursor and colours carry over between updates.
class LowerBound {
 public:
  LowerBound(int rows, int cols) : rows_(rows), cols_(cols) {}

  long update(const std::vector<Look>& before, const std::vector<Look>& after) {
    long bytes = 0;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Look& look = after[r * cols_ + c];
        if (look == before[r * cols_ + c] || look.width == 0) continue;
        bytes += move(after, r, c);
        bytes += colour(look);
        bytes += utf8_length(look.glyph == 0 ? U' ' : static_cast<char32_t>(look.glyph));
        col_ += look.width == 2 ? 2 : 1;
        if (col_ >= cols_) row_ = col_ = -1;
      }
    }
    return bytes;
  }

 private:
  static bool blank(const Look& look) { return look.glyph == 0 || look.glyph == ' '; }
  bool colours_match(const Look& look) const {
    return look.background == bg_ && (blank(look) || look.colour == fg_);
  }
  // Bytes to write cells [from, to) of `row` again, as the screen shows them, or a large number.
  int rewrite(const std::vector<Look>& screen, int row, int from, int to) const {
    constexpr int kNever = kImpossibleMove;
    if (to - from > kMostRewrittenColumns) return kNever;
    int cost = 0;
    for (int c = from; c < to; ++c) {
      const Look& look = screen[row * cols_ + c];
      if (look.width == 0) {
        if (c == from) return kNever;
        continue;
      }
      if ((look.width == 2 && c + 1 >= to) || !colours_match(look)) return kNever;
      cost += utf8_length(blank(look) ? U' ' : static_cast<char32_t>(look.glyph));
    }
    return cost;
  }
  int move(const std::vector<Look>& screen, int row, int col) {
    const CursorMove cheapest = cheapest_cursor_move(
        row_, col_, row, col, [&](int from, int to) { return rewrite(screen, row, from, to); });
    row_ = row;
    col_ = col;
    return cheapest.cost;
  }
  int colour(const Look& look) {
    bool set_fg = !blank(look) && look.colour != fg_;
    bool set_bg = look.background != bg_;
    int cost = 0;
    if (set_fg || set_bg) {
      cost = 3 + (set_fg ? decimal_length(sgr_parameter(look.colour, false)) : 0) +
             (set_bg ? decimal_length(sgr_parameter(look.background, true)) : 0) +
             (set_fg && set_bg ? 1 : 0);
    }
    if (set_fg) fg_ = look.colour;
    bg_ = look.background;
    return cost;
  }

  int rows_;
  int cols_;
  int row_ = -1;
  int col_ = -1;
  uint32_t fg_ = kDefaultColour + 1;  // unknown: no colour matches it
  uint32_t bg_ = kDefaultColour + 1;
};

// The emulator the game's bytes go to, and the cells it showed after the last update.
class Terminal {
 public:
  Terminal()
      : vt_(vterm_new(kRows, kCols)),
        shown_(static_cast<size_t>(kRows) * kCols),
        before_(shown_.size()),
        bound_(kRows, kCols) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) shown_[r * kCols + c] = look(r, c);
    }
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Feeds bytes; returns how many cells they changed, and adds the fewest bytes that could have
  // changed them to *lower_bound.
  long feed(const char* bytes, size_t length, long* lower_bound) {
    vterm_input_write(vt_, bytes, length);
    long changed = 0;
    before_ = shown_;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        Look now = look(r, c);
        if (!(now == shown_[r * kCols + c])) ++changed;
        shown_[r * kCols + c] = now;
      }
    }
    *lower_bound += bound_.update(before_, shown_);
    return changed;
  }
  uint32_t glyph(int r, int c) const { return shown_[r * kCols + c].glyph; }
  bool row_has(int r, const char* ascii) const {
    std::string text;
    for (int c = 0; c < kCols; ++c) {
      uint32_t g = glyph(r, c);
      text += g < 0x80 && g != 0 ? static_cast<char>(g) : ' ';
    }
    return text.find(ascii) != std::string::npos;
  }
  // The columns and rows of the ship's three cells, as one number to compare.
  long ship() const {
    long key = 0;
    for (int r = 0; r < kGrid; ++r) {
      for (int c = 0; c < kGrid; ++c) {
        if (glyph(r, c) == '*') key = key * 401 + static_cast<long>(r) * kGrid + c + 1;
      }
    }
    return key;
  }

 private:
  static uint32_t colour_key(const VTermColor& colour) {
    return VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour) ? kDefaultColour
           : VTERM_COLOR_IS_INDEXED(&colour)
               ? colour.indexed.idx
               : 0x1000000u | (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
  }
  Look look(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    int width = cell.chars[0] == static_cast<uint32_t>(-1) ? 0 : cell.width;
    return Look{cell.chars[0] == static_cast<uint32_t>(-1) ? 0 : cell.chars[0], colour_key(cell.fg),
                colour_key(cell.bg), width};
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<Look> shown_;
  std::vector<Look> before_;
  LowerBound bound_;
};

long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t i = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(i, values.size() - 1)];
}

// What a run plays. A mode is a row here: the game it starts and the keys it sends.
struct Mode {
  const char* name;
  bool late;                // the game in its late state (bench/late_game.cpp)
  const char* const* keys;  // sent in turn, one every key_period_s; nullptr: no key after the start
  int key_count;
  double key_period_s;
  const char* what;
};

// Left, fire, right, fire: five keys a second.
constexpr const char* kPlayKeys[] = {"\x1b[D", " ", "\x1b[C", " "};
// Space held: the keyboard's repeat, 30 a second.
constexpr const char* kSpaceHeld[] = {" "};

constexpr Mode kModes[] = {
    {"play", false, kPlayKeys, 4, 0.2, "early play: left, fire, right, fire, 5 keys/s"},
    {"idle", false, nullptr, 0, 0, "early game, no key after the start"},
    {"late", true, kSpaceHeld, 1, 1.0 / 30,
     "late game (speeds after 14 speed-ups), rapid fire, space held 30/s"},
    {"late-idle", true, nullptr, 0, 0, "late game, no key after the start"},
};

const Mode* find_mode(const std::string& name) {
  for (const Mode& mode : kModes) {
    if (name == mode.name) return &mode;
  }
  return nullptr;
}

struct Options {
  double seconds = 20;
  unsigned seed = 7;
  const Mode* mode = &kModes[0];
  std::string binary;
  std::string late_binary;
  std::string counter_library;
  bool paused = false;  // --paused: measure the paused game instead
};

Options parse(int argc, char** argv) {
  Options options;
#ifdef TOVALIN_BINARY
  options.binary = TOVALIN_BINARY;
#endif
#ifdef TOVALIN_LATE_BINARY
  options.late_binary = TOVALIN_LATE_BINARY;
#endif
#ifdef TOVALIN_POLL_COUNTER
  options.counter_library = TOVALIN_POLL_COUNTER;
#endif
  const char* usage =
      "usage: measure [--mode play|idle|late|late-idle] [--seconds S] [--seed N] [--binary PATH] "
      "[--late-binary PATH] [--paused]";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--paused") {
      options.paused = true;
      continue;
    }
    if (i + 1 >= argc) fail(usage);
    if (arg == "--seconds") {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--mode") {
      options.mode = find_mode(argv[++i]);
      if (options.mode == nullptr) fail(usage);
    } else if (arg == "--binary") {
      options.binary = argv[++i];
    } else if (arg == "--late-binary") {
      options.late_binary = argv[++i];
    } else {
      fail("unknown option " + arg);
    }
  }
  if (options.seconds <= 0) fail("--seconds must be positive");
  if (options.binary.empty()) fail("no --binary given");
  if (options.mode->late && options.late_binary.empty()) fail("no --late-binary given");
  if (options.counter_library.empty() || access(options.counter_library.c_str(), R_OK) != 0) {
    fail("no poll counter library: the wake schedule cannot be logged");
  }
  return options;
}

// The game's polls and wakes, logged in a shared file by the preloaded library.
struct PollCounter {
  char path[28] = "/tmp/tovalin-measure-XXXXXX";
  WakeLog* log = nullptr;
};

void open_poll_counter(PollCounter& counter) {
  int fd = mkstemp(counter.path);
  if (fd < 0 || ftruncate(fd, sizeof(WakeLog)) != 0) fail("no counter file");
  void* shared = mmap(nullptr, sizeof(WakeLog), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);  // the mapping stays
  if (shared == MAP_FAILED) fail("cannot map the counter");
  counter.log = static_cast<WakeLog*>(shared);
}

// Starts the game of the mode in a pseudo-terminal of kRows x kCols; returns its pid, its side
// in *master.
pid_t launch(const Options& options, const PollCounter& counter, int* master) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid < 0) fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    setenv("LD_PRELOAD", options.counter_library.c_str(), 1);
    setenv("TOVALIN_POLL_COUNTER_FILE", counter.path, 1);
    std::string seed = std::to_string(options.seed);
    if (options.mode->late) {
      execl(options.late_binary.c_str(), options.late_binary.c_str(), "--seed", seed.c_str(),
            static_cast<char*>(nullptr));
    } else {
      // The figures are of the game alone: no score table is read or written.
      execl(options.binary.c_str(), options.binary.c_str(), "--seed", seed.c_str(), "--no-scores",
            static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return pid;
}

// How far the wake floor runs behind the game: more than the game's longest wait in play (an
// enemy step, 300 ms), so that each wake it replays has ended before it is due.
constexpr int64_t kFloorLagNs = 1000000000;

// The wake floor's child: the game's logged wakes, each kFloorLagNs later, on its own terminal.
// Its keys come from `keys`, a pipe the parent keeps full: a read of a waiting byte, as the
// game's read of a key.
[[noreturn]] void replay_wakes(const WakeLog* log, int keys) {
  static char frame[65536];
  std::memset(frame, 'x', sizeof frame);
  char key_bytes[256];
  // The floor's own wakes, logged as the game's library logs the game's: nobody reads them, but
  // the logging costs the floor what it costs the game.
  // An anonymous mapping takes no descriptor: -1 is what mmap asks for there.
  constexpr int kPrivateAnonymous = MAP_PRIVATE | MAP_ANONYMOUS;
  // cppcheck-suppress invalidFunctionArg
  void* own_page = mmap(nullptr, sizeof(WakeLog), PROT_READ | PROT_WRITE, kPrivateAnonymous, -1, 0);
  if (own_page == MAP_FAILED) _exit(1);
  auto* own = static_cast<WakeLog*>(own_page);
  pollfd in{STDIN_FILENO, POLLIN, 0};
  for (uint64_t i = 0;; ++i) {
    // A wake is whole once the next one has begun (its bytes and quick polls are counted).
    while (log->wakes.load(std::memory_order_acquire) <= i + 1) poll(&in, 1, 20);
    const WakeRecord& wake = log->records[i % kMostWakes];
    int64_t left = wake.at_ns + kFloorLagNs - wake_log_clock_ns();
    if (left > 0) {
      timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      ppoll(&in, 1, &wait, nullptr);
    }
    wake_log_poll(own, true);
    for (uint32_t k = 0, rest = wake.read_bytes; k < wake.reads; ++k) {
      size_t piece = rest / (wake.reads - k);
      if (piece > sizeof key_bytes) piece = sizeof key_bytes;
      ssize_t n = read(keys, key_bytes, piece);
      if (n > 0) wake_log_read(own, static_cast<size_t>(n));
      rest -= static_cast<uint32_t>(piece);
    }
    for (uint32_t rest = wake.bytes; rest > 0;) {
      size_t piece = rest < sizeof frame ? rest : sizeof frame;
      ssize_t n = write(STDOUT_FILENO, frame, piece);
      if (n <= 0) _exit(1);
      wake_log_write(own, static_cast<size_t>(n));
      rest -= static_cast<uint32_t>(n);
    }
    for (uint32_t q = 0; q < wake.quick_polls; ++q) {
      poll(&in, 1, 0);
      wake_log_poll(own, false);
    }
  }
}

// Fills the floor's key pipe as far as it takes without waiting.
void fill_keys(int keys) {
  static const std::string block(4096, 'k');
  while (write(keys, block.data(), block.size()) > 0) {
  }
}

// Starts the wake floor beside the game; returns its pid, its side in *master and the end of its
// key pipe to keep full in *keys.
pid_t launch_floor(const PollCounter& counter, int* master, int* keys) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0)
    fail(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid < 0) fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    close(pipe_ends[1]);
    replay_wakes(counter.log, pipe_ends[0]);
  }
  close(pipe_ends[0]);
  fill_keys(pipe_ends[1]);
  *keys = pipe_ends[1];
  return pid;
}

// What the game wrote, and what it changed on the emulator's screen.
struct Output {
  long bytes = 0;
  long cells = 0;
  long lower_bound = 0;
  long marker_bytes = 0;  // the synchronized-output markers, which change no cell
};

// The game's pseudo-terminal, with what it wrote counted and shown in the emulator, and the
// floor's, drained.
struct Session {
  int master = -1;
  int floor_master = -1;
  int floor_keys = -1;  // kept full (fill_keys)
  Terminal terminal;
  char buffer[65536];
  Output output;

  // Reads what the game wrote within timeout_s, and drains the floor's terminal; false when
  // the game has gone.
  bool pump(double timeout_s) {
    pollfd fds[2] = {{master, POLLIN, 0}, {floor_master, POLLIN, 0}};
    if (poll(fds, floor_master >= 0 ? 2 : 1, static_cast<int>(timeout_s * 1000)) <= 0) {
      return true;
    }
    if (floor_master >= 0 && (fds[1].revents & POLLIN) != 0) {
      if (read(floor_master, buffer, sizeof buffer) <= 0) fail("the wake floor ended");
      fill_keys(floor_keys);
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.bytes += n;
    count_markers(static_cast<size_t>(n));
    output.cells += terminal.feed(buffer, static_cast<size_t>(n), &output.lower_bound);
    return true;
  }
  void send(const char* keys) const {
    if (write(master, keys, std::strlen(keys)) < 0) fail("cannot send a key");
  }

 private:
  void count_markers(size_t n) {
    for (const char* marker : {"\x1b[?2026h", "\x1b[?2026l"}) {
      size_t length = std::strlen(marker);
      for (size_t i = 0; i + length <= n; ++i) {
        if (std::memcmp(buffer + i, marker, length) == 0) {
          output.marker_bytes += static_cast<long>(length);
        }
      }
    }
  }
};

// From the launch to the playfield: until the instruction screen's last line,
// "按任意键开始游戏", shows, then a key. Returns the seconds to the instruction screen.
double start_game(Session& session, Clock::time_point launched) {
  while (session.terminal.glyph(15, 0) != U'按') {
    if (seconds_since(launched) > 5) fail("no instruction screen within 5 s");
    if (!session.pump(0.05)) fail("the game ended before its instruction screen");
  }
  double startup_s = seconds_since(launched);
  session.send("x");
  while (session.terminal.glyph(kGrid, 0) != '=') {
    if (seconds_since(launched) > 5) fail("no playfield within 5 s");
    if (!session.pump(0.05)) fail("the game ended at its instruction screen");
  }
  return startup_s;
}

// What the game and its floor cost.
struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  double user_s = 0;
  double kernel_s = 0;
  double floor_cpu_s = 0;
  uint64_t poll_count = 0;
  long wakes = 0;                 // waits the game ended in the window
  long writing_wakes = 0;         // of those, the ones followed by a write
  std::vector<double> latencies;  // of the arrow keys that moved the ship
  int sent = 0;                   // keys
  int arrows = 0;
  int restarts = 0;
  // What the game wrote in the window: taken when the window closes, before the floor's lag and
  // the game's ending add more.
  Output output;
};

// The floor's CPU, read kFloorLagNs after each of the game's readings: at the same point of the
// schedule it replays.
struct FloorWindow {
  pid_t pid;
  int64_t opens_ns;
  double cpu_at_start = -1;

  bool open() const { return cpu_at_start >= 0; }
  void check() {
    if (!open() && wake_log_clock_ns() >= opens_ns) cpu_at_start = cpu_seconds(pid);
  }
};

// Sends one key of the mode and, for an arrow, waits until the ship has moved.
void press(Session& session, const char* key, Figures& figures) {
  const Terminal& terminal = session.terminal;
  long ship = terminal.ship();
  Clock::time_point written = Clock::now();
  session.send(key);
  ++figures.sent;
  if (key[0] != '\x1b') return;
  ++figures.arrows;
  // pump() feeds the terminal, so the ship may have moved each time round.
  // cppcheck-suppress knownConditionTrueFalse
  while (terminal.ship() == ship && seconds_since(written) < kLatencyGiveUpS) {
    if (!session.pump(kLatencyGiveUpS - seconds_since(written))) fail("the game ended during play");
  }
  // cppcheck-suppress knownConditionTrueFalse
  if (terminal.ship() != ship) figures.latencies.push_back(seconds_since(written));
}

// The game's wakes in [start_ns, end_ns), and those that wrote.
void count_wakes(const WakeLog& log, int64_t start_ns, int64_t end_ns, Figures& figures) {
  uint64_t logged = log.wakes.load();
  for (uint64_t i = logged > kMostWakes ? logged - kMostWakes : 0; i + 1 < logged; ++i) {
    const WakeRecord& wake = log.records[i % kMostWakes];
    if (wake.at_ns < start_ns || wake.at_ns >= end_ns) continue;
    ++figures.wakes;
    if (wake.bytes > 0) ++figures.writing_wakes;
  }
}

// The fixed game of the mode; "y" after a game over.
Figures play(Session& session, pid_t pid, pid_t floor_pid, const Options& options,
             const PollCounter& counter) {
  const Mode& mode = *options.mode;
  Figures figures;
  session.output = Output{};
  uint64_t polls_at_start = counter.log->polls.load();
  double cpu_at_start = cpu_seconds(pid);
  double user_at_start = 0;
  double kernel_at_start = 0;
  user_and_kernel_seconds(pid, &user_at_start, &kernel_at_start);
  int64_t start_ns = wake_log_clock_ns();
  FloorWindow floor{floor_pid, start_ns + kFloorLagNs};
  Clock::time_point start = Clock::now();
  while (seconds_since(start) < options.seconds) {
    double due = mode.keys == nullptr ? options.seconds : figures.sent * mode.key_period_s;
    if (due > options.seconds) due = options.seconds;
    while (seconds_since(start) < due) {
      floor.check();
      // Short waits until the floor's window opens, so that it opens on time.
      double most = floor.open() ? 0.1 : 0.005;
      double left = due - seconds_since(start);
      if (!session.pump(left < most ? left : most)) fail("the game ended during play");
    }
    if (seconds_since(start) >= options.seconds) break;
    if (session.terminal.row_has(1, "GAME OVER")) {
      session.send("y");
      ++figures.restarts;
      ++figures.sent;
      continue;
    }
    press(session, mode.keys[figures.sent % mode.key_count], figures);
  }
  figures.wall_s = seconds_since(start);
  int64_t end_ns = wake_log_clock_ns();
  figures.output = session.output;
  figures.cpu_s = cpu_seconds(pid) - cpu_at_start;
  figures.poll_count = counter.log->polls.load() - polls_at_start;
  user_and_kernel_seconds(pid, &figures.user_s, &figures.kernel_s);
  figures.user_s -= user_at_start;
  figures.kernel_s -= kernel_at_start;
  count_wakes(*counter.log, start_ns, end_ns, figures);
  // The floor, one lag later.
  for (int64_t now = wake_log_clock_ns(); now < end_ns + kFloorLagNs; now = wake_log_clock_ns()) {
    floor.check();
    double left = static_cast<double>(end_ns + kFloorLagNs - now) / 1e9;
    if (!session.pump(left < 0.005 ? left : 0.005)) break;
  }
  figures.floor_cpu_s = cpu_seconds(floor_pid) - floor.cpu_at_start;
  return figures;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void print_figures(const Figures& f, const Mode& mode, double startup_s, long rss_kb) {
  double wall_s = f.wall_s;
  const Output& out = f.output;
  std::printf("mode                     %s: %s\n", mode.name, mode.what);
  std::printf("seconds played           %.1f (%d keys, %d game restarts)\n", wall_s, f.sent,
              f.restarts);
  // A pass that takes the second byte of an arrow key from the decoder does not poll.
  std::printf("passes per second        %.1f\n",
              static_cast<double>(f.poll_count + f.arrows) / wall_s);
  std::printf("wakes per second         %.1f (%.1f of them write)\n",
              static_cast<double>(f.wakes) / wall_s, static_cast<double>(f.writing_wakes) / wall_s);
  std::printf("CPU per wall second      %.3f %% (user %.3f %%, kernel %.3f %%, in ticks)\n",
              100 * f.cpu_s / wall_s, 100 * f.user_s / wall_s, 100 * f.kernel_s / wall_s);
  std::printf("wake floor, same wakes   %.3f %%: the game is %.2fx the floor\n",
              100 * f.floor_cpu_s / wall_s, ratio(f.cpu_s, f.floor_cpu_s));
  std::printf("bytes per second         %.0f\n", static_cast<double>(out.bytes) / wall_s);
  std::printf("bytes / lower bound      %.3f (%.3f without the %ld bytes of frame markers)\n",
              ratio(static_cast<double>(out.bytes), static_cast<double>(out.lower_bound)),
              ratio(static_cast<double>(out.bytes - out.marker_bytes),
                    static_cast<double>(out.lower_bound)),
              out.marker_bytes);
  std::printf("changed cells per second %.0f\n", static_cast<double>(out.cells) / wall_s);
  std::printf("bytes per changed cell   %.2f\n",
              ratio(static_cast<double>(out.bytes), static_cast<double>(out.cells)));
  if (f.arrows > 0) {
    std::printf("key-to-screen latency    median %.3f ms, p99 %.3f ms (%zu of %d moves)\n",
                1000 * percentile(f.latencies, 0.5), 1000 * percentile(f.latencies, 0.99),
                f.latencies.size(), f.arrows);
  }
  std::printf("start-up to instructions %.1f ms\n", 1000 * startup_s);
  std::printf("peak RSS                 %.2f MB\n", static_cast<double>(rss_kb) / 1024);
}

// A second of play with shots in flight, then the pause, when nothing is due but a key: the
// game's CPU time, polls and bytes over options.seconds.
void measure_paused(Session& session, pid_t pid, const Options& options,
                    const PollCounter& counter) {
  session.send(" ");
  for (Clock::time_point played = Clock::now(); seconds_since(played) < 1;) {
    if (!session.pump(0.05)) fail("the game ended during play");
  }
  session.send("p");
  for (Clock::time_point asked = Clock::now(); session.terminal.glyph(1, 22) != U'暂';) {
    if (seconds_since(asked) > 2) fail("no pause within 2 s");
    if (!session.pump(0.05)) fail("the game ended while pausing");
  }
  for (Clock::time_point shown = Clock::now(); seconds_since(shown) < 0.3;) {
    if (!session.pump(0.05)) fail("the game ended while pausing");  // the rest of its frame
  }
  session.output.bytes = 0;
  uint64_t polls_at_start = counter.log->polls.load();
  double cpu_at_start = cpu_seconds(pid);
  Clock::time_point paused = Clock::now();
  while (seconds_since(paused) < options.seconds) {
    if (!session.pump(options.seconds - seconds_since(paused))) fail("the game ended while paused");
  }
  double paused_s = seconds_since(paused);
  double cpu_s = cpu_seconds(pid) - cpu_at_start;
  std::printf("paused: seconds          %.1f\n", paused_s);
  std::printf("paused: CPU              %.3f ms (%.4f %% of the wall time)\n", 1000 * cpu_s,
              100 * cpu_s / paused_s);
  std::printf("paused: polls            %llu\n",
              static_cast<unsigned long long>(counter.log->polls.load() - polls_at_start));
  std::printf("paused: bytes written    %ld\n", session.output.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  PollCounter counter;
  open_poll_counter(counter);
  Session session;
  Clock::time_point launched = Clock::now();
  pid_t pid = launch(options, counter, &session.master);
  pid_t floor_pid = launch_floor(counter, &session.floor_master, &session.floor_keys);
  double startup_s = start_game(session, launched);
  if (options.paused) {
    kill(floor_pid, SIGKILL);
    waitpid(floor_pid, nullptr, 0);
    session.floor_master = -1;
    measure_paused(session, pid, options, counter);
    kill(pid, SIGTERM);
    while (session.pump(0.2)) {
    }
    waitpid(pid, nullptr, 0);
    unlink(counter.path);
    return 0;
  }
  Figures figures = play(session, pid, floor_pid, options, counter);
  long rss_kb = peak_rss_kb(pid);

  kill(floor_pid, SIGKILL);
  waitpid(floor_pid, nullptr, 0);
  session.floor_master = -1;
  kill(pid, SIGTERM);
  while (session.pump(0.2)) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  munmap(counter.log, sizeof(WakeLog));
  unlink(counter.path);

  print_figures(figures, *options.mode, startup_s, rss_kb);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) fail("the game did not end by SIGTERM");
  if (figures.output.cells == 0) fail("the game never changed the screen");
  if (figures.arrows > 0 && figures.latencies.empty()) fail("the game never showed a move");
  return 0;
}
