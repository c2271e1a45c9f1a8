// The web console's reading of the page's events, for the tests: the page queues
// each event as five numbers, its kind first (web/kestrel-page.js).
#pragma once

#include <array>
#include <string>

#include "textwin/console.h"

using page_event = std::array<int, 5>;

// The page's kinds of event, as it numbers them.
enum page_event_kind : int {
  NAMED_KEY = 1,       // index into page_key_names(), modifiers (KEY_MOD_*)
  CHARACTER = 2,       // code point, modifiers
  POINTER_MOVE = 3,    // row, col
  BUTTON_PRESS = 4,    // button (0 left, 1 middle, 2 right), 0, row, col
  BUTTON_RELEASE = 5,  // the same
};

// The page's names (KeyboardEvent.key) of the keys it numbers for NAMED_KEY, one a
// line, in their order.
std::string page_key_names();

// The letters whose Ctrl keys go to the program; the page leaves the others to the
// browser.
std::string page_ctrl_letters();

// The numbers the page writes into its events, by the names it knows them by: the
// modifier bits (KEY_MOD_*) and the kinds of event above, one "name value" a line.
std::string page_numbers();

// The layer's event for one of the page's; false for one that no PC key or mouse
// gives, which the program never sees.
bool event_from_page(const page_event& e, input_event& ev);
