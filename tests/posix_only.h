// Checks that need what only a POSIX system has (fork, setuid, /dev/full and the
// other device files): on Windows, and on the web page's machine (emscripten), the
// test says so and is skipped.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define KESTREL_POSIX_ONLY(what) GTEST_SKIP() << "POSIX only: " << (what)
#else
#define KESTREL_POSIX_ONLY(what) static_cast<void>(what)
#endif
