// The shared pieces of the platform tests: a fresh directory tree that is
// the current directory while a test runs, the collector of raised device
// errors, and DOS stamps written out field by field.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace briskout::testing {

namespace fs = std::filesystem;

namespace fs = std::filesystem;

// The DOS words of a stamp, fields taken as given (they may lie outside the
// calendar).
inline platform::DosDateTime Stamp(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
          static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// Collects the codes that the platform raises through the vector.
struct Raised {
  std::vector<std::uint8_t> codes;
  static void Record(void* context, std::uint8_t code) {
    static_cast<Raised*>(context)->codes.push_back(code);
  }
  platform::CriticalErrorVector Vector() { return {&Raised::Record, this}; }
};

// A fresh directory that is the current directory while a test runs.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "briskout-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    saved_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(root_);
  }

  static void WriteFile(const fs::path& path, const std::string& contents) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The entries of a directory, sorted.
  static std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The root written as a DOS path, with "\" between its components.
  std::string DosRoot() const {
    std::string dos = root_.string();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
  }

  fs::path root_;
  fs::path saved_;
};

}  // namespace briskout::testing
