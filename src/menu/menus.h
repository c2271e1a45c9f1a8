// The program's five menus, where each one's window stands and in which colours,
// and the line buffers their screens fill before each call. The screens own what
// goes into the lines; the definitions only point at them.
#pragma once

#include <cstdint>

#include "menu/colour_scheme.h"
#include "menu/menu.h"

constexpr int ROSTER_LINE_SIZE = 35;    // 34 characters and the terminator
constexpr int EDITING_LINE_SIZE = 50;   // 49 characters and the terminator
constexpr int CAMPAIGN_LINE_SIZE = 33;  // 32 characters and the terminator
constexpr int MISSION_LINE_SIZE = 30;   // 29 characters and the terminator
constexpr int MEDAL_LINE_SIZE = 42;     // 41 characters and the terminator

extern char roster_text[8][ROSTER_LINE_SIZE];
extern char editing_lines[6][EDITING_LINE_SIZE];
extern char campaign_lines[10][CAMPAIGN_LINE_SIZE];
extern char mission_lines[10][MISSION_LINE_SIZE];
extern char medal_lines[10][MEDAL_LINE_SIZE];

extern menu_def roster_menu;
extern menu_def editing_menu;
extern menu_def campaign_menu;
extern menu_def mission_menu;
extern menu_def medals_menu;

// A menu with the place of its window and its colours, kept beside its items so
// that a change to one menu's screen is made in one place.
struct menu_place {
  menu_def& menu;
  window_box box;
  colour_entry colours;
};

extern const menu_place ROSTER_MENU_PLACE;
extern const menu_place EDITING_MENU_PLACE;
extern const menu_place CAMPAIGN_MENU_PLACE;
extern const menu_place MISSION_MENU_PLACE;
extern const menu_place MEDALS_MENU_PLACE;

// Shows the menu at its place, closed again after the choice; answers the value
// chosen, or MENU_NO_CHOICE.
std::int16_t show_menu(const menu_place& place, mouse* m);

// Puts every menu back as the static data has it (closed, no last choice), so a
// new run in the same process starts clean.
void reset_menus();
