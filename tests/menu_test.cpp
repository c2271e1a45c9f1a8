// The popup menu engine and the five menus, driven through the scripted console on
// its virtual clock: keys, hot keys, pointer and clicks, read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "menu/menus.h"
#include "screen_fixture.h"
#include "menu/colour_scheme.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

namespace {

// Either mark replaces the leading blank of a mission line, which is what the Space key looks for,
// so both marks make Space pass the line by.
constexpr std::uint8_t COMPLETED = 0x7F;  // the mission list's completion mark
constexpr std::uint8_t DEFAULT = 0xFB;    // the default mission mark
// Not the same code as KB_BACKSPACE: the key table expects this one to step back like Del, and
// KB_BACKSPACE to leave the bar where it is.
constexpr std::uint16_t KEY_CTRL_H = 0x0008;  // scan code 0, character 8
constexpr std::uint64_t STEP_MS = 250;        // more than one menu cycle apart

// ---- the menus as the user is meant to see them ----

struct item_layout {
  // Row and column count from the window's interior, so (0, 0) is the first cell inside the
  // border; screen_row() and screen_col() turn them into screen cells.
  int row;
  int col;
  const char* literal;  // the fixed text, or null for a line buffer
  const char* buffer;   // the line buffer the item shows, or null
  // What popup_menu answers when the line is chosen. Titles and help lines carry 99, and so do the
  // quit and backup lines, so an answer of 99 alone does not tell a chosen quit line from Esc.
  int value;
  // Reads a line buffer at the time of the call, so a layout built once still follows whatever
  // fill_lines() or mark_missions() wrote last. One of the two pointers has to be set.
  const char* text() const { return literal != nullptr ? literal : buffer; }
};

// The expected picture of one menu, written out separately from the menu_def it points to, so that
// a change in the definition shows up as a difference. The pointer leads to the live record, whose
// state a run changes.
struct menu_layout {
  const char* name;
  menu_def* menu;
  // Width and height are those of the interior; the border adds one cell on each side. The roster
  // at row 5 with height 14 has its bottom border on row 5 + 14 + 1 = 20.
  int row, col, width, height;
  colour_entry colours;
  // Indexes into items, both ends included. highlighted() reads every index in this range, so
  // items must reach last_sel in any layout passed to it.
  int first_sel, last_sel;
  std::vector<item_layout> items;  // the terminator not included
};

// Used as indexes into layouts(), so the order here must stay the order of the entries there.
enum menu_id { ROSTER, EDITING, CAMPAIGN, MISSION, MEDALS };

// Lays out consecutive rows over a two-dimensional character array seen as one flat block, so size
// must be the full row length of that array, terminator included. For the editing menu, with
// first_row 2 and first_value 1, k = 5 gives row 7 and value 6.
std::vector<item_layout> buffer_items(int first_row, int col, char* lines, int size, int count,
                                      int first_value) {
  std::vector<item_layout> items;
  for (int k = 0; k < count; ++k) {
    items.push_back({first_row + k, col, nullptr, lines + k * size, first_value + k});
  }
  return items;
}

// An item's index is its place in the joined list, and the tests name lines by that index: in the
// roster the title is 0, the pilots are 1 to 8, save is 9, quit is 10 and the help line is 11.
std::vector<item_layout> join(std::vector<item_layout> head, const std::vector<item_layout>& body,
                              const std::vector<item_layout>& tail) {
  head.insert(head.end(), body.begin(), body.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Built on the first call and kept for the whole run, so references to its entries stay good in
// tests and in the callbacks they queue.
const std::vector<menu_layout>& layouts() {
  static const std::vector<menu_layout> all = {
      {"roster", &roster_menu, 5, 20, 38, 14, CLR_ROSTER, 1, 10,
       join({{0, 6, "PILOT SELECTION/SAVE MENU", nullptr, 99}},
            buffer_items(2, 2, roster_text[0], ROSTER_LINE_SIZE, 8, 0),
            {{10, 2, " SAVE Your Edits                  ", nullptr, 8},
             {12, 8, " <Esc>  QUIT -- BYE! ", nullptr, 99},
             {13, 8, "<Arrows+Enter>-SELECT", nullptr, 99}})},
      {"editing", &editing_menu, 6, 13, 51, 11, CLR_EDITING, 1, 7,
       join({{0, 16, "PILOT EDITING MENU", nullptr, 99}},
            buffer_items(2, 1, editing_lines[0], EDITING_LINE_SIZE, 6, 1),
            {{9, 18, " <Esc>  BACKUP ", nullptr, 99},
             {10, 9, "<Arrows(or Number)+Enter>-SELECT", nullptr, 99}})},
      {"campaign", &campaign_menu, 4, 22, 34, 15, CLR_CAMPAIGN, 1, 11,
       join({{0, 5, "CAMPAIGN SELECTION MENU", nullptr, 99}},
            buffer_items(2, 1, campaign_lines[0], CAMPAIGN_LINE_SIZE, 10, 0),
            {{13, 9, " <Esc>  BACKUP ", nullptr, 99},
             {14, 1, "<Arrows(or Number)+Enter>-SELECT", nullptr, 99}})},
      {"mission", &mission_menu, 4, 23, 31, 15, CLR_MISSION, 1, 11,
       join({{0, 5, "MISSION SELECTION MENU", nullptr, 99}},
            buffer_items(2, 1, mission_lines[0], MISSION_LINE_SIZE, 10, 0),
            {{13, 8, " <Esc>  BACKUP ", nullptr, 99},
             {14, 5, "<Arrows+Enter>-SELECT", nullptr, 99}})},
      {"medals", &medals_menu, 4, 18, 43, 15, CLR_MEDALS, 1, 11,
       join({{0, 11, "MEDALS SELECTION MENU", nullptr, 99}},
            buffer_items(2, 1, medal_lines[0], MEDAL_LINE_SIZE, 10, 0),
            {{13, 14, " <Esc>  BACKUP ", nullptr, 99},
             {14, 5, "<Arrows(or Number)+Enter>-SELECT", nullptr, 99}})},
  };
  return all;
}

// ---- plausible line texts, as the screens that own the buffers will write them ----

void fill_lines() {
  // An empty name stands for a free slot and is replaced by a fixed text below.
  const char* names[8] = {"MAVERICK", "", "ICEMAN", "", "GOOSE", "VIPER", "", "JESTER"};
  for (int p = 0; p < 8; ++p) {
    // Gives 34 characters: 11 up to the name and 23 for the padded name. That equals the length of
    // the save line, and the click tests rely on it to find the first cell past the text.
    std::snprintf(roster_text[p], ROSTER_LINE_SIZE, " Pilot %1d:  %-23s", p + 1,
                  names[p][0] != '\0' ? names[p] : "EMPTY PILOT SLOT");
  }
  // The padded number fields keep every editing line at 49 characters whatever the value; here 30
  // characters of label, 8 of number and 11 blanks.
  std::snprintf(editing_lines[0], EDITING_LINE_SIZE,
                "1)   Edit Pilot Total SCORE - %-8lu           ", 123456lu);
  std::snprintf(editing_lines[1], EDITING_LINE_SIZE,
                "2)   Edit Number of Victorious MISSIONS - %-3lu    ", 42lu);
  std::snprintf(editing_lines[2], EDITING_LINE_SIZE,
                "3)   Edit Total Number of KILLS - %-4lu           ", 120lu);
  std::snprintf(editing_lines[3], EDITING_LINE_SIZE, "%s",
                "4)   Mark a Mission As COMPLETED/UNCOMPLETED     ");
  std::snprintf(editing_lines[4], EDITING_LINE_SIZE, "%s",
                "5)   Select a DEFAULT Campaign & Mission To Play ");
  std::snprintf(editing_lines[5], EDITING_LINE_SIZE, "%s",
                "6)   Edit Pilot's Campaign Completion MEDALS     ");
  const char* campaigns[10] = {"Operation Red Dawn",   "Operation Long Night", "Operation Sandstorm",
                               "Operation Firebreak",  "Operation Low Cloud",  "Operation Iron Gate",
                               "Operation Deep Water", "Operation Far Shore",  "Operation High Wire",
                               "Operation Last Light"};
  for (int k = 0; k < 10; ++k) {
    // Just large enough for the longest entry, "10)" and its terminator.
    char number[4];
    std::snprintf(number, sizeof number, "%d)", k + 1);
    std::snprintf(campaign_lines[k], CAMPAIGN_LINE_SIZE, "%-5s%-27s", number, campaigns[k]);
    char mission[16];
    std::snprintf(mission, sizeof mission, "Sortie %c", 'A' + k);
    // The first of the two leading blanks is the place mark_missions() overwrites; an unmarked
    // line therefore begins with a blank and can be found by Space.
    std::snprintf(mission_lines[k], MISSION_LINE_SIZE, "  %-27s", mission);
    // The medal number runs through 0, 1 and 2 in turn; the field widths hold each line at 41
    // characters, for one-digit and two-digit campaigns alike.
    std::snprintf(medal_lines[k], MEDAL_LINE_SIZE, "%-2d)   Campaign %2d  Completion Medal - %-2d ",
                  k + 1, k + 1, k % 3);
  }
}

// Marks the first count lines in turn with the two marks, beginning with COMPLETED: a count of 3
// gives COMPLETED, DEFAULT, COMPLETED. Only the first character changes, so line lengths stay as
// they were. The count must not pass the ten lines that are filled.
void mark_missions(int count) {
  for (int k = 0; k < count; ++k) mission_lines[k][0] = static_cast<char>(k % 2 ? DEFAULT : COMPLETED);
}

// ---- the fixture: an 80 x 25 screen on the scripted console, the mouse started ----

class Menu : public screen_test {
 protected:
  explicit Menu(scripted_console::settings s = {}) : screen_test(s) {}

  // The base fixture comes first because the mouse is started on the screen and console it sets
  // up. The call log is cleared last, so a test finds only calls made after the set-up.
  void SetUp() override {
    screen_test::SetUp();
    mouse_handle = mo_startup();
    // The menu records are globals that outlive a test; without this, an open flag or last choice
    // from an earlier test would decide where the next menu starts.
    reset_menus();
    fill_lines();
    mo_clear_call_log();
  }
  void TearDown() override {
    // Done before the base fixture ends, so that no global record goes on holding a window handle
    // from this test's screen.
    reset_menus();
    screen_test::TearDown();
  }

  // Blocks until the menu ends, so the input that ends it must be queued beforehand. By default
  // the window is closed on return; passing 0 leaves it open after a choice.
  std::int16_t run(const menu_layout& m, int close_after = 1) {
    return run_with(m, close_after, mouse_handle);
  }
  // Takes the mouse handle separately so that a test can pass null and run the same menu by
  // keyboard alone.
  std::int16_t run_with(const menu_layout& m, int close_after, mouse* handle) {
    return popup_menu(0, m.row, m.col, m.width, m.height, m.colours.win_attr,
                      m.colours.border_attr, *m.menu, close_after, handle);
  }

  // Queues the next events a little after the clock's present time.
  scripted_console& soon() { return con.at(con.now_ms() + STEP_MS); }
  // ... or long enough after it that no click can be taken for the rest of the
  // one before.
  scripted_console& later() { return con.at(con.now_ms() + 1000); }

  // Null when the console reports no mouse, as in MenuWithoutMouse; the menu then takes only keys.
  mouse* mouse_handle = nullptr;
};

class MenuWithoutMouse : public Menu {
 protected:
  // The console opens normally but has no mouse, so the null handle comes from mo_startup() itself
  // and is not passed in by hand.
  MenuWithoutMouse() : Menu({.can_open = true, .has_mouse = false}) {}
};

// The extra 1 steps over the border. The roster's save line, at interior row 10 in a window at row
// 5, is on screen row 5 + 1 + 10 = 16.
int screen_row(const menu_layout& m, const item_layout& it) { return m.row + 1 + it.row; }
int screen_col(const menu_layout& m, const item_layout& it) { return m.col + 1 + it.col; }
// Trailing blanks count, as they belong to the bar and to the part of a line that answers a click.
int text_len(const item_layout& it) { return static_cast<int>(std::strlen(it.text())); }

// Compares both character and colour, cell by cell, and stops at the first difference. An empty
// text has no cell to differ and passes for any colour, so highlighted() cannot judge a line
// without text.
bool text_in_attr(const menu_layout& m, const item_layout& it, int attr) {
  const std::string text = it.text();
  for (int k = 0; k < static_cast<int>(text.size()); ++k) {
    const cell c = vid_cell(screen_row(m, it), screen_col(m, it) + k);
    // The screen cell is unsigned while char may be signed, so a mission mark such as 0xFB would
    // compare unequal without the cast.
    if (c.ch != static_cast<std::uint8_t>(text[k]) || c.attr != attr) return false;
  }
  return true;
}

// The selectable item drawn as the bar, read off the screen: its index, -1 when no
// line shows the bar, -2 when more than one does or a line is drawn in neither colour.
int highlighted(const menu_layout& m) {
  // The bar has no colour of its own; it is the window colour reversed, so it follows each menu's
  // colour scheme.
  const int bar = attr_reverse(m.colours.win_attr);
  int found = -1;
  for (int i = m.first_sel; i <= m.last_sel; ++i) {
    const item_layout& it = m.items[i];
    if (text_in_attr(m, it, bar)) {
      if (found != -1) return -2;
      found = i;
    } else if (!text_in_attr(m, it, m.colours.win_attr)) {
      // Also the result once a menu has been closed, when the cells hold whatever lay beneath
      // instead of the menu's lines.
      return -2;
    }
  }
  return found;
}

// ---- the definitions ----

TEST(MenuDefinitions, EveryItemAsLaidOut) {
  // Walks each menu in three stretches: the items in use, the terminator right after them, and the
  // remaining slots.
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    const menu_def& def = *m.menu;
    EXPECT_EQ(def.first_sel, m.first_sel);
    EXPECT_EQ(def.last_sel, m.last_sel);
    const int used = static_cast<int>(m.items.size());
    for (int i = 0; i < used; ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const item_layout& want = m.items[i];
      const menu_item& got = def.items[i];
      EXPECT_EQ(got.row, want.row);
      EXPECT_EQ(got.col, want.col);
      EXPECT_EQ(got.value, want.value);
      // Ends the test on a null text, before the string comparison below could read through it.
      ASSERT_NE(got.text, nullptr);
      if (want.buffer != nullptr) {
        // Compares addresses, not contents: the item has to show the live buffer, since the text
        // in it is rewritten after the menu is defined.
        EXPECT_EQ(got.text, want.buffer) << "should show its line buffer";
      } else {
        EXPECT_STREQ(got.text, want.literal);
      }
    }
    // The terminator must follow the last used item directly. A gap would hold a zeroed slot with
    // a null text, and a missing one would let the menu read on.
    const menu_item& end = def.items[used];
    EXPECT_EQ(end.row, 99);
    EXPECT_EQ(end.col, 99);
    ASSERT_NE(end.text, nullptr);
    EXPECT_STREQ(end.text, "");
    EXPECT_EQ(end.value, 99);
    for (int i = used + 1; i < MENU_MAX_ITEMS; ++i) {
      const menu_item& slot = def.items[i];
      EXPECT_TRUE(slot.row == 0 && slot.col == 0 && slot.text == nullptr && slot.value == 0)
          << "slot " << i << " should be zero";
    }
  }
}

TEST(MenuDefinitions, EveryMenuHasItsWindowPlaceAndColours) {
  const menu_place* places[] = {&ROSTER_MENU_PLACE, &EDITING_MENU_PLACE, &CAMPAIGN_MENU_PLACE,
                                &MISSION_MENU_PLACE, &MEDALS_MENU_PLACE};
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    // Finds the place by the address of the menu it refers to, so the order of the array above
    // does not matter.
    const auto place = std::find_if(std::begin(places), std::end(places),
                                    [&](const menu_place* p) { return &p->menu == m.menu; });
    // Has to be an assertion that ends the test, as the iterator is dereferenced on the next line.
    ASSERT_NE(place, std::end(places)) << "no place for this menu";
    const menu_place& got = **place;
    EXPECT_EQ(got.box.row, m.row);
    EXPECT_EQ(got.box.col, m.col);
    EXPECT_EQ(got.box.width, m.width);
    EXPECT_EQ(got.box.height, m.height);
    EXPECT_EQ(got.colours.win_attr, m.colours.win_attr);
    EXPECT_EQ(got.colours.border_attr, m.colours.border_attr);
  }
}

TEST(MenuDefinitions, FixedTextsKeepTheirTrailingBlanks) {
  // The same 34 characters as a pilot line, so the bar has one width on the pilots and on the save
  // line. The blanks at the end are also cells that answer a click.
  EXPECT_EQ(std::strlen(roster_menu.items[9].text), 34u);
  EXPECT_EQ(std::strlen(roster_menu.items[10].text), 21u);
  EXPECT_EQ(std::strlen(editing_menu.items[7].text), 15u);
  EXPECT_EQ(std::strlen(campaign_menu.items[11].text), 15u);
  EXPECT_EQ(std::strlen(mission_menu.items[11].text), 15u);
  EXPECT_EQ(std::strlen(medals_menu.items[11].text), 15u);
}

TEST(MenuDefinitions, HeaderAndConstants) {
  EXPECT_EQ(MENU_MAX_ITEMS, 100);
  EXPECT_EQ(MENU_END_ROW, 99);
  EXPECT_EQ(MENU_NO_CHOICE, 99);
  // Four 16-bit fields per item, the text being a pointer.
  EXPECT_EQ(offsetof(menu_item, row), 0u);
  // The tests build menu_item and menu_def values by listing the fields in order, so the order is
  // fixed here. Only the order is compared, since the size of a pointer and the padding around it
  // depend on the platform.
  EXPECT_LT(offsetof(menu_item, row), offsetof(menu_item, col));
  EXPECT_LT(offsetof(menu_item, col), offsetof(menu_item, text));
  EXPECT_LT(offsetof(menu_item, text), offsetof(menu_item, value));
  EXPECT_LT(offsetof(menu_def, win), offsetof(menu_def, is_open));
  EXPECT_LT(offsetof(menu_def, is_open), offsetof(menu_def, last_choice));
  EXPECT_LT(offsetof(menu_def, last_choice), offsetof(menu_def, first_sel));
  EXPECT_LT(offsetof(menu_def, first_sel), offsetof(menu_def, last_sel));
  EXPECT_LT(offsetof(menu_def, last_sel), offsetof(menu_def, items));
  EXPECT_EQ(sizeof(menu_def::items) / sizeof(menu_item), 100u);
}

TEST(MenuDefinitions, ResetMenusClosesAndForgets) {
  int dummy = 0;
  for (const menu_layout& m : layouts()) {
    // Any non-null address will do: the handle is only there to be cleared and is not used as a
    // window in between.
    m.menu->win = reinterpret_cast<window*>(&dummy);
    m.menu->is_open = 1;
    m.menu->last_choice = 5;
  }
  reset_menus();
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.menu->win, nullptr);
    EXPECT_EQ(m.menu->is_open, 0);
    EXPECT_EQ(m.menu->last_choice, 0);
    // The selectable range is part of the definition, not of the state, so a reset must leave it
    // alone.
    EXPECT_EQ(m.menu->first_sel, m.first_sel);
    EXPECT_EQ(m.menu->last_sel, m.last_sel);
  }
}

TEST(MenuDefinitions, TestLinesHaveTheirScreensLengths) {
  // These tests run without the Menu fixture, so nothing else has filled the buffers when this one
  // runs by itself.
  fill_lines();
  for (int p = 0; p < 8; ++p) EXPECT_EQ(std::strlen(roster_text[p]), 34u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(std::strlen(editing_lines[k]), 49u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(std::strlen(campaign_lines[k]), 32u);
    EXPECT_EQ(std::strlen(mission_lines[k]), 29u);
    EXPECT_EQ(std::strlen(medal_lines[k]), 41u);
  }
}

// ---- keys ----

enum class lines_prep { plain, some_missions_marked, all_missions_marked };

struct key_case {
  const char* name;
  menu_id menu;
  std::vector<std::uint16_t> keys;  // one per cycle, before the last key
  std::uint16_t last_key;           // Enter or Esc: ends the call
  int highlight;                    // the bar just before the last key
  int value;                        // what the call answers
  // An item index, not the answer: the roster's quit line gives 10 here and 99 as its value. It is
  // -1 when Esc ends a call that opened the menu, which is how leaving by Esc differs from
  // choosing the quit line.
  int last_choice;                  // the record's last_choice afterwards
  lines_prep prep = lines_prep::plain;
};

// The scan code is in the high byte and the character in the low one: 0x0231 is scan code 2 with
// character 0x31, the digit 1.
constexpr std::uint16_t K_1 = 0x0231, K_3 = 0x0433, K_5 = 0x0635, K_6 = 0x0736, K_7 = 0x0837,
                        K_9 = 0x0A39, K_0 = 0x0B30;

// A key whose character begins a selectable line moves the bar to the first such line. Space obeys
// this too: it finds pilot 1 in the roster, where the pilot lines begin with a blank, but the
// backup line in the editing menu, where the entries begin with digits. Del and Left step back. In
// "roster del after downs" three Downs lead from item 1 to 4 and Del returns to 3, whose value is
// 2.
const key_case KEY_CASES[] = {
    // roster: pilots 0..7 on items 1..8, save 8 on item 9, quit on item 10
    {"roster enter at once", ROSTER, {}, KB_ENTER, 1, 0, 1},
    {"roster up wraps to quit line", ROSTER, {KB_UP}, KB_ENTER, 10, 99, 10},
    {"roster down from quit wraps to pilot 1", ROSTER, {KB_UP, KB_DOWN}, KB_ENTER, 1, 0, 1},
    {"roster down twice", ROSTER, {KB_DOWN, KB_DOWN}, KB_ENTER, 3, 2, 3},
    {"roster right", ROSTER, {KB_RIGHT}, KB_ENTER, 2, 1, 2},
    {"roster save line", ROSTER, {KB_UP, KB_UP}, KB_ENTER, 9, 8, 9},
    {"roster space goes to pilot 1", ROSTER, {KB_DOWN, KB_DOWN, KB_SPACE}, KB_ENTER, 1, 0, 1},
    {"roster space from quit line", ROSTER, {KB_UP, KB_SPACE}, KB_ENTER, 1, 0, 1},
    {"roster del from pilot 1 wraps", ROSTER, {KB_DEL}, KB_ENTER, 10, 99, 10},
    {"roster del after downs", ROSTER, {KB_DOWN, KB_DOWN, KB_DOWN, KB_DEL}, KB_ENTER, 3, 2, 3},
    {"roster left", ROSTER, {KB_DOWN, KB_LEFT}, KB_ENTER, 1, 0, 1},
    {"roster code 8 moves as del", ROSTER, {KB_DOWN, KEY_CTRL_H}, KB_ENTER, 1, 0, 1},
    {"roster backspace moves nothing", ROSTER, {KB_DOWN, KB_BACKSPACE}, KB_ENTER, 2, 1, 2},
    {"roster digit is no hot key", ROSTER, {KB_DOWN, K_1}, KB_ENTER, 2, 1, 2},
    {"roster esc at once", ROSTER, {}, KB_ESC, 1, 99, -1},
    {"roster esc on quit line", ROSTER, {KB_UP}, KB_ESC, 10, 99, -1},
    {"roster enter on quit line", ROSTER, {KB_UP}, KB_ENTER, 10, 99, 10},

    // editing: entries 1..6 on items 1..6, backup on item 7
    {"editing enter at once", EDITING, {}, KB_ENTER, 1, 1, 1},
    {"editing up wraps to backup", EDITING, {KB_UP}, KB_ENTER, 7, 99, 7},
    {"editing down from backup wraps", EDITING, {KB_UP, KB_DOWN}, KB_ENTER, 1, 1, 1},
    {"editing space goes to backup", EDITING, {KB_SPACE}, KB_ENTER, 7, 99, 7},
    {"editing del wraps", EDITING, {KB_DEL}, KB_ENTER, 7, 99, 7},
    {"editing left after downs", EDITING, {KB_DOWN, KB_DOWN, KB_LEFT}, KB_ENTER, 2, 2, 2},
    {"editing backspace moves nothing", EDITING, {KB_DOWN, KB_DOWN, KB_BACKSPACE}, KB_ENTER, 3, 3, 3},
    {"editing digit 3", EDITING, {K_3}, KB_ENTER, 3, 3, 3},
    {"editing digit 6", EDITING, {K_6}, KB_ENTER, 6, 6, 6},
    {"editing digit 7 matches nothing", EDITING, {KB_DOWN, K_7}, KB_ENTER, 2, 2, 2},
    {"editing digit then down", EDITING, {K_5, KB_DOWN}, KB_ENTER, 6, 6, 6},
    {"editing esc on backup", EDITING, {KB_UP}, KB_ESC, 7, 99, -1},
    {"editing enter on backup", EDITING, {KB_UP}, KB_ENTER, 7, 99, 7},

    // campaign: campaigns 0..9 on items 1..10, backup on item 11
    {"campaign enter at once", CAMPAIGN, {}, KB_ENTER, 1, 0, 1},
    {"campaign up wraps to backup", CAMPAIGN, {KB_UP}, KB_ENTER, 11, 99, 11},
    {"campaign down from backup wraps", CAMPAIGN, {KB_UP, KB_DOWN}, KB_ENTER, 1, 0, 1},
    {"campaign line 10 by moving", CAMPAIGN, {KB_UP, KB_UP}, KB_ENTER, 10, 9, 10},
    {"campaign space goes to backup", CAMPAIGN, {KB_DOWN, KB_SPACE}, KB_ENTER, 11, 99, 11},
    {"campaign del wraps", CAMPAIGN, {KB_DEL}, KB_ENTER, 11, 99, 11},
    {"campaign left", CAMPAIGN, {KB_DOWN, KB_DOWN, KB_LEFT}, KB_ENTER, 2, 1, 2},
    {"campaign backspace moves nothing", CAMPAIGN, {KB_DOWN, KB_BACKSPACE}, KB_ENTER, 2, 1, 2},
    {"campaign digit 1 from line 10 goes to line 1", CAMPAIGN, {KB_UP, KB_UP, K_1}, KB_ENTER, 1, 0, 1},
    {"campaign digit 1 never line 10", CAMPAIGN, {KB_DOWN, KB_DOWN, K_1}, KB_ENTER, 1, 0, 1},
    {"campaign digit 9", CAMPAIGN, {K_9}, KB_ENTER, 9, 8, 9},
    {"campaign digit 0 matches nothing", CAMPAIGN, {KB_DOWN, K_0}, KB_ENTER, 2, 1, 2},
    {"campaign esc on backup", CAMPAIGN, {KB_UP}, KB_ESC, 11, 99, -1},
    {"campaign enter on backup", CAMPAIGN, {KB_UP}, KB_ENTER, 11, 99, 11},

    // mission: missions 0..9 on items 1..10, backup on item 11
    {"mission enter at once", MISSION, {}, KB_ENTER, 1, 0, 1},
    {"mission up wraps to backup", MISSION, {KB_UP}, KB_ENTER, 11, 99, 11},
    {"mission down from backup wraps", MISSION, {KB_UP, KB_DOWN}, KB_ENTER, 1, 0, 1},
    {"mission space, no marks: first line", MISSION, {KB_DOWN, KB_DOWN, KB_SPACE}, KB_ENTER, 1, 0, 1},
    {"mission space skips marked lines", MISSION, {KB_SPACE}, KB_ENTER, 4, 3, 4,
     lines_prep::some_missions_marked},
    {"mission space, all marked: backup", MISSION, {KB_SPACE}, KB_ENTER, 11, 99, 11,
     lines_prep::all_missions_marked},
    {"mission del wraps", MISSION, {KB_DEL}, KB_ENTER, 11, 99, 11},
    {"mission left", MISSION, {KB_RIGHT, KB_RIGHT, KB_LEFT}, KB_ENTER, 2, 1, 2},
    {"mission backspace moves nothing", MISSION, {KB_DOWN, KB_BACKSPACE}, KB_ENTER, 2, 1, 2},
    {"mission esc on backup", MISSION, {KB_UP}, KB_ESC, 11, 99, -1},
    {"mission enter on backup", MISSION, {KB_UP}, KB_ENTER, 11, 99, 11},

    // medals: campaigns 0..9 on items 1..10, backup on item 11
    {"medals enter at once", MEDALS, {}, KB_ENTER, 1, 0, 1},
    {"medals up wraps to backup", MEDALS, {KB_UP}, KB_ENTER, 11, 99, 11},
    {"medals down from backup wraps", MEDALS, {KB_UP, KB_DOWN}, KB_ENTER, 1, 0, 1},
    {"medals space goes to backup", MEDALS, {KB_SPACE}, KB_ENTER, 11, 99, 11},
    {"medals del wraps", MEDALS, {KB_DEL}, KB_ENTER, 11, 99, 11},
    {"medals left", MEDALS, {KB_DOWN, KB_DOWN, KB_DOWN, KB_LEFT}, KB_ENTER, 3, 2, 3},
    {"medals backspace moves nothing", MEDALS, {KB_DOWN, KB_BACKSPACE}, KB_ENTER, 2, 1, 2},
    {"medals digit 1 from line 10 goes to line 1", MEDALS, {KB_UP, KB_UP, K_1}, KB_ENTER, 1, 0, 1},
    {"medals digit 5", MEDALS, {K_5}, KB_ENTER, 5, 4, 5},
    {"medals esc on backup", MEDALS, {KB_UP}, KB_ESC, 11, 99, -1},
    {"medals enter on backup", MEDALS, {KB_UP}, KB_ENTER, 11, 99, 11},
};

void prepare(lines_prep prep) {
  // Rewrites all lines first, because marks left in the global buffers by an earlier case would
  // otherwise change what Space finds.
  fill_lines();
  if (prep == lines_prep::some_missions_marked) mark_missions(3);
  // With all ten marked, the backup line is the only selectable one left that begins with a blank.
  if (prep == lines_prep::all_missions_marked) mark_missions(10);
}

// Each script runs with the mouse resting on the interior's corner, and again with
// no mouse at all.
TEST_F(Menu, KeyScripts) {
  for (bool with_mouse : {true, false}) {
    for (const key_case& c : KEY_CASES) {
      SCOPED_TRACE(std::string(c.name) + (with_mouse ? " (mouse)" : " (no mouse)"));
      const menu_layout& m = layouts()[c.menu];
      prepare(c.prep);
      mo_clear_call_log();
      // A value highlighted() does not return, so a case whose callback did not run fails instead
      // of passing by chance.
      int bar = -3;
      scripted_console& script = soon();
      // Spacing the keys gives each one a menu cycle of its own, so each move is complete before
      // the next key arrives.
      for (std::uint16_t k : c.keys) script.key(k).after(STEP_MS);
      // The bar has to be read while the menu is still up, since the window is gone once the call
      // returns. The callback runs inside run_with(), so the locals it captures are still alive.
      script.then([&](scripted_console&) { bar = highlighted(m); }).after(STEP_MS).key(c.last_key);
      const std::int16_t got = run_with(m, 1, with_mouse ? mouse_handle : nullptr);
      EXPECT_EQ(bar, c.highlight);
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(m.menu->last_choice, c.last_choice);
      EXPECT_EQ(m.menu->is_open, 0);
      // A key left over would be read by the next case as its first one.
      EXPECT_FALSE(kb_hit());
      if (!with_mouse) {
        EXPECT_TRUE(mo_call_log().empty());
      }
    }
  }
}

// A menu built for the test, with lines that begin with letters.
struct letters_menu {
  // Items 1 to 5 can be selected; the title and the help line lie outside that range. The slots
  // after the terminator are zeroed by the initialiser.
  menu_def def{nullptr, 0, 0, 1, 5,
               {{0, 1, "LETTERS", 99},
                {1, 1, "Alpha", 10},
                {2, 1, "bravo", 11},
                {3, 1, "Charlie", 12},
                {4, 1, "Alpine", 13},
                {5, 1, "9 Lives", 14},
                {6, 1, "help line", 99},
                {MENU_END_ROW, 99, "", 99}}};
  // Points to the def of this same object, so a copied letters_menu would have a layout that still
  // leads to the original.
  menu_layout layout{"letters", &def, 3, 10, 20, 8, CLR_EDITING, 1, 5,
                     {{0, 1, "LETTERS", nullptr, 99},
                      {1, 1, "Alpha", nullptr, 10},
                      {2, 1, "bravo", nullptr, 11},
                      {3, 1, "Charlie", nullptr, 12},
                      {4, 1, "Alpine", nullptr, 13},
                      {5, 1, "9 Lives", nullptr, 14},
                      {6, 1, "help line", nullptr, 99}}};
};

TEST_F(Menu, HotKeysMatchTheUpperCaseOfTheKey) {
  struct hot_case {
    const char* name;
    std::vector<std::uint16_t> keys;
    // An item index, used both for the bar and to look up the expected answer.
    int highlight;
  };
  const hot_case cases[] = {
      {"lower-case letter finds upper-case line", {KB_DOWN, KB_DOWN, kb_code_for_char('c')}, 3},
      {"upper-case letter", {KB_DOWN, kb_code_for_char('C')}, 3},
      {"first of two lines wins", {KB_UP, kb_code_for_char('a')}, 1},
      {"lower-case line never reached", {KB_UP, kb_code_for_char('b')}, 5},
      {"nor by its upper case", {KB_UP, kb_code_for_char('B')}, 5},
      {"digit", {kb_code_for_char('9')}, 5},
      {"space matches no line: plain step", {KB_SPACE}, 2},
      {"letter matching nothing", {KB_DOWN, kb_code_for_char('z')}, 2},
  };
  for (const hot_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so no case starts with the state of the one before.
    letters_menu menu;
    int bar = -3;
    scripted_console& script = soon();
    for (std::uint16_t k : c.keys) script.key(k).after(STEP_MS);
    script.then([&](scripted_console&) { bar = highlighted(menu.layout); }).after(STEP_MS).key(KB_ENTER);
    const std::int16_t got = run(menu.layout);
    EXPECT_EQ(bar, c.highlight);
    EXPECT_EQ(got, menu.layout.items[c.highlight].value);
  }
}

TEST_F(Menu, ArrowsJumpToALineWithAnEmptyText) {
  // Arrows and Del carry character 0, the first character of an empty text.
  menu_def def{nullptr, 0, 0, 1, 4,
               {{0, 1, "EMPTY", 99}, {1, 1, "One", 1}, {2, 1, "Two", 2}, {3, 1, "", 3},
                {4, 1, "Four", 4}, {MENU_END_ROW, 99, "", 99}}};
  // The item list is left empty because the test judges by the answer alone. highlighted() must
  // not be used with this layout: it would index past the end of the list.
  const menu_layout m{"empty", &def, 3, 10, 20, 6, CLR_EDITING, 1, 4, {}};
  for (std::uint16_t k : {KB_DOWN, KB_UP, KB_DEL}) {
    SCOPED_TRACE(k);
    soon().key(k).after(STEP_MS).key(KB_ENTER);
    EXPECT_EQ(run(m), 3);
  }
}

// ---- what the record keeps between calls ----

TEST_F(Menu, EveryCallWithCloseStartsOnTheFirstLine) {
  const menu_layout& m = layouts()[EDITING];
  // Two Downs lead from item 1 to item 3, which has the value 3 in this menu.
  soon().key(KB_DOWN).after(STEP_MS).key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
  EXPECT_EQ(run(m), 3);
  EXPECT_EQ(m.menu->last_choice, 3);
  int bar = -3;
  soon().then([&](scripted_console&) { bar = highlighted(m); }).after(STEP_MS).key(KB_ENTER);
  EXPECT_EQ(run(m), 1);
  EXPECT_EQ(bar, 1);
}

// Three calls on one window: the first opens it and leaves it up, the second goes on from the line
// chosen last, and the third ends by Esc.
TEST_F(Menu, WithoutCloseTheWindowStaysAndTheNextCallContinues) {
  const menu_layout& m = layouts()[CAMPAIGN];
  soon().key(KB_DOWN).after(STEP_MS).key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
  // Two Downs reach item 3, which is campaign 2 as values count from 0 here; last_choice below
  // holds the item index.
  EXPECT_EQ(run(m, 0), 2);
  EXPECT_EQ(m.menu->is_open, 1);
  EXPECT_EQ(m.menu->last_choice, 3);
  // Can be read after the call, unlike in most tests here, because the window is still on the
  // screen.
  EXPECT_EQ(highlighted(m), 3) << "the chosen line stays drawn as the bar";
  EXPECT_TRUE(text_in_attr(m, m.items[0], m.colours.win_attr));

  // Drops the calls of the first run, so the set-up found below can only come from the second.
  mo_clear_call_log();
  soon().key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
  // One Down from the kept item 3 gives item 4, value 3. Starting from the first line would have
  // answered 1.
  EXPECT_EQ(run(m, 0), 3);
  EXPECT_EQ(m.menu->last_choice, 4);
  EXPECT_EQ(highlighted(m), 4);
  const std::vector<std::string> setup = {"mo_reigon", "mo_setptr", "mo_cmove", "mo_show"};
  // Ends the test on a short log, before four entries are taken from its beginning.
  ASSERT_GE(mo_call_log().size(), setup.size());
  EXPECT_EQ(std::vector<std::string>(mo_call_log().begin(), mo_call_log().begin() + 4), setup)
      << "the pointer is set up again on a call to an open menu";

  // Esc closes an open menu whatever close_after says, and keeps last_choice.
  soon().key(KB_ESC);
  EXPECT_EQ(run(m, 0), 99);
  EXPECT_EQ(m.menu->is_open, 0);
  EXPECT_EQ(m.menu->last_choice, 4);
  EXPECT_EQ(highlighted(m), -2) << "the menu's lines are gone from the screen";
}

TEST_F(Menu, OnlyWinIsOpenAndLastChoiceChange) {
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    // A full copy of the record, taken before the run, to compare every slot with afterwards.
    const menu_def before = *m.menu;
    soon().key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
    run(m);
    EXPECT_EQ(m.menu->first_sel, before.first_sel);
    EXPECT_EQ(m.menu->last_sel, before.last_sel);
    for (int i = 0; i < MENU_MAX_ITEMS; ++i) {
      const menu_item& a = m.menu->items[i];
      const menu_item& b = before.items[i];
      EXPECT_TRUE(a.row == b.row && a.col == b.col && a.text == b.text && a.value == b.value)
          << "item " << i << " changed";
    }
    // A non-null handle therefore does not mean that the window exists; is_open is the field that
    // tells.
    EXPECT_NE(m.menu->win, nullptr) << "the handle is kept after the close";
  }
}

// ---- the screen ----

TEST_F(Menu, OpenMenuShowsItsLinesBorderAndBar) {
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    // The expectations sit in a callback, so without this flag a callback that did not run would
    // look like a pass.
    bool checked = false;
    soon()
        .then([&](scripted_console&) {
          checked = true;
          const int wa = m.colours.win_attr, ba = m.colours.border_attr;
          const int bar = attr_reverse(wa);
          for (std::size_t i = 0; i < m.items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            // Item 1 is the first selectable line and carries the bar on opening; the title and
            // all other lines are in the window colour.
            EXPECT_TRUE(text_in_attr(m, m.items[i], i == 1 ? bar : wa));
          }
          // The bar covers the text and nothing beside it.
          const item_layout& first = m.items[1];
          // Each menu leaves at least one interior cell on both sides of its first selectable
          // line, so these two cells belong to the window and not to the border.
          EXPECT_EQ(vid_cell(screen_row(m, first), screen_col(m, first) - 1).attr, wa);
          EXPECT_EQ(vid_cell(screen_row(m, first), screen_col(m, first) + text_len(first)).attr, wa);
          // For the roster this gives rows 5 and 20 and columns 20 and 59.
          const int top = m.row, bottom = m.row + m.height + 1;
          const int left = m.col, right = m.col + m.width + 1;
          // The expected codes are the double-line box characters of code page 437.
          EXPECT_EQ(vid_cell(top, left), (cell{0xC9, static_cast<std::uint8_t>(ba)}));
          EXPECT_EQ(vid_cell(top, right), (cell{0xBB, static_cast<std::uint8_t>(ba)}));
          EXPECT_EQ(vid_cell(bottom, left), (cell{0xC8, static_cast<std::uint8_t>(ba)}));
          EXPECT_EQ(vid_cell(bottom, right), (cell{0xBC, static_cast<std::uint8_t>(ba)}));
          for (int c = left + 1; c < right; ++c) {
            EXPECT_EQ(vid_cell(top, c).ch, 0xCD);
            EXPECT_EQ(vid_cell(bottom, c).ch, 0xCD);
            EXPECT_EQ(vid_cell(bottom, c).attr, ba);
          }
          for (int r = top + 1; r < bottom; ++r) {
            EXPECT_EQ(vid_cell(r, left), (cell{0xBA, static_cast<std::uint8_t>(ba)}));
            EXPECT_EQ(vid_cell(r, right), (cell{0xBA, static_cast<std::uint8_t>(ba)}));
          }
          // The interior's free cells are blank in the window colour.
          EXPECT_EQ(vid_cell(top + 1, left + 1), (cell{' ', static_cast<std::uint8_t>(wa)}));
          EXPECT_EQ(vid_cell(bottom - 1, right - 1), (cell{' ', static_cast<std::uint8_t>(wa)}));
        })
        .after(STEP_MS)
        .key(KB_ESC);
    run(m);
    EXPECT_TRUE(checked);
  }
}

TEST_F(Menu, CursorIsHiddenWhileTheMenuRuns) {
  // A window with its cursor in use, so that there is a visible cursor for the menu to hide. The
  // check before the run keeps the test from passing on a cursor that was hidden already.
  window* prompt = wn_create(0, 20, 0, 30, 2, 0x34, 0x34);
  ASSERT_NE(prompt, nullptr);
  wn_sync(prompt, 1);
  ASSERT_FALSE(kb_hit());
  kb_delay(0);  // a wait, at which the layer shows the screen
  ASSERT_TRUE(con.cursor().visible) << "the cursor shows before the menu";
  // Starts as true, so the test fails if the callback does not run.
  bool visible = true;
  soon().then([&](scripted_console& c) { visible = c.cursor().visible; }).after(STEP_MS).key(KB_ESC);
  run(layouts()[ROSTER]);
  EXPECT_FALSE(visible);
  wn_close(prompt);
}

TEST_F(Menu, BarMovesWithTheKeysAndTheOldLineIsRestored) {
  // Down goes from 1 to 2, then three Ups go to 1, around to 10 and on to 9. The first stop checks
  // that the line left behind is back in the window colour, the second that wrapping leaves a
  // single bar.
  const menu_layout& m = layouts()[ROSTER];
  int after_down = -3, after_save = -3;
  bool first_plain = false;
  soon()
      .key(KB_DOWN)
      .after(STEP_MS)
      .then([&](scripted_console&) {
        after_down = highlighted(m);
        first_plain = text_in_attr(m, m.items[1], m.colours.win_attr);
      })
      .key(KB_UP)
      .after(STEP_MS)
      .key(KB_UP)
      .after(STEP_MS)
      .key(KB_UP)
      .after(STEP_MS)
      .then([&](scripted_console&) { after_save = highlighted(m); })
      .key(KB_ESC);
  run(m);
  EXPECT_EQ(after_down, 2);
  EXPECT_TRUE(first_plain);
  EXPECT_EQ(after_save, 9);
}

TEST_F(Menu, ClosingPutsBackWhatLayBeneath) {
  // With its border this fills the 80 x 25 screen, 78 + 2 by 23 + 2, so every menu opens on top of
  // text and any cell not put back shows as a difference.
  window* back = wn_create(0, 0, 0, 78, 23, 0x1E, 0x1F);
  ASSERT_NE(back, nullptr);
  for (int r = 0; r < 23; ++r) wn_putsa(back, r, 0, "beneath the menu ~ beneath the menu ~ beneath the menu ~ beneath the menu", 0x1E);
  for (std::uint16_t last : {KB_ESC, KB_ENTER}) {
    for (const menu_layout& m : layouts()) {
      SCOPED_TRACE(std::string(m.name) + (last == KB_ESC ? " esc" : " enter"));
      const screen_cells before = vid_screen();
      soon().key(KB_DOWN).after(STEP_MS).key(last);
      run(m);
      // Compares the screen the window layer keeps; the check on con.screen() below compares what
      // the console was last given, where a pointer left behind would show.
      EXPECT_TRUE(vid_screen() == before);
      EXPECT_FALSE(kb_hit());
      kb_delay(0);  // a wait, at which the layer shows the screen
      EXPECT_TRUE(con.screen() == before) << "nothing of the menu or its pointer is left shown";
    }
  }
  wn_close(back);
}

TEST_F(Menu, WindowThatDoesNotFitAnswersNoChoiceAndDrawsNothing) {
  struct geometry {
    const char* name;
    int row, col, width, height;
  };
  // With the border the roster needs rows up to 10 + 14 + 1 = 25, where the last is 24, or columns
  // up to 41 + 38 + 1 = 80, where the last is 79.
  const geometry cases[] = {
      {"one row too low", 10, 20, 38, 14},
      {"one column too far right", 5, 41, 38, 14},
      {"far too big", 0, 0, 80, 25},
  };
  for (const geometry& g : cases) {
    SCOPED_TRACE(g.name);
    const screen_cells before = vid_screen();
    soon().key(KB_ENTER);  // would choose pilot 1 if the menu ran
    mo_clear_call_log();
    EXPECT_EQ(popup_menu(0, g.row, g.col, g.width, g.height, 0x30, 0x30, roster_menu, 1, mouse_handle),
              99);
    EXPECT_EQ(roster_menu.is_open, 0);
    // Set to -1 even though the menu did not open, so the caller does not find an old choice in
    // the record.
    EXPECT_EQ(roster_menu.last_choice, -1);
    EXPECT_TRUE(vid_screen() == before);
    EXPECT_TRUE(mo_call_log().empty()) << "the pointer is not touched";
    // The call returned at once, so the clock has to be moved on before the queued Enter arrives;
    // it must then still be unread.
    kb_delay(STEP_MS);
    EXPECT_TRUE(kb_hit()) << "no key was read";
    // Takes the key out, so that the next case does not begin with it.
    kb_getkey();
  }
  // The geometry one cell smaller still fits.
  soon().key(KB_ENTER);
  // 9 + 14 + 1 = 24 and 40 + 38 + 1 = 79 are the last row and column of the screen. The menu
  // opens, and Enter chooses pilot 1, whose value is 0.
  EXPECT_EQ(popup_menu(0, 9, 40, 38, 14, 0x30, 0x30, roster_menu, 1, mouse_handle), 0);
}

// ---- the mouse ----

TEST_F(Menu, MouseIsSetUpShownAndHidden) {
  const menu_layout& m = layouts()[MEDALS];
  const int wa = m.colours.win_attr;
  // Read from the console and not from the window layer, because the pointer is visible only in
  // what the console shows.
  cell at_origin{}, clamped_top{}, clamped_bottom{};
  soon()
      .then([&](scripted_console& c) { at_origin = c.at_cell(m.row + 1, m.col + 1); })
      .after(STEP_MS)
      .move(0, 0)
      .after(STEP_MS)
      .then([&](scripted_console& c) { clamped_top = c.at_cell(m.row + 1, m.col + 1); })
      .move(24, 79)
      .after(STEP_MS)
      .then([&](scripted_console& c) { clamped_bottom = c.at_cell(m.row + m.height, m.col + m.width); })
      .key(KB_ESC);
  run(m);
  // The pointer is character 0x0F in the menu's window colour. For the medals menu it can move
  // between row 5, column 19 and row 19, column 61, the first and last interior cells; the moves
  // to the screen's corners must stop there.
  const cell pointer{0x0F, static_cast<std::uint8_t>(wa)};
  EXPECT_EQ(at_origin, pointer) << "the pointer starts on the interior's first cell";
  EXPECT_EQ(clamped_top, pointer) << "the pointer stays inside the interior";
  EXPECT_EQ(clamped_bottom, pointer);
  const std::vector<std::string>& log = mo_call_log();
  ASSERT_GE(log.size(), 6u);
  // The region and shape are set and the pointer is placed before it is shown, so it does not
  // appear at an old position or outside the window.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string>{"mo_reigon", "mo_setptr", "mo_cmove", "mo_show"}));
  EXPECT_EQ(log.back(), "mo_hide");
  EXPECT_FALSE(kb_hit());
  kb_delay(0);  // a wait, at which the layer shows the screen
  EXPECT_TRUE(con.screen() == vid_screen()) << "the pointer is hidden after the call";
}

TEST_F(Menu, HighlightFollowsARestingPointer) {
  const menu_layout& m = layouts()[ROSTER];
  const item_layout& pilot4 = m.items[4];
  // Three readings: after two steps of rest the bar is on item 4, 100 ms after Down it is on 5,
  // and 500 ms later the pointer has drawn it back to 4. Enter then answers 3, the value of item
  // 4.
  int resting = -3, after_key = -3, undone = -3;
  soon()
      .move(screen_row(m, pilot4), screen_col(m, pilot4) + 5)
      .after(2 * STEP_MS)
      .then([&](scripted_console&) { resting = highlighted(m); })
      .key(KB_DOWN)
      .after(100)  // inside the cycle that follows the key
      .then([&](scripted_console&) { after_key = highlighted(m); })
      .after(2 * STEP_MS)
      .then([&](scripted_console&) { undone = highlighted(m); })
      .key(KB_ENTER);
  EXPECT_EQ(run(m), 3);
  EXPECT_EQ(resting, 4);
  EXPECT_EQ(after_key, 5) << "the key is read";
  EXPECT_EQ(undone, 4) << "and its move undone by the resting pointer";
  EXPECT_EQ(roster_menu.last_choice, 4);
}

// A click on every character of a line chooses the line; a click one cell before
// or after does nothing.
TEST_F(Menu, ClickOnAnyCharacterOfALineChoosesIt) {
  struct line_case {
    menu_id menu;
    // The item index, and so also the last_choice expected after the click.
    int item;
  };
  const line_case lines[] = {{ROSTER, 1}, {ROSTER, 9}, {ROSTER, 10}, {EDITING, 4}, {EDITING, 7},
                             {CAMPAIGN, 10}, {MISSION, 2}, {MISSION, 11}, {MEDALS, 6}};
  for (const line_case& l : lines) {
    const menu_layout& m = layouts()[l.menu];
    const item_layout& it = m.items[l.item];
    for (int k = 0; k < text_len(it); ++k) {
      SCOPED_TRACE(std::string(m.name) + " item " + std::to_string(l.item) + " char " +
                   std::to_string(k));
      // Clicks follow one another by only 250 ms, inside the 400 ms of a double click. They still
      // count because each falls on another cell than the one before; repeating a cell here would
      // call for later().
      soon().click(screen_row(m, it), screen_col(m, it) + k);
      EXPECT_EQ(run(m), it.value);
      // Needed beside the answer: the quit and backup lines answer 99, the same as no choice, and
      // only the index shows that the click chose them.
      EXPECT_EQ(m.menu->last_choice, l.item);
      EXPECT_EQ(m.menu->is_open, 0);
    }
  }
}

TEST_F(Menu, ClickOffTheSelectableTextsDoesNothing) {
  struct miss_case {
    const char* name;
    menu_id menu;
    int item;    // the line the click is placed by
    int offset;  // column from the text's first character
  };
  // Positive offsets equal to a text's length, 34, 21, 15 and 29, are the first cell after it, and
  // -1 is the cell before it. The others fall on characters of titles and help lines, which are
  // drawn but lie outside the selectable range.
  const miss_case cases[] = {
      {"roster title", ROSTER, 0, 3},
      {"roster help line", ROSTER, 11, 0},
      {"roster before pilot 1", ROSTER, 1, -1},
      {"roster after pilot 1", ROSTER, 1, 34},
      {"roster before quit", ROSTER, 10, -1},
      {"roster after quit", ROSTER, 10, 21},
      {"editing title", EDITING, 0, 0},
      {"editing help line", EDITING, 8, 10},
      {"editing after backup", EDITING, 7, 15},
      {"campaign before line", CAMPAIGN, 3, -1},
      {"campaign help line", CAMPAIGN, 12, 31},
      {"mission after line", MISSION, 5, 29},
      {"mission title", MISSION, 0, 21},
      {"medals before backup", MEDALS, 11, -1},
      {"medals help line", MEDALS, 12, 0},
  };
  for (const miss_case& c : cases) {
    SCOPED_TRACE(c.name);
    const menu_layout& m = layouts()[c.menu];
    const item_layout& it = m.items[c.item];
    int bar = -3;
    soon()
        .click(screen_row(m, it), screen_col(m, it) + c.offset)
        .after(STEP_MS)
        .then([&](scripted_console&) { bar = highlighted(m); })
        .key(KB_ESC);
    EXPECT_EQ(run(m), 99);
    // The answer 99 could also come from a chosen quit or backup line, so the index is checked as
    // well.
    EXPECT_EQ(m.menu->last_choice, -1) << "nothing was chosen";
    EXPECT_EQ(bar, 1) << "the bar stays";
  }
}

TEST_F(Menu, ClickBetweenLinesDoesNothing) {
  // Row 11 of the roster's interior lies between the save and quit lines.
  const menu_layout& m = layouts()[ROSTER];
  // Interior column 10 lies within the columns of both the save line, 2 to 35, and the quit line,
  // 8 to 28, so only the row keeps the click from choosing one of them.
  soon().click(m.row + 1 + 11, m.col + 1 + 10).after(STEP_MS).key(KB_ESC);
  EXPECT_EQ(run(m), 99);
  EXPECT_EQ(roster_menu.last_choice, -1);
}

TEST_F(Menu, ClickCountsWhereTheButtonCameUp) {
  // The key ends one wait; reading it takes in the click and a move away, so the
  // next cycle finds the pointer off the line and the release still on it.
  const menu_layout& m = layouts()[MEDALS];
  const item_layout& line = m.items[7];
  // Esc is queued a full second after the click; if the release were judged by where the pointer
  // is now, the menu would end by Esc with 99.
  soon()
      .key(KB_BACKSPACE)
      .click(screen_row(m, line), screen_col(m, line) + 10)
      .move(m.row + 1, m.col + 1)
      .after(4 * STEP_MS)
      .key(KB_ESC);
  EXPECT_EQ(run(m), 6);
  EXPECT_EQ(medals_menu.last_choice, 7);
}

// Whichever of the two came first within the moment: everything that arrived
// together is seen in one cycle.
TEST_F(Menu, ClickChoosesAndAKeyOfTheSameMomentStaysWaiting) {
  const menu_layout& m = layouts()[ROSTER];
  const item_layout& save = m.items[9];
  for (bool key_first : {false, true}) {
    SCOPED_TRACE(key_first ? "key first" : "click first");
    // Both rounds click the same cell, so the second must come more than 400 ms after the first or
    // it would pass for the rest of a double click.
    scripted_console& script = later();
    if (key_first) script.key(KB_DOWN);
    script.click(screen_row(m, save), screen_col(m, save) + 20);
    if (!key_first) script.key(KB_DOWN);
    EXPECT_EQ(run(m), 8);
    EXPECT_EQ(roster_menu.last_choice, 9);
    // Ends the test if the key was lost, since reading from an empty queue would wait. The read
    // that follows also clears the key for the next round.
    ASSERT_TRUE(kb_hit());
    EXPECT_EQ(kb_getkey(), KB_DOWN);
  }
}

// A release at the cell of one that chose a line, within 400 ms, is the second half
// of a double click: the menu that comes next does not take it. Any other release
// counts.
TEST_F(Menu, SecondReleaseOfADoubleClickIsNotTakenByTheNextMenu) {
  const menu_layout& m = layouts()[ROSTER];
  const item_layout& pilot2 = m.items[2];
  const item_layout& pilot5 = m.items[5];
  struct second_click {
    const char* name;
    std::uint64_t after_ms;
    const item_layout* line;
    int offset;
    int answer;  // of the menu run after the first click chose pilot 2
  };
  // An answer of 99 means that the second click was dropped and Esc ended the second menu. The
  // limit includes 400 ms itself; at 401 ms the click counts and chooses pilot 2, value 1. A
  // neighbouring cell of the same line is enough to make it a new click.
  const second_click cases[] = {
      {"same cell at once", 0, &pilot2, 4, 99},
      {"same cell 100 ms later", 100, &pilot2, 4, 99},
      {"same cell 400 ms later", 400, &pilot2, 4, 99},
      {"same cell 401 ms later", 401, &pilot2, 4, 1},
      {"same line, another cell", 100, &pilot2, 5, 1},
      {"another line", 100, &pilot5, 4, 4},
  };
  for (const second_click& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_console& script = later();
    script.click(screen_row(m, pilot2), screen_col(m, pilot2) + 4);
    // Both clicks and the Esc are queued before the first menu runs, as the first click ends that
    // call and the rest has to be waiting for the second.
    script.after(c.after_ms).click(screen_row(m, *c.line), screen_col(m, *c.line) + c.offset);
    script.after(STEP_MS).key(KB_ESC);
    EXPECT_EQ(run(m), 1);
    EXPECT_EQ(run(m), c.answer);
    if (c.answer != 99) {
      // When the second click chose a line, Esc is still unread and has to be taken out before the
      // next case.
      EXPECT_EQ(kb_getkey(), KB_ESC);  // the Esc that would have ended the menu
    }
  }
}

// A release that chose nothing leaves the next one free to choose.
TEST_F(Menu, ReleaseThatChoseNothingDoesNotHoldBackTheNext) {
  const menu_layout& m = layouts()[ROSTER];
  const item_layout& pilot2 = m.items[2];
  const int title_row = m.row + 1 + m.items[0].row;
  // The second click comes 100 ms after one in the same column on the title row. Only a release
  // that chose a line starts the 400 ms, so this one chooses pilot 2 at once.
  soon().click(title_row, screen_col(m, pilot2) + 4).after(100).click(screen_row(m, pilot2), screen_col(m, pilot2) + 4);
  EXPECT_EQ(run(m), 1);
}

// While the pointer rests on a line, each cycle takes the bar off and puts it back
// before it waits: no screen shown may ever have the line without its bar.
TEST_F(Menu, RestingPointerNeverShowsItsLineUnlit) {
  const menu_layout& m = layouts()[ROSTER];
  const item_layout& pilot4 = m.items[4];
  const int bar = attr_reverse(m.colours.win_attr);
  int unlit = 0, shows = -1;
  soon()
      .move(screen_row(m, pilot4), screen_col(m, pilot4) + 2)
      .after(STEP_MS)
      .then([&](scripted_console& c) {
        // Counting begins one step after the move, when the bar has reached the pointer's line, so
        // the screens shown for that move are left out.
        shows = c.shows();
        c.on_show([&](const scripted_console& shown) {
          // Looks at column 10 of the text, away from the pointer on column 2, so the pointer's
          // own cell does not affect the colour found.
          if (shown.at_cell(screen_row(m, pilot4), screen_col(m, pilot4) + 10).attr != bar) ++unlit;
        });
      })
      .after(2000)
      .then([&](scripted_console& c) {
        shows = c.shows() - shows;
        // Taken off before Esc: closing the menu changes the watched cell and would be counted as
        // unlit. The hook also refers to locals of this test, which must not be used after it
        // ends.
        c.on_show(nullptr);
      })
      .key(KB_ESC);
  EXPECT_EQ(run(m), 99);
  EXPECT_EQ(unlit, 0);
  EXPECT_EQ(shows, 0) << "a screen that did not change was shown again";
}

// A menu left alone stops polling once a cycle has changed nothing, with or without
// a resting pointer; a key still answers at once, and a move within its cycle.
TEST_F(Menu, IdleMenuSleepsUntilInputArrives) {
  const menu_layout& m = layouts()[EDITING];
  const item_layout& line3 = m.items[3];
  int timeouts = -1, bar_after_move = -3;
  std::uint64_t moved_at = 0, answered_at = 0;
  soon()
      .then([&](scripted_console& c) { timeouts = c.timeouts(); })
      .after(10'000)
      .then([&](scripted_console& c) {
        timeouts = c.timeouts() - timeouts;
        moved_at = c.now_ms();
      })
      .move(screen_row(m, line3), screen_col(m, line3))
      .after(STEP_MS)
      .then([&](scripted_console&) { bar_after_move = highlighted(m); })
      .after(10'000)
      .key(KB_ENTER)
      .then([&](scripted_console& c) { answered_at = c.now_ms(); });
  EXPECT_EQ(run(m), 3);
  EXPECT_EQ(timeouts, 0) << "wake-ups in ten idle seconds";
  EXPECT_EQ(bar_after_move, 3) << "the bar followed the pointer within the cycle";
  EXPECT_EQ(con.now_ms(), answered_at) << "Enter answered at once";
  // Shows that the callback in the middle of the script was reached.
  EXPECT_GT(moved_at, 0u);
}

TEST_F(Menu, RightAndMiddleButtonsDoNothing) {
  const menu_layout& m = layouts()[EDITING];
  const item_layout& line = m.items[2];
  for (mouse_button b : {mouse_button::right, mouse_button::middle}) {
    SCOPED_TRACE(static_cast<int>(b));
    int bar = -3;
    soon()
        .click(screen_row(m, line), screen_col(m, line) + 3, b)
        .move(m.row + 1, m.col + 1)  // off the line again, so only a click could choose it
        .after(STEP_MS)
        .then([&](scripted_console&) { bar = highlighted(m); })
        .key(KB_ESC);
    EXPECT_EQ(run(m), 99);
    EXPECT_EQ(editing_menu.last_choice, -1);
    EXPECT_EQ(bar, 1);
  }
}

// Covers both ways out, a choice with Enter and a leave with Esc, and both values of close_after,
// as the set-up and hiding of the pointer belong to every one of these paths.
TEST_F(Menu, ANullMouseIsNeverTouched) {
  for (const menu_layout& m : layouts()) {
    SCOPED_TRACE(m.name);
    mo_clear_call_log();
    soon().key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
    run_with(m, 1, nullptr);
    soon().key(KB_ESC);
    run_with(m, 0, nullptr);
    EXPECT_TRUE(mo_call_log().empty());
  }
}

TEST_F(MenuWithoutMouse, KeyboardAloneWorksAndNoMouseCallIsMade) {
  // The rest of the test says nothing about a missing mouse if the console gave out a handle after
  // all.
  ASSERT_EQ(mouse_handle, nullptr);
  mo_clear_call_log();
  const menu_layout& m = layouts()[MISSION];
  soon().key(KB_DOWN).after(STEP_MS).key(KB_DOWN).after(STEP_MS).key(KB_ENTER);
  EXPECT_EQ(run(m), 2);
  EXPECT_TRUE(mo_call_log().empty());
}

// ---- menus no screen of the program builds ----

TEST_F(Menu, NoSelectableLineOnlyEscLeaves) {
  // First 3 and last 2 make an empty range, so no line can carry the bar or be chosen.
  menu_def def{nullptr, 0, 0, 3, 2,
               {{0, 1, "BROKEN", 99}, {1, 1, "One", 1}, {2, 1, "Two", 2}, {3, 1, "Three", 3},
                {MENU_END_ROW, 99, "", 99}}};
  // Its range, 1 to 3, differs from the record's, so that highlighted() looks at all three lines
  // and finds each in the window colour.
  const menu_layout m{"broken", &def, 3, 10, 20, 5, CLR_EDITING, 1, 3,
                      {{0, 1, "BROKEN", nullptr, 99},
                       {1, 1, "One", nullptr, 1},
                       {2, 1, "Two", nullptr, 2},
                       {3, 1, "Three", nullptr, 3}}};
  int bar = -3;
  // Tries each way to choose in turn: Enter, a step, a letter that begins two lines, a click on a
  // line, and Enter again. Only the Esc at the end may return.
  soon()
      .key(KB_ENTER)
      .after(STEP_MS)
      .key(KB_DOWN)
      .after(STEP_MS)
      .key(kb_code_for_char('t'))
      .after(STEP_MS)
      .click(screen_row(m, m.items[2]), screen_col(m, m.items[2]))
      .after(STEP_MS)
      .key(KB_ENTER)
      .after(STEP_MS)
      .then([&](scripted_console&) { bar = highlighted(m); })
      .key(KB_ESC);
  EXPECT_EQ(run(m), 99);
  EXPECT_EQ(bar, -1) << "no line shows the bar";
  EXPECT_EQ(def.last_choice, -1);
  EXPECT_EQ(def.is_open, 0);
}

TEST_F(Menu, SelectableRangePastTheItemsIsNotUsed) {
  // The terminator is at index 3 while last_sel says 50. Such a range is treated like an empty
  // one: no bar, no choice by Enter, and only Esc leaves.
  menu_def def{nullptr, 0, 0, 1, 50,
               {{0, 1, "SHORT", 99}, {1, 1, "One", 1}, {2, 1, "Two", 2},
                {MENU_END_ROW, 99, "", 99}}};
  // Limited to the two lines that exist, as highlighted() would otherwise index past the list.
  const menu_layout m{"short", &def, 3, 10, 20, 4, CLR_EDITING, 1, 2,
                      {{0, 1, "SHORT", nullptr, 99}, {1, 1, "One", nullptr, 1}, {2, 1, "Two", nullptr, 2}}};
  int bar = -3;
  soon().key(KB_DOWN).after(STEP_MS).key(KB_ENTER).after(STEP_MS)
      .then([&](scripted_console&) { bar = highlighted(m); }).key(KB_ESC);
  EXPECT_EQ(run(m), 99);
  EXPECT_EQ(bar, -1);
}

TEST_F(Menu, MenuWithoutTerminatorStopsAtTheLastSlot) {
  menu_def def{};
  // The record keeps only pointers to these texts, so they need storage of their own that lasts
  // through the run.
  static char texts[MENU_MAX_ITEMS][8];
  for (int i = 0; i < MENU_MAX_ITEMS; ++i) {
    std::snprintf(texts[i], sizeof texts[i], "i%02d", i);
    // Fills ten columns of ten rows, four cells apart, to fit the 40 x 10 interior: item 57 goes
    // to row 7, column 20. No row is 99, so nothing in the array can be taken for the terminator.
    def.items[i] = {static_cast<std::int16_t>(i % 10), static_cast<std::int16_t>(i / 10 * 4),
                    texts[i], static_cast<std::int16_t>(100 + i)};
  }
  def.first_sel = 1;
  def.last_sel = 99;
  menu_layout m{"full", &def, 2, 5, 40, 10, CLR_EDITING, 1, 99, {}};
  for (int i = 0; i < MENU_MAX_ITEMS; ++i) {
    m.items.push_back({i % 10, i / 10 * 4, texts[i], nullptr, 100 + i});
  }
  bool all_drawn = false;
  soon()
      .then([&](scripted_console&) {
        // Becomes true only inside the callback, so it also shows that the callback ran; one wrong
        // item then turns it false for good.
        all_drawn = true;
        for (int i = 0; i < MENU_MAX_ITEMS; ++i) {
          all_drawn = all_drawn && text_in_attr(m, m.items[i], i == 1 ? attr_reverse(0x17) : 0x17);
        }
      })
      .key(KB_UP)
      .after(STEP_MS)
      .key(KB_ENTER);
  // Up from item 1 leads to item 99, whose value is 100 + 99. Reading on past the array in search
  // of a terminator would go wrong before this.
  EXPECT_EQ(run(m), 199) << "Up wraps to the last slot";
  EXPECT_TRUE(all_drawn);
  EXPECT_EQ(def.last_choice, 99);
}

}  // namespace
