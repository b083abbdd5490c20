// The process: options, the terminal session, the exit status.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/main_loop.h"
#include "core/scores.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: tovalin [--seed N] [--no-scores | --scores-file PATH]\n"
    "       tovalin --scores [--scores-file PATH]\n"
    "       tovalin --help | --version\n"
    "\n"
    "A shooting game for the terminal. Arrow keys move the ship, space fires; at game over,\n"
    "y plays again and n quits; Ctrl+C quits at once. Pick-ups: F rapid fire for 10 s,\n"
    "L one more life, S one more bullet in flight. Each enemy shot scores a point.\n"
    "\n"
    "  --seed N   start the random source from N (0..4294967295) instead of the time\n"
    "  --scores   list the ten best games and exit\n"
    "  --no-scores\n"
    "             neither read nor write the score table\n"
    "  --scores-file PATH\n"
    "             keep the score table in PATH, not in $XDG_STATE_HOME/tovalin/scores\n"
    "             (by default ~/.local/state/tovalin/scores)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: the score (at most 255); 2 for a usage error or no usable terminal;\n"
    "1 when --scores finds the table broken or cannot write the list;\n"
    "after Ctrl+C or kill, death by that signal (130 after Ctrl+C).\n"
    "Needs a terminal of at least 44x23 with UTF-8 and colours; NO_COLOR turns colours off.\n"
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

// What the score options asked for.
struct ScoreOptions {
  bool list = false;           // --scores
  bool off = false;            // --no-scores
  const char* path = nullptr;  // --scores-file PATH
};

// Takes the score option at argv[*i] (and its value); returns 0 when it is not one, 1 when it
// was taken, or the usage error's status.
int take_score_option(int argc, char** argv, int* i, ScoreOptions* options) {
  const char* arg = argv[*i];
  if (std::strcmp(arg, "--scores") == 0) {
    options->list = true;
  } else if (std::strcmp(arg, "--no-scores") == 0) {
    options->off = true;
  } else if (std::strcmp(arg, "--scores-file") == 0) {
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return -usage_error("missing path after", arg);
    options->path = argv[++*i];
  } else if (std::strncmp(arg, "--scores-file=", 14) == 0 && arg[14] != '\0') {
    options->path = arg + 14;
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  ScoreOptions scores;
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
    int taken = take_score_option(argc, argv, &i, &scores);
    if (taken < 0) return -taken;
    if (taken > 0) continue;
    return usage_error("unknown option", arg);
  }
  if (scores.off && (scores.list || scores.path != nullptr)) {
    return usage_error("--no-scores goes with neither --scores nor", "--scores-file");
  }
  if (scores.list) return scores_list(scores.path, stdout, stderr);

  char error[160];
  int rows = 0;
  int cols = 0;
  if (!terminal_open(error, sizeof error, &rows, &cols)) {
    std::fprintf(stderr, "tovalin: %s\n", error);
    return kUsageError;
  }
  const char* no_color = std::getenv("NO_COLOR");
  console_open(rows, cols, no_color == nullptr || *no_color == '\0');
  if (!scores.off) scores_start(scores.path);
  int score = run_game(seed);
  terminal_close();
  scores_print_notices(stderr);
  return exit_status_for_score(score, terminal_max_exit_status());
}
