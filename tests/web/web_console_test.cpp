// The web console's reading of the page's events: each key the page hands on comes
// to the program as the PC's key would, and what no PC key gives never arrives.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "consoles/web_console_web.h"
#include "textwin/keys.h"

namespace {

// The index is the zero-based line of the name in page_key_names(), one name to a line. A name not
// found fails the test but does not stop it: the caller goes on with -1, an index that
// event_from_page is expected to refuse.
int index_of(const std::string& name) {
  std::istringstream names(page_key_names());
  std::string line;
  for (int i = 0; std::getline(names, line); ++i)
    if (line == name) return i;
  ADD_FAILURE() << name << " is not one of the page's key names";
  return -1;
}

// One event and the code it must give. For keys the event holds its kind, then a key index or a
// character's code point, then the modifier bits; only button events here fill the fourth and
// fifth slots.
struct key_case {
  const char* what;
  page_event event;
  // Scan code in the high byte, character in the low one: 0x1E61 is scan code 0x1E with 'a'
  // (0x61), and a key that types nothing, such as F5 at 0x3F00, has a low byte of zero.
  std::uint16_t code;
};

TEST(WebConsoleKeys, PageKeysBecomeThePcsCodes) {
  const int F5 = index_of("F5"), F1 = index_of("F1"), UP = index_of("ArrowUp"), DEL = index_of("Delete");
  const int ENTER = index_of("Enter"), ESC = index_of("Escape"), BACKSPACE = index_of("Backspace"),
            TAB = index_of("Tab");
  // Ctrl keeps the low five bits of a letter, so 'r' (0x72) gives 0x12 and the code 0x1312. Alt
  // leaves no character, so Alt+f is 0x2100. With a modifier F1 changes its scan code too, from
  // 0x3B to 0x54, 0x5E or 0x68. U+00E9 has no scan code here, only its code page 437 byte, 0x82.
  const key_case cases[] = {
      {"F5", {NAMED_KEY, F5, 0}, 0x3F00},
      {"Shift+F1", {NAMED_KEY, F1, KEY_MOD_SHIFT}, 0x5400},
      {"Ctrl+F1", {NAMED_KEY, F1, KEY_MOD_CTRL}, 0x5E00},
      {"Alt+F1", {NAMED_KEY, F1, KEY_MOD_ALT}, 0x6800},
      {"Up", {NAMED_KEY, UP, 0}, KB_UP},
      {"Ctrl+Up", {NAMED_KEY, UP, KEY_MOD_CTRL}, 0x8D00},
      {"Del", {NAMED_KEY, DEL, 0}, KB_DEL},
      {"Enter", {NAMED_KEY, ENTER, 0}, KB_ENTER},
      {"Ctrl+Enter", {NAMED_KEY, ENTER, KEY_MOD_CTRL}, 0x1C0A},
      {"Alt+Enter", {NAMED_KEY, ENTER, KEY_MOD_ALT}, 0x1C00},
      {"Esc", {NAMED_KEY, ESC, 0}, KB_ESC},
      {"Backspace", {NAMED_KEY, BACKSPACE, 0}, KB_BACKSPACE},
      {"Tab", {NAMED_KEY, TAB, 0}, KB_TAB},
      {"Shift+Tab", {NAMED_KEY, TAB, KEY_MOD_SHIFT}, KB_SHIFT_TAB},
      {"a", {CHARACTER, 'a', 0}, 0x1E61},
      {"Shift+a", {CHARACTER, 'A', KEY_MOD_SHIFT}, 0x1E41},
      {"space", {CHARACTER, ' ', 0}, KB_SPACE},
      {"Ctrl+r", {CHARACTER, 'r', KEY_MOD_CTRL}, 0x1312},
      {"Ctrl+C", {CHARACTER, 'C', KEY_MOD_CTRL | KEY_MOD_SHIFT}, KB_CTRL_C},
      {"Ctrl+u", {CHARACTER, 'u', KEY_MOD_CTRL}, KB_CTRL_U},
      {"Ctrl+2, the PC's NUL", {CHARACTER, '2', KEY_MOD_CTRL}, 0x0300},
      {"Ctrl+Esc", {NAMED_KEY, ESC, KEY_MOD_CTRL}, KB_ESC},
      {"Alt+f", {CHARACTER, 'f', KEY_MOD_ALT}, 0x2100},
      {"Alt+1", {CHARACTER, '1', KEY_MOD_ALT}, 0x7800},
      {"e acute, typed as its screen byte", {CHARACTER, 0xE9, 0}, 0x0082},
  };
  for (const key_case& c : cases) {
    input_event ev;
    // A refused event ends the whole test here, since ev would then hold nothing worth comparing.
    ASSERT_TRUE(event_from_page(c.event, ev)) << c.what;
    EXPECT_EQ(ev.kind, input_kind::key) << c.what;
    EXPECT_EQ(ev.key, c.code) << c.what << ": 0x" << std::hex << ev.key;
  }
}

TEST(WebConsoleKeys, WhatNoPcKeyGivesNeverArrives) {
  const page_event events[] = {
      {CHARACTER, 0x20AC, 0},   // the euro sign: no glyph in code page 437
      {CHARACTER, 0x1F600, 0},  // past the Basic Multilingual Plane
      {CHARACTER, '1', KEY_MOD_CTRL},  // Ctrl with a digit the PC gives nothing for
      {NAMED_KEY, -1, 0},
      {NAMED_KEY, 1000, 0},
      {BUTTON_PRESS, 3, 0, 1, 1},  // a fourth button
      {0, 0, 0},
      {99, 0, 0},
  };
  for (const page_event& e : events) {
    // Only the return value is checked; what a refused event leaves in ev is not relied on.
    input_event ev;
    EXPECT_FALSE(event_from_page(e, ev)) << e[0] << " " << e[1];
  }
}

// The page knows the modifier bits and event kinds only by the names the program
// hands it: events built from those names must mean what the page means by them.
TEST(WebConsoleKeys, ThePagesNumbersByNameMeanWhatThePageSends) {
  // Looking up a missing name gives 0. As an event kind 0 is refused, so a renamed kind fails at
  // the ASSERT below; a missing "alt" would leave Alt+f without its modifier and the code would
  // differ.
  std::map<std::string, int> n;
  std::istringstream lines(page_numbers());
  std::string name;
  int value = 0;
  while (lines >> name >> value) n[name] = value;
  const int CHARS = n["character"], ESC = index_of("Escape"), F1 = index_of("F1");
  // With Ctrl and Alt both down Alt wins: the code is 0x2100, not one with a control character in
  // its low byte.
  const key_case cases[] = {
      {"Ctrl+u (line input's erase)", {CHARS, 'u', n["ctrl"]}, KB_CTRL_U},
      {"Alt+f", {CHARS, 'f', n["alt"]}, 0x2100},
      {"Shift+a", {CHARS, 'A', n["shift"]}, 0x1E41},
      {"Ctrl+Alt+f, as Alt+f", {CHARS, 'f', n["ctrl"] | n["alt"]}, 0x2100},
      {"Esc", {n["namedKey"], ESC, 0}, KB_ESC},
      {"Alt+F1", {n["namedKey"], F1, n["alt"]}, 0x6800},
      {"Ctrl+F1", {n["namedKey"], F1, n["ctrl"]}, 0x5E00},
  };
  for (const key_case& c : cases) {
    input_event ev;
    ASSERT_TRUE(event_from_page(c.event, ev)) << c.what;
    EXPECT_EQ(ev.kind, input_kind::key) << c.what;
    EXPECT_EQ(ev.key, c.code) << c.what << ": 0x" << std::hex << ev.key;
  }
  // A move carries row and column straight after its kind, while a button event has the button
  // there and the cell in its last two slots. Row and column differ so that a swap shows.
  const struct {
    const char* kind;
    page_event event;
    input_kind want;
  } pointer_cases[] = {
      {"pointerMove", {n["pointerMove"], 7, 23, 0, 0}, input_kind::pointer_move},
      {"buttonPress", {n["buttonPress"], 0, 0, 7, 23}, input_kind::button_press},
      {"buttonRelease", {n["buttonRelease"], 0, 0, 7, 23}, input_kind::button_release},
  };
  for (const auto& c : pointer_cases) {
    input_event ev;
    ASSERT_TRUE(event_from_page(c.event, ev)) << c.kind;
    EXPECT_EQ(ev.kind, c.want) << c.kind;
    EXPECT_EQ(ev.row, 7) << c.kind;
    EXPECT_EQ(ev.col, 23) << c.kind;
  }
}

TEST(WebConsoleMouse, PointerAndButtonsAtTheirCells) {
  // One ev serves all three events, so each uses a different cell and a value left from the event
  // before cannot pass.
  input_event ev;
  ASSERT_TRUE(event_from_page({POINTER_MOVE, 7, 23}, ev));
  EXPECT_EQ(ev.kind, input_kind::pointer_move);
  EXPECT_EQ(ev.row, 7);
  EXPECT_EQ(ev.col, 23);
  ASSERT_TRUE(event_from_page({BUTTON_PRESS, 0, 0, 8, 24}, ev));
  EXPECT_EQ(ev.kind, input_kind::button_press);
  EXPECT_EQ(ev.button, mouse_button::left);
  EXPECT_EQ(ev.row, 8);
  EXPECT_EQ(ev.col, 24);
  // Button 2 is the right one and 0 the left; the release must name its button just as the press
  // does.
  ASSERT_TRUE(event_from_page({BUTTON_RELEASE, 2, 0, 9, 25}, ev));
  EXPECT_EQ(ev.kind, input_kind::button_release);
  EXPECT_EQ(ev.button, mouse_button::right);
  EXPECT_EQ(ev.row, 9);
  EXPECT_EQ(ev.col, 25);
}

}  // namespace
