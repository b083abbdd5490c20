// SPDX-License-Identifier: MIT
// The process: options, the terminal session, the exit status.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/main_loop.h"
#include "core/replay_cli.h"
#include "core/replay_watch.h"
#include "core/scores.h"
#include "display/layout.h"
#include "platform/console/console.h"
#include "platform/error_text.h"
#include "platform/model/printable.h"
#include "platform/score/score_file.h"
#include "platform/terminal.h"
#include "state/rule_numbers.h"

namespace {

constexpr int kUsageError = 2;

// The help, filled in by usage(): the seconds of rapid fire, the score table's place (and its
// fallback line, or nothing), the largest score the status carries (or nothing), how a quit at
// once ends, the size the game needs, columns by rows.
const char kUsageFormat[] =
    "usage: tovalin [--seed N] [--no-scores | --scores-file PATH] [--]\n"
    "       tovalin --scores [--scores-file PATH]\n"
    "       tovalin --replay N|FILE [--scores-file PATH]\n"
    "       tovalin --verify FILE\n"
    "       tovalin --help | --version\n"
    "\n"
    "A shooting game for the terminal. Arrow keys move the ship, space fires, p pauses\n"
    "and resumes (the game also pauses when its window loses the focus or it is\n"
    "suspended); at game over, y plays again and n quits; Ctrl+C quits at once.\n"
    "Pick-ups: F rapid fire for %d s, L one more life, S one more bullet in flight.\n"
    "Each enemy shot scores a point.\n"
    "\n"
    "  --seed N   start the random source from N (0..4294967295) instead of the time\n"
    "  --scores   list the ten best games and exit, each with the rank to replay it by\n"
    "  --replay N|FILE\n"
    "             watch again the game at rank N (1..10) of the table, or the replay in\n"
    "             FILE: space or p pauses, + and - change the speed (1/2x to 8x), the\n"
    "             right arrow jumps 10 s ahead, q ends\n"
    "  --verify FILE\n"
    "             play the replay in FILE without drawing and print the score it reaches;\n"
    "             exit status 0 when it is the score recorded, 1 when not, 2 when FILE is\n"
    "             not a replay\n"
    "  --no-scores\n"
    "             neither read nor write the score table\n"
    "  --scores-file PATH\n"
    "             keep the score table in PATH, not in %s\n"
    "%s"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: the score%s; 2 for a usage error or no usable terminal;\n"
    "1 when --help, --version or --scores cannot write, or --scores finds the table broken;\n"
    "%s\n"
    "--verify: as above; --replay: 0, or 2 when there is no such replay.\n"
    "Needs a terminal emulator of at least %dx%d with colours, in a UTF-8 (or GB18030, GBK,\n"
    "GB2312) locale; NO_COLOR turns colours off.\n"
    "See tovalin(6).\n";

std::string usage() {
  const ScoreFilePlace place = score_file_default_place();
  std::string fallback;
  if (place.fallback != nullptr) {
    fallback = std::string("             (by default ") + place.fallback + ")\n";
  }
  std::string score_limit;
  if (terminal_max_exit_status() < INT_MAX) {
    score_limit = " (at most " + std::to_string(terminal_max_exit_status()) + ")";
  }
  auto fill = [&](char* text, size_t size) {
    return std::snprintf(text, size, kUsageFormat, kRapidFireMs / 1000, place.place,
                         fallback.c_str(), score_limit.c_str(), terminal_quit_status_help(),
                         kGameNeeds.cols, kGameNeeds.rows);
  };
  std::string text(static_cast<size_t>(fill(nullptr, 0)), '\0');
  fill(text.data(), text.size() + 1);
  return text;
}

// What the command line asks for.
struct Options {
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  bool help = false;
  bool version = false;
  bool list_scores = false;           // --scores
  bool no_scores = false;             // --no-scores
  const char* scores_path = nullptr;  // --scores-file PATH
  const char* verify_path = nullptr;  // --verify FILE
  const char* replay = nullptr;       // --replay N|FILE
};

bool parse_seed(const char* text, Options& options) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  options.seed = static_cast<uint32_t>(value);
  return true;
}

// One row per option. An option with a value takes it as the next argument or after "=";
// `apply` stores it and says whether it was valid.
struct OptionSpec {
  const char* name;        // "--seed"
  const char* short_name;  // "-h", or nullptr
  const char* value;       // what the value is, for "missing number after", or nullptr
  const char* bad_value;   // "not a seed:", said of a value `apply` refused
  bool (*apply)(const char* value, Options& options);
};

constexpr OptionSpec kOptions[] = {
    {"--help", "-h", nullptr, nullptr,
     [](const char*, Options& o) {
       o.help = true;
       return true;
     }},
    {"--version", nullptr, nullptr, nullptr,
     [](const char*, Options& o) {
       o.version = true;
       return true;
     }},
    {"--seed", nullptr, "number",
     "not a seed:", [](const char* text, Options& o) { return parse_seed(text, o); }},
    {"--scores", nullptr, nullptr, nullptr,
     [](const char*, Options& o) {
       o.list_scores = true;
       return true;
     }},
    {"--no-scores", nullptr, nullptr, nullptr,
     [](const char*, Options& o) {
       o.no_scores = true;
       return true;
     }},
    {"--replay", nullptr, "rank or file", "not a rank or a file name:",
     [](const char* what, Options& o) {
       o.replay = what;
       return *what != '\0';
     }},
    {"--verify", nullptr, "file", "not a file name:",
     [](const char* path, Options& o) {
       o.verify_path = path;
       return *path != '\0';
     }},
    {"--scores-file", nullptr, "path", "not a path:",
     [](const char* path, Options& o) {
       o.scores_path = path;
       return *path != '\0';
     }},
};

// The argument as it may be shown on a terminal (platform/model/printable.h).
std::string printable(const char* arg) {
  std::string out(printable_text(arg, nullptr, 0), '\0');
  printable_text(arg, out.data(), out.size() + 1);
  return out;
}

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "tovalin: %s '%s'\n%s", what, printable(arg).c_str(), usage().c_str());
  return kUsageError;
}

// Parses the arguments as GNU programs do: options in any order, "--opt=value" or "--opt value",
// "--" ends the options. Returns -1 to go on, or the exit status of a usage error.
int parse_options(int argc, char** argv, Options& options) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      return usage_error("unexpected argument", arg);  // the game takes no operands
    }
    const OptionSpec* spec = nullptr;
    const char* value = nullptr;
    for (const OptionSpec& candidate : kOptions) {
      size_t name_length = std::strlen(candidate.name);
      if (std::strcmp(arg, candidate.name) == 0 ||
          (candidate.short_name != nullptr && std::strcmp(arg, candidate.short_name) == 0)) {
        spec = &candidate;
      } else if (candidate.value != nullptr &&
                 std::strncmp(arg, candidate.name, name_length) == 0 && arg[name_length] == '=') {
        spec = &candidate;
        value = arg + name_length + 1;
      }
    }
    if (spec == nullptr) return usage_error("unknown option", arg);
    if (spec->value != nullptr && value == nullptr) {
      if (i + 1 >= argc) {
        ErrorText what;
        std::snprintf(what, sizeof what, "missing %s after", spec->value);
        return usage_error(what, arg);
      }
      value = argv[++i];
    }
    if (!spec->apply(value, options)) return usage_error(spec->bad_value, value);
    // Help and version are answered at once, whatever follows.
    if (options.help || options.version) return -1;
  }
  return -1;
}

// Writes what --help or --version shows; a standard output that cannot take it (a full disk,
// a closed pipe) is an error, not a silent success.
int print_and_exit(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "tovalin: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int usage_status = parse_options(argc, argv, options);
  if (usage_status >= 0) return usage_status;
  if (options.help) return print_and_exit(usage().c_str());
  if (options.version) return print_and_exit("tovalin " TOVALIN_VERSION "\n");
  if (options.no_scores && (options.list_scores || options.scores_path != nullptr)) {
    return usage_error("--no-scores goes with neither --scores nor", "--scores-file");
  }
  if (options.scores_path != nullptr) {
    ErrorText what;
    if (!scores_file_named_ok(options.scores_path, what, sizeof what)) {
      return usage_error(what, options.scores_path);
    }
  }
  if (options.verify_path != nullptr) {
    if (options.list_scores || options.no_scores || options.scores_path != nullptr) {
      return usage_error("--verify goes with none of", "--scores, --no-scores, --scores-file");
    }
    return replay_verify_file(options.verify_path, stdout, stderr);
  }
  if (options.list_scores) return scores_list(options.scores_path, stdout, stderr);
  if (options.replay != nullptr) {
    if (options.no_scores) return usage_error("--replay goes with none of", "--no-scores");
    if (!replay_load(options.replay, options.scores_path, stderr)) return kUsageError;
    options.no_scores = true;  // watching records nothing
  }
  // A start that is refused touches nothing: the terminal is looked at first.
  ErrorText error;
  int rows = 0;
  int cols = 0;
  if (!terminal_check(kGameNeeds, error, sizeof error, &rows, &cols)) {
    std::fprintf(stderr, "tovalin: %s\n", error);
    return kUsageError;
  }
  // The table is read before the game takes the terminal: what it found is said on the
  // player's own screen, where it stays even if they quit at once.
  if (!options.no_scores) {
    scores_start(options.scores_path);
    scores_print_start_notices(stderr);
  }
  if (!terminal_open(kGameNeeds, error, sizeof error, &rows, &cols)) {
    std::fprintf(stderr, "tovalin: %s\n", error);
    return kUsageError;
  }
  const char* no_color = std::getenv("NO_COLOR");
  console_open(kGameNeeds, rows, cols, no_color == nullptr || *no_color == '\0');
  if (options.replay != nullptr) {
    watch_replay(loaded_replay());
    terminal_close();
    return 0;
  }
  int score = run_game(options.seed);
  char summary[128];
  exit_summary(summary, sizeof summary);
  terminal_set_summary(summary);
  terminal_set_final_score(score);
  terminal_close();
  scores_print_notices(stderr);
  return exit_status_for_score(score, terminal_max_exit_status());
}
