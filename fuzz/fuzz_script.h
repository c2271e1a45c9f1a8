// The fuzz input's event stream: after the 1450-byte image, each op byte is a key,
// a pointer move, a click, a press or release, a pause, or a raw key code. The
// fuzz target reads it; the corpus tool writes it.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "textwin/keys.h"
#include "consoles/scripted_console.h"

inline constexpr std::uint16_t FUZZ_KEYS[] = {
    KB_ENTER, KB_ESC, KB_UP, KB_DOWN, KB_LEFT, KB_RIGHT, KB_SPACE, KB_DEL, KB_BACKSPACE,
    KB_TAB, KB_HOME, KB_END, KB_PGUP, KB_PGDN, KB_INS, KB_F1, KB_CTRL_C, KB_CTRL_U, KB_CTRL_X,
    0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39, 0x0B30,  // 1..9, 0
    0x0D2B, 0x0C2D, 0x1579, 0x316E, 0x1559, 0x314E, 0x1E61, 0x1E41, 0x0082, 0x00FB, 0x0008,
};

// Op bytes: below OP_MOVE a key of FUZZ_KEYS; then move, click, press, release
// (each with its cell or button), a pause of 10 ms times the next byte, a raw key.
enum : std::uint8_t {
  OP_MOVE = 160,
  OP_CLICK = 180,
  OP_PRESS = 200,
  OP_RELEASE = 210,
  OP_PAUSE = 220,
  OP_RAW_KEY = 240,
};

// Queues the stream on con; answers the time of its last event.
inline std::uint64_t fuzz_script(scripted_console& con, const std::uint8_t* data, std::size_t size) {
  std::uint64_t t = 0;
  con.at(0).key(KB_ENTER);  // past the logo, so the input reaches the screens
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::uint8_t op = next();
    if (op < OP_MOVE) {
      con.key(FUZZ_KEYS[op % std::size(FUZZ_KEYS)]);
    } else if (op < OP_CLICK) {
      const int row = next() % SCREEN_ROWS;
      con.move(row, next() % SCREEN_COLS);
    } else if (op < OP_PRESS) {
      const int row = next() % SCREEN_ROWS;
      con.click(row, next() % SCREEN_COLS);
    } else if (op < OP_RELEASE) {
      con.press(op % 2 ? mouse_button::right : mouse_button::left);
    } else if (op < OP_PAUSE) {
      con.release(op % 2 ? mouse_button::right : mouse_button::left);
    } else if (op < OP_RAW_KEY) {
      t += 10u * next();
      con.at(t);
    } else {
      const std::uint16_t hi = next();
      con.key(static_cast<std::uint16_t>(hi << 8 | next()));
    }
  }
  return t;
}

// The op bytes for one key.
inline void fuzz_key(std::vector<std::uint8_t>& out, std::uint16_t key) {
  for (std::size_t k = 0; k < std::size(FUZZ_KEYS); ++k)
    if (FUZZ_KEYS[k] == key) {
      out.push_back(static_cast<std::uint8_t>(k));
      return;
    }
  out.insert(out.end(), {OP_RAW_KEY, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)});
}
