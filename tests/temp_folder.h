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
#include <vector>

// "<temporary folder>/<stem>-<the running test's name>", emptied and made.
inline std::filesystem::path fresh_test_folder(const std::string& stem) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (stem + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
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
