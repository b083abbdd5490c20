// SPDX-License-Identifier: MIT
// A fresh folder for one test under the system's temporary folder, and what is in it: for the
// tests of the score table on a real disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

inline int test_process_id() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// The folders this test program made, removed when it ends: by the program itself, never by a
// child it forked that returns through exit.
class MadeTestFolders {
 public:
  ~MadeTestFolders() {
    if (test_process_id() != owner_) return;
    std::error_code ignored;
    for (const std::filesystem::path& dir : made_) std::filesystem::remove_all(dir, ignored);
  }
  void add(const std::filesystem::path& dir) {
    if (std::find(made_.begin(), made_.end(), dir) == made_.end()) made_.push_back(dir);
  }

 private:
  int owner_ = test_process_id();
  std::vector<std::filesystem::path> made_;
};

// "<temporary folder>/<stem>-<process id>-<the running test's name>", emptied and made: two runs
// of the tests at once (two builds, or a developer's beside CI's) never share one.
inline std::filesystem::path fresh_test_folder(const std::string& stem) {
  static MadeTestFolders made;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              (stem + "-" + std::to_string(test_process_id()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  made.add(dir);
  return dir;
}

// The names of the files in dir, sorted.
inline std::vector<std::string> file_names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The paths of everything below dir, at any depth, sorted: to see that nothing was made or moved.
inline std::vector<std::string> paths_below(const std::filesystem::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The whole file, byte for byte; "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
