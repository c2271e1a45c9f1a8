// Terminal types this machine may not have, compiled with tic into a private
// terminfo directory for one test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// The directory the source's entries were compiled into; empty when tic is missing
// or refused the source.
inline std::string private_terminfo(const std::string& source) {
  static int made = 0;
  const std::string dir =
      ::testing::TempDir() + "kestrel_terminfo_" + std::to_string(getpid()) + "_" + std::to_string(made++);
  const std::string src = dir + ".src";
  {
    std::ofstream out(src);
    out << source;
  }
  const std::string cmd = "tic -x -o '" + dir + "' '" + src + "' >/dev/null 2>&1";
  const bool built = std::system(cmd.c_str()) == 0;
  std::remove(src.c_str());
  return built ? dir : std::string();
}

inline void remove_private_terminfo(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}
