// What every console of a system's own asks of its window, and how long it sleeps
// for an event: the same for the terminal and the Windows console.
#pragma once

#include <algorithm>
#include <cstdint>

#include "textwin/console.h"

// The DOS screen's 25th row only ever holds the black frame of full-screen windows,
// so a window of 24 rows shows every cell that matters.
constexpr int MIN_ROWS = SCREEN_ROWS - 1;
constexpr int MIN_COLS = SCREEN_COLS;

constexpr bool window_big_enough(int rows, int cols) { return rows >= MIN_ROWS && cols >= MIN_COLS; }

// How long to sleep from now_ms for deadline_ms, at most longest milliseconds; -1
// for no deadline (UINT64_MAX), a sleep until the next event.
constexpr std::int64_t wait_ms_until(std::uint64_t deadline_ms, std::uint64_t now_ms, std::int64_t longest) {
  if (deadline_ms == UINT64_MAX) return -1;
  const std::uint64_t left = deadline_ms > now_ms ? deadline_ms - now_ms : 0;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(longest)));
}
