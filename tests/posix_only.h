// Checks that need what only a POSIX system has (fork, setuid, /dev/full and the
// other device files): on Windows, and on the web page's machine (emscripten), the
// test says so and is skipped.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define KESTREL_POSIX_ONLY(what) GTEST_SKIP() << "POSIX only: " << (what)
inline constexpr bool ON_POSIX = false;
#else
#define KESTREL_POSIX_ONLY(what) static_cast<void>(what)
// For a row of a table that only a POSIX system can make.
inline constexpr bool ON_POSIX = true;
#endif
