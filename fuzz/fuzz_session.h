// What the fuzz targets share: a scratch pilot file on tmpfs, and one run of the
// whole program on a scripted console until it ends or its script runs out.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "roster/roster.h"
#include "shell/shell.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

// A file name under /dev/shm made once per process: on tmpfs the save's fsync costs
// nothing, which keeps the fuzzer fast.
inline std::string fuzz_scratch_path(const char* stem) {
  std::string name = std::string("/dev/shm/") + stem + "-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  return name;
}

// Runs kestrel on path with con as its terminal.
inline void fuzz_run_session(scripted_console& con, const std::string& path) {
  wn_set_console(&con);
  const char* argv[] = {"kestrel", path.c_str()};
  std::FILE* out = std::fopen("/dev/null", "w");
  try {
    kestrel_main(2, argv, out);
  } catch (const script_exhausted&) {
    // The input ran out with a screen still up: the normal way for a fuzz run to end.
    wn_release_console();
    close_pilot_stream();
  }
  if (out != nullptr) std::fclose(out);
}
