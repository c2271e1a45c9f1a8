// Helpers shared by the editor tests: the window layer brought up over a scripted
// console and a pilot image whose every byte is known. An image is compared with
// byte_differences (pilot_builder.h), which names each offset that differs.
#pragma once

#include <cstdint>
#include <string>

#include "menu/menus.h"
#include "pilotfile/pilot_file.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

// The window layer over con for the length of a test, taken down on every way out.
struct window_session {
  explicit window_session(scripted_console& con) {
    reset_menus();
    wn_set_console(&con);
    started = wn_startup() == 1;
  }
  ~window_session() {
    if (started) wn_shutdown();
  }
  window_session(const window_session&) = delete;
  window_session& operator=(const window_session&) = delete;
  bool started = false;
};

// A script that runs out ends the test within a virtual minute, not an hour.
inline scripted_console::settings test_console(bool with_mouse = false) {
  scripted_console::settings s;
  s.has_mouse = with_mouse;
  s.time_limit_ms = 60'000;
  return s;
}

inline scripted_console& press_down(scripted_console& con, int times) {
  for (int i = 0; i < times; ++i) con.key(KB_DOWN);
  return con;
}

// Every byte differs from its neighbours, so a stray write anywhere shows.
inline pilot_image patterned_image() {
  pilot_image img{};
  for (int i = 0; i < PILOT_FILE_SIZE; ++i) img[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return img;
}

