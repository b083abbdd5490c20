// SPDX-License-Identifier: MIT
// Plays a fixed game of the real binary in a pseudo-terminal and reports what it costs: passes,
// CPU, bytes to the terminal, bytes per changed cell, key-to-screen latency, start-up time and
// memory. Changed cells are counted by libvterm, an emulator independent of the game's own
// screen model, fed with every byte the game writes.
//
//   measure [--seconds S] [--seed N] [--binary PATH] [--paused]
//
// With --paused: a second of play, then "p", and what the paused game costs over S seconds.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

namespace {

constexpr int kRows = 30;
constexpr int kCols = 100;
constexpr int kGrid = 20;            // the playfield's rows and columns
constexpr double kKeyPeriodS = 0.2;  // five keys a second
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
  bool operator==(const Look&) const = default;
};

// The emulator the game's bytes go to, and the cells it showed after the last update.
class Terminal {
 public:
  Terminal() : vt_(vterm_new(kRows, kCols)), shown_(static_cast<size_t>(kRows) * kCols) {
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

  // Feeds bytes; returns how many cells they changed.
  long feed(const char* bytes, size_t length) {
    vterm_input_write(vt_, bytes, length);
    long changed = 0;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        Look now = look(r, c);
        if (!(now == shown_[r * kCols + c])) ++changed;
        shown_[r * kCols + c] = now;
      }
    }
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
    return VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour) ? 0x100
           : VTERM_COLOR_IS_INDEXED(&colour)
               ? colour.indexed.idx
               : 0x1000000u | (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
  }
  Look look(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return Look{cell.chars[0], colour_key(cell.fg), colour_key(cell.bg)};
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<Look> shown_;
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

struct Options {
  double seconds = 20;
  unsigned seed = 7;
  std::string binary;
  std::string counter_library;
  bool paused = false;  // --paused: measure the paused game instead
};

Options parse(int argc, char** argv) {
  Options options;
#ifdef TOVALIN_BINARY
  options.binary = TOVALIN_BINARY;
#endif
#ifdef TOVALIN_POLL_COUNTER
  options.counter_library = TOVALIN_POLL_COUNTER;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--paused") {
      options.paused = true;
      continue;
    }
    if (i + 1 >= argc) fail("usage: measure [--seconds S] [--seed N] [--binary PATH] [--paused]");
    if (arg == "--seconds") {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--binary") {
      options.binary = argv[++i];
    } else {
      fail("unknown option " + arg);
    }
  }
  if (options.seconds <= 0) fail("--seconds must be positive");
  if (options.binary.empty()) fail("no --binary given");
  return options;
}

// The game's poll calls, counted in a shared page by a preloaded library: one per pass that
// reads the terminal (a pass served from keys already decoded does not poll).
struct PollCounter {
  char path[28] = "/tmp/tovalin-measure-XXXXXX";
  volatile uint64_t* polls = nullptr;
  bool counting = false;  // the library is there to count
};

void open_poll_counter(const Options& options, PollCounter& counter) {
  int fd = mkstemp(counter.path);
  if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0) fail("no counter file");
  counter.polls = static_cast<volatile uint64_t*>(
      mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  close(fd);  // the mapping stays
  if (counter.polls == MAP_FAILED) fail("cannot map the counter");
  counter.counting =
      !options.counter_library.empty() && access(options.counter_library.c_str(), R_OK) == 0;
}

// Starts the game in a pseudo-terminal of kRows x kCols; returns its pid, its side in *master.
pid_t launch(const Options& options, const PollCounter& counter, int* master) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid < 0) fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    if (counter.counting) {
      setenv("LD_PRELOAD", options.counter_library.c_str(), 1);
      setenv("TOVALIN_POLL_COUNTER_FILE", counter.path, 1);
    }
    std::string seed = std::to_string(options.seed);
    // The figures are of the game alone: no score table is read or written.
    execl(options.binary.c_str(), options.binary.c_str(), "--seed", seed.c_str(), "--no-scores",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The game's pseudo-terminal, with what it wrote counted and shown in the emulator.
struct Session {
  int master = -1;
  Terminal terminal;
  char buffer[65536];
  long bytes = 0;
  long cells = 0;

  // Reads what the game wrote within timeout_s; false when the game has gone.
  bool pump(double timeout_s) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout_s * 1000)) <= 0) return true;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    bytes += n;
    cells += terminal.feed(buffer, static_cast<size_t>(n));
    return true;
  }
  void send(const char* keys) const {
    if (write(master, keys, std::strlen(keys)) < 0) fail("cannot send a key");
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

// What the fixed game cost.
struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  double user_s = 0;
  double kernel_s = 0;
  uint64_t poll_count = 0;
  std::vector<double> latencies;  // of the arrow keys that moved the ship
  int sent = 0;                   // keys
  int arrows = 0;
  int restarts = 0;
};

// The fixed game: left, fire, right, fire, ... five keys a second; "y" after a game over.
Figures play(Session& session, pid_t pid, const Options& options, const PollCounter& counter) {
  const char* keys[] = {"\x1b[D", " ", "\x1b[C", " "};
  const Terminal& terminal = session.terminal;
  Figures figures;
  session.bytes = session.cells = 0;
  uint64_t polls_at_start = *counter.polls;
  double cpu_at_start = cpu_seconds(pid);
  double user_at_start = 0;
  double kernel_at_start = 0;
  user_and_kernel_seconds(pid, &user_at_start, &kernel_at_start);
  Clock::time_point start = Clock::now();
  while (seconds_since(start) < options.seconds) {
    double due = figures.sent * kKeyPeriodS;
    while (seconds_since(start) < due) {
      if (!session.pump(due - seconds_since(start))) fail("the game ended during play");
    }
    if (terminal.row_has(1, "GAME OVER")) {
      session.send("y");
      ++figures.restarts;
      ++figures.sent;
      continue;
    }
    const char* key = keys[figures.sent % 4];
    long ship = terminal.ship();
    Clock::time_point written = Clock::now();
    session.send(key);
    ++figures.sent;
    if (key[0] != '\x1b') continue;
    ++figures.arrows;
    // pump() feeds the terminal, so the ship may have moved each time round.
    // cppcheck-suppress knownConditionTrueFalse
    while (terminal.ship() == ship && seconds_since(written) < kLatencyGiveUpS) {
      if (!session.pump(kLatencyGiveUpS - seconds_since(written))) {
        fail("the game ended during play");
      }
    }
    if (terminal.ship() != ship) figures.latencies.push_back(seconds_since(written));
  }
  figures.wall_s = seconds_since(start);
  figures.cpu_s = cpu_seconds(pid) - cpu_at_start;
  figures.poll_count = *counter.polls - polls_at_start;
  user_and_kernel_seconds(pid, &figures.user_s, &figures.kernel_s);
  figures.user_s -= user_at_start;
  figures.kernel_s -= kernel_at_start;
  return figures;
}

void print_figures(const Figures& f, const Session& session, bool counting, double startup_s,
                   long rss_kb) {
  double wall_s = f.wall_s;
  std::printf("seconds played           %.1f (%d keys, %d game restarts)\n", wall_s, f.sent,
              f.restarts);
  if (counting) {
    // A pass that takes the second byte of an arrow key from the decoder does not poll.
    std::printf("passes per second        %.1f\n",
                static_cast<double>(f.poll_count + f.arrows) / wall_s);
  } else {
    std::printf("passes per second        n/a (no poll counter library)\n");
  }
  std::printf("CPU per wall second      %.3f %% (user %.3f %%, kernel %.3f %%, in ticks)\n",
              100 * f.cpu_s / wall_s, 100 * f.user_s / wall_s, 100 * f.kernel_s / wall_s);
  std::printf("bytes per second         %.0f\n", static_cast<double>(session.bytes) / wall_s);
  std::printf("changed cells per second %.0f\n", static_cast<double>(session.cells) / wall_s);
  std::printf("bytes per changed cell   %.2f\n",
              session.cells > 0
                  ? static_cast<double>(session.bytes) / static_cast<double>(session.cells)
                  : 0.0);
  std::printf("key-to-screen latency    median %.3f ms, p99 %.3f ms (%zu of %d moves)\n",
              1000 * percentile(f.latencies, 0.5), 1000 * percentile(f.latencies, 0.99),
              f.latencies.size(), f.arrows);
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
  session.bytes = 0;
  uint64_t polls_at_start = *counter.polls;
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
  if (counter.counting) {
    std::printf("paused: polls            %llu\n",
                static_cast<unsigned long long>(*counter.polls - polls_at_start));
  }
  std::printf("paused: bytes written    %ld\n", session.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  PollCounter counter;
  open_poll_counter(options, counter);
  Session session;
  Clock::time_point launched = Clock::now();
  pid_t pid = launch(options, counter, &session.master);
  double startup_s = start_game(session, launched);
  if (options.paused) {
    measure_paused(session, pid, options, counter);
    kill(pid, SIGTERM);
    while (session.pump(0.2)) {
    }
    waitpid(pid, nullptr, 0);
    unlink(counter.path);
    return 0;
  }
  Figures figures = play(session, pid, options, counter);
  long rss_kb = peak_rss_kb(pid);

  kill(pid, SIGTERM);
  while (session.pump(0.2)) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(counter.path);

  print_figures(figures, session, counter.counting, startup_s, rss_kb);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) fail("the game did not end by SIGTERM");
  if (figures.latencies.empty() || session.cells == 0) fail("the game never showed a move");
  return 0;
}
