// One edit as the user makes it, for the end-to-end tests: from the roster, pilot 1's
// kills set to 120 through the editing menu's prompt, and back to the roster.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"

inline void edit_kills(vterm_harness& h) {
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for([&] { return h.text_at(EDITING_TITLE_ROW, EDITING_TITLE_COL, 18) == EDITING_TITLE; },
                         WAIT_MS));
  h.type(U"3");
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for([&] { return h.output().find("NEW number(0=>9999)") != std::string::npos; }, WAIT_MS));
  h.type(U"120");
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for([&] { return h.row_text(11).find("KILLS - 120") != std::string::npos; }, WAIT_MS));
  h.key(VTERM_KEY_ESCAPE);
}
