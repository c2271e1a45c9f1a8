#include "menu/menus.h"

char roster_text[8][ROSTER_LINE_SIZE];
char editing_lines[6][EDITING_LINE_SIZE];
char campaign_lines[10][CAMPAIGN_LINE_SIZE];
char mission_lines[10][MISSION_LINE_SIZE];
char medal_lines[10][MEDAL_LINE_SIZE];

namespace {

constexpr menu_item MENU_END{MENU_END_ROW, 99, "", MENU_NO_CHOICE};

// The trailing blanks belong to the lines: the highlight bar and the mouse target
// cover them, so the save line is as wide as the pilot lines above it.
constexpr char SAVE_LINE[] = " SAVE Your Edits                  ";
constexpr char QUIT_LINE[] = " <Esc>  QUIT -- BYE! ";
constexpr char BACKUP_LINE[] = " <Esc>  BACKUP ";
static_assert(sizeof SAVE_LINE - 1 == 34);
static_assert(sizeof QUIT_LINE - 1 == 21);
static_assert(sizeof BACKUP_LINE - 1 == 15);

}  // namespace

// ---- pilot selection: row 5, col 20, 38 x 14 ----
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

// ---- pilot editing: row 6, col 13, 51 x 11 ----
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

// ---- campaign selection: row 4, col 22, 34 x 15 ----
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

// ---- mission selection: row 4, col 23, 31 x 15 ----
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

// ---- medals selection: row 4, col 18, 43 x 15 ----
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

void reset_menus() {
  menu_def* const all[] = {&roster_menu, &editing_menu, &campaign_menu, &mission_menu,
                           &medals_menu};
  for (menu_def* menu : all) {
    menu->win = nullptr;
    menu->is_open = 0;
    menu->last_choice = 0;
  }
}
