// The process: options, the terminal session, the exit status.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/main_loop.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: tovalin [--seed N]\n"
    "       tovalin --help | --version\n"
    "\n"
    "A shooting game for the terminal. Arrow keys move the ship, space fires; at game over,\n"
    "y plays again and n quits; Ctrl+C quits at once. Pick-ups: F rapid fire for 10 s,\n"
    "L one more life, S one more bullet in flight. Each enemy shot scores a point.\n"
    "\n"
    "  --seed N   start the random source from N (0..4294967295) instead of the time\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: the score (at most 255); 2 for a usage error or no usable terminal;\n"
    "after Ctrl+C or kill, death by that signal (130 after Ctrl+C).\n"
    "Needs a terminal emulator of at least 44x23 with colours, in a UTF-8 (or GB18030, GBK,\n"
    "GB2312) locale; NO_COLOR turns colours off.\n"
    "See tovalin(6).\n";

bool parse_seed(const char* text, uint32_t* seed) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  *seed = static_cast<uint32_t>(value);
  return true;
}

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "tovalin: %s '%s'\n%s", what, arg, kUsage);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("tovalin %s\n", TOVALIN_VERSION);
      return 0;
    }
    if (std::strcmp(arg, "--seed") == 0) {
      if (i + 1 >= argc) return usage_error("missing number after", arg);
      if (!parse_seed(argv[++i], &seed)) return usage_error("not a seed:", argv[i]);
      continue;
    }
    if (std::strncmp(arg, "--seed=", 7) == 0) {
      if (!parse_seed(arg + 7, &seed)) return usage_error("not a seed:", arg + 7);
      continue;
    }
    return usage_error("unknown option", arg);
  }

  char error[160];
  int rows = 0;
  int cols = 0;
  if (!terminal_open(error, sizeof error, &rows, &cols)) {
    std::fprintf(stderr, "tovalin: %s\n", error);
    return kUsageError;
  }
  const char* no_color = std::getenv("NO_COLOR");
  console_open(rows, cols, no_color == nullptr || *no_color == '\0');
  int score = run_game(seed);
  terminal_close();
  return exit_status_for_score(score, terminal_max_exit_status());
}
