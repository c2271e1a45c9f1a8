// A started text-window layer on a scripted console, for tests that drive screens
// in-process on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

class screen_test : public ::testing::Test {
 protected:
  explicit screen_test(scripted_console::settings s = {}) : con(s) {}

  void SetUp() override {
    wn_set_console(&con);
    vid_setmode(3);
    ASSERT_EQ(wn_startup(), 1);
    mo_clear_call_log();
  }
  void TearDown() override { wn_release_console(); }

  // The screen as drawn, one row as text.
  static std::string row(int r) { return vid_row_text(r); }
  static std::string text_at(int r, int c, int len) { return vid_row_text(r).substr(c, len); }

  scripted_console con;
};
