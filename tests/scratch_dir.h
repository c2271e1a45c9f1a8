// A fresh directory for one test's files, under the test run's temporary directory,
// removed with everything in it when the test is done.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class scratch_dir {
 public:
  explicit scratch_dir(const std::string& name) {
    // A random suffix, tried until create_directory makes a directory of our own.
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string candidate = ::testing::TempDir() + name + "." + std::to_string(seed());
      std::error_code err;
      if (std::filesystem::create_directory(candidate, err)) path_ = candidate;
    }
  }
  ~scratch_dir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
