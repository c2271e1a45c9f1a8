/*
 * Holds the data of five popup menus and runs any one of them through popup_menu. Each menu_def
 * lists its lines in order; most of them point into the global line buffers, so a screen fills its
 * buffer first and then calls show_menu with the matching place. The lines are drawn when the
 * window opens, which happens on every call here, so refilled text appears at the next call. The
 * selectable range leaves out the title and the help line but takes in the Esc line.
 */
#include "menu/menus.h"

// Static storage starts zeroed, so a line not yet filled is an empty string: the mouse cannot hit
// it, as its length is 0, but the arrows still reach it and Enter answers its value.
char roster_text[8][ROSTER_LINE_SIZE];
char editing_lines[6][EDITING_LINE_SIZE];
char campaign_lines[10][CAMPAIGN_LINE_SIZE];
char mission_lines[10][MISSION_LINE_SIZE];
char medal_lines[10][MEDAL_LINE_SIZE];

namespace {

constexpr int VIDEO_PAGE = 0;
// Since the window never stays up between calls, each call opens it anew, last_choice becomes -1
// and the bar starts on first_sel.
constexpr int CLOSE_AFTER_CHOICE = 1;  // every menu of the program closes on a choice

constexpr std::int16_t MENU_END_COL = 99;
// Only the row is tested. Slots after the listed items are zero-filled and have row 0, so without
// this entry item_count would run on to all 100.
constexpr menu_item MENU_END{MENU_END_ROW, MENU_END_COL, "", MENU_NO_CHOICE};

// The trailing blanks belong to the lines: the highlight bar and the mouse target
// cover them, so the save line is as wide as the pilot lines above it.
constexpr char SAVE_LINE[] = " SAVE Your Edits                  ";
constexpr char QUIT_LINE[] = " <Esc>  QUIT -- BYE! ";
constexpr char BACKUP_LINE[] = " <Esc>  BACKUP ";
// 34 is ROSTER_LINE_SIZE without its terminator. Trailing blanks lost in an edit would shrink the
// bar and the click area, so the build stops instead.
static_assert(sizeof SAVE_LINE - 1 == 34);
static_assert(sizeof QUIT_LINE - 1 == 21);
static_assert(sizeof BACKUP_LINE - 1 == 15);

}  // namespace

// ---- pilot selection ----
menu_def roster_menu{
    .win = nullptr,
    .is_open = 0,
    .last_choice = 0,
    .first_sel = 1,
    .last_sel = 10,
    .items = {
        {0, 6, "PILOT SELECTION/SAVE MENU", MENU_NO_CHOICE},
        {2, 2, roster_text[0], 0},
        {3, 2, roster_text[1], 1},
        {4, 2, roster_text[2], 2},
        {5, 2, roster_text[3], 3},
        {6, 2, roster_text[4], 4},
        {7, 2, roster_text[5], 5},
        {8, 2, roster_text[6], 6},
        {9, 2, roster_text[7], 7},
        {10, 2, SAVE_LINE, 8},
        {12, 8, QUIT_LINE, MENU_NO_CHOICE},
        {13, 8, "<Arrows+Enter>-SELECT", MENU_NO_CHOICE},
        MENU_END,
    },
};
// The interior must hold the longest line and the last row: 2 + 34 = 36 of 38 columns, rows 0 to
// 13 of 14. With the border, the first pilot line lands on screen row 5 + 1 + 2 = 8, columns 23 to
// 56.
const menu_place ROSTER_MENU_PLACE{
    roster_menu, {.row = 5, .col = 20, .width = 38, .height = 14}, CLR_ROSTER};

// ---- pilot editing ----
menu_def editing_menu{
    .win = nullptr,
    .is_open = 0,
    .last_choice = 0,
    .first_sel = 1,
    .last_sel = 7,
    .items = {
        {0, 16, "PILOT EDITING MENU", MENU_NO_CHOICE},
        {2, 1, editing_lines[0], 1},
        {3, 1, editing_lines[1], 2},
        {4, 1, editing_lines[2], 3},
        {5, 1, editing_lines[3], 4},
        {6, 1, editing_lines[4], 5},
        {7, 1, editing_lines[5], 6},
        {9, 18, BACKUP_LINE, MENU_NO_CHOICE},
        {10, 9, "<Arrows(or Number)+Enter>-SELECT", MENU_NO_CHOICE},
        MENU_END,
    },
};
// Values here run from 1, equal to the item's index; in the other four menus the first line
// answers 0, one less than its index.
const menu_place EDITING_MENU_PLACE{
    editing_menu, {.row = 6, .col = 13, .width = 51, .height = 11}, CLR_EDITING};

// ---- campaign selection ----
menu_def campaign_menu{
    .win = nullptr,
    .is_open = 0,
    .last_choice = 0,
    .first_sel = 1,
    .last_sel = 11,
    .items = {
        {0, 5, "CAMPAIGN SELECTION MENU", MENU_NO_CHOICE},
        {2, 1, campaign_lines[0], 0},
        {3, 1, campaign_lines[1], 1},
        {4, 1, campaign_lines[2], 2},
        {5, 1, campaign_lines[3], 3},
        {6, 1, campaign_lines[4], 4},
        {7, 1, campaign_lines[5], 5},
        {8, 1, campaign_lines[6], 6},
        {9, 1, campaign_lines[7], 7},
        {10, 1, campaign_lines[8], 8},
        {11, 1, campaign_lines[9], 9},
        {13, 9, BACKUP_LINE, MENU_NO_CHOICE},
        {14, 1, "<Arrows(or Number)+Enter>-SELECT", MENU_NO_CHOICE},
        MENU_END,
    },
};
// Both the buffer lines and the help line are 32 characters from column 1, filling 33 of the 34
// columns.
const menu_place CAMPAIGN_MENU_PLACE{
    campaign_menu, {.row = 4, .col = 22, .width = 34, .height = 15}, CLR_CAMPAIGN};

// ---- mission selection ----
menu_def mission_menu{
    .win = nullptr,
    .is_open = 0,
    .last_choice = 0,
    .first_sel = 1,
    .last_sel = 11,
    .items = {
        {0, 5, "MISSION SELECTION MENU", MENU_NO_CHOICE},
        {2, 1, mission_lines[0], 0},
        {3, 1, mission_lines[1], 1},
        {4, 1, mission_lines[2], 2},
        {5, 1, mission_lines[3], 3},
        {6, 1, mission_lines[4], 4},
        {7, 1, mission_lines[5], 5},
        {8, 1, mission_lines[6], 6},
        {9, 1, mission_lines[7], 7},
        {10, 1, mission_lines[8], 8},
        {11, 1, mission_lines[9], 9},
        {13, 8, BACKUP_LINE, MENU_NO_CHOICE},
        {14, 5, "<Arrows+Enter>-SELECT", MENU_NO_CHOICE},
        MENU_END,
    },
};
const menu_place MISSION_MENU_PLACE{
    mission_menu, {.row = 4, .col = 23, .width = 31, .height = 15}, CLR_MISSION};

// ---- medals selection ----
menu_def medals_menu{
    .win = nullptr,
    .is_open = 0,
    .last_choice = 0,
    .first_sel = 1,
    .last_sel = 11,
    .items = {
        {0, 11, "MEDALS SELECTION MENU", MENU_NO_CHOICE},
        {2, 1, medal_lines[0], 0},
        {3, 1, medal_lines[1], 1},
        {4, 1, medal_lines[2], 2},
        {5, 1, medal_lines[3], 3},
        {6, 1, medal_lines[4], 4},
        {7, 1, medal_lines[5], 5},
        {8, 1, medal_lines[6], 6},
        {9, 1, medal_lines[7], 7},
        {10, 1, medal_lines[8], 8},
        {11, 1, medal_lines[9], 9},
        {13, 14, BACKUP_LINE, MENU_NO_CHOICE},
        {14, 5, "<Arrows(or Number)+Enter>-SELECT", MENU_NO_CHOICE},
        MENU_END,
    },
};
// A full medal line ends after 1 + 41 = 42 of the 43 columns; a longer buffer needs a wider box.
const menu_place MEDALS_MENU_PLACE{
    medals_menu, {.row = 4, .col = 18, .width = 43, .height = 15}, CLR_MEDALS};

void reset_menus() {
  // A new menu must be added here too, or its state outlives a reset.
  menu_def* const all[] = {&roster_menu, &editing_menu, &campaign_menu, &mission_menu,
                           &medals_menu};
  for (menu_def* menu : all) {
    // Only the handle is dropped, with no wn_close. After show_menu returns, the window is already
    // closed on every path.
    menu->win = nullptr;
    menu->is_open = 0;
    menu->last_choice = 0;
  }
}

// The place is const, but its menu is a reference, so popup_menu can still update the window
// state. Esc, the Esc line chosen with Enter and a window that cannot be created all answer 99
// alike.
std::int16_t show_menu(const menu_place& place, mouse* m) {
  const window_box& box = place.box;
  return popup_menu(VIDEO_PAGE, box.row, box.col, box.width, box.height, place.colours.win_attr,
                    place.colours.border_attr, place.menu, CLOSE_AFTER_CHOICE, m);
}
