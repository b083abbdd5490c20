// SPDX-License-Identifier: MIT
// The Windows score table with symbolic links beside it that lead out of its folder, to a file
// of the player's or to nowhere. Under Wine the links are Unix ones (Wine shows a Unix link to a
// file as a plain file, and opening it opens the file it leads to), made by score_links.sh: one
// folder per case under $TOVALIN_LINK_CASES, each with place/ (the table's folder, the link in
// it), outside/ (notes.txt) and a file "link" naming the link. Nothing a link leads to is ever
// removed, written, made or read, and the game says why it did not record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scores.h"
#include "platform/score/replay_store.h"
#include "tests/temp_folder.h"

namespace stdfs = std::filesystem;

namespace {

const char kSeeded[] = "# tovalin scores 1\n40\t2026-01-01T10:00:00Z\n25\t2026-01-01T11:00:00Z\n";
const char kNotes[] = "the player's notes\n";

std::string notices() {
  std::FILE* out = std::tmpfile();
  scores_print_notices(out);
  std::rewind(out);
  std::string text;
  char chunk[2048];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) text.append(chunk, n);
  std::fclose(out);
  return text;
}

TEST(WindowsScoreLinks, ALinkBesideTheTableIsRefusedAndWhatItLeadsToIsLeftAlone) {
  const char* cases = std::getenv("TOVALIN_LINK_CASES");
  if (cases == nullptr) GTEST_SKIP() << "no cases: run by score_links.sh";
  int played = 0;
  for (int n = 1; stdfs::exists(stdfs::path(cases) / std::to_string(n)); ++n) {
    const stdfs::path dir = stdfs::path(cases) / std::to_string(n);
    const stdfs::path place = dir / "place";
    std::string link = read_file(dir / "link");
    link = link.substr(0, link.find('\n'));
    const std::vector<std::string> outside_before = paths_below(dir / "outside");
    const std::vector<std::string> before = paths_below(place);

    scores_start((place / "scores").string().c_str());
    if (link.rfind("replays/", 0) == 0) {
      // A replay's name that is a link is neither read, replaced nor swept away.
      char text[256];
      size_t length = 0;
      char error[600] = "";
      EXPECT_NE(replay_store_read("kept.replay", text, sizeof text, &length, error, sizeof error),
                ScoreFileRead::kRead)
          << link;
      EXPECT_FALSE(replay_store_write("kept.replay", "tovalin replay 1\n", 17, error, sizeof error))
          << link;
      EXPECT_FALSE(replay_store_has("kept.replay")) << link;
      replay_store_sweep([](const char*, void*) { return false; }, nullptr);
    } else {
      GameRecord record = scores_record_at(50, "2026-02-01T10:00:00Z");
      EXPECT_FALSE(record.recorded) << link;
      EXPECT_EQ(notices(), "tovalin: score not recorded: " + (place / link).string() +
                               " is a link or a special file, not a file; it is left as it is\n")
          << link;
    }
    scores_stop();
    ++played;

    EXPECT_EQ(read_file(dir / "outside" / "notes.txt"), kNotes) << link;
    EXPECT_EQ(paths_below(dir / "outside"), outside_before) << link;
    std::vector<std::string> after = paths_below(place);
    // The game's own lock file may be new beside a table; nothing else is.
    if (link != "scores.lock") {
      after.erase(std::remove(after.begin(), after.end(), (place / "scores.lock").string()),
                  after.end());
    }
    EXPECT_EQ(after, before) << link;
    if (link != "scores") {
      EXPECT_EQ(read_file(place / "scores"), kSeeded) << link;
    }
  }
  EXPECT_GT(played, 0);
}

}  // namespace
