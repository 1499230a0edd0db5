// A fresh folder under /tmp for each test, removed with everything in it
// afterwards, and small helpers to put text into files and read it back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/calorimetry_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    if (dir_.empty()) return;  // skipped before the folder was made
    // A test may have taken permissions away; give them back so the folder
    // can be removed (not through a link: its target is not ours).
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
      if (!e.is_symlink()) chmod(e.path().c_str(), 0700);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
  }

  std::string ReadText(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Names of the entries in the folder, to see what a save left behind.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }

  std::string dir_;
};
