/*
 * Copies the catalogue's constant texts into the menus' shared line buffers and shows those menus.
 * A caller fills the lines, adds its marks, then shows the menu; compile-time checks keep the
 * table texts from being cut.
 */
#include "editors/catalogue.h"

#include <cstdio>
#include <string>

#include "editors/prompt.h"
#include "menu/menu.h"
#include "menu/menus.h"

namespace {

constexpr bool campaign_texts_fit() {
  for (const char* text : campaign_menu_texts) {
    if (std::char_traits<char>::length(text) != CAMPAIGN_LINE_SIZE - 1) return false;
    if (text[CAMPAIGN_MARK_COL] != ' ') return false;
  }
  return true;
}
static_assert(campaign_texts_fit(), "a campaign menu text must fill its line, mark column blank");

// "  %-27s" keeps a mission line at its 29 characters only for names up to 27.
constexpr bool mission_names_fit() {
  for (const char* name : mission_names) {
    if (std::char_traits<char>::length(name) > MISSION_LINE_SIZE - 3) return false;
  }
  return true;
}
static_assert(mission_names_fit(), "a mission name must fit its menu line");

}  // namespace

void fill_campaign_lines() {
  for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
    std::snprintf(campaign_lines[c], CAMPAIGN_LINE_SIZE, "%s", campaign_menu_texts[c]);
  }
}

// Refilling overwrites the previous campaign's names and blanks both leading columns, so old marks
// vanish. Campaign 2, mission 3 reads entry 23, "Jokers' Wild".
void fill_mission_lines(int c) {
  for (int k = 0; k < MISSIONS_PER_CAMPAIGN; ++k) {
    std::snprintf(mission_lines[k], MISSION_LINE_SIZE, "  %-27s",
                  mission_names[catalogue_index(c, k)]);
  }
}

std::int16_t choose_campaign(mouse* m) {
  return show_menu(CAMPAIGN_MENU_PLACE, m);
}

std::int16_t choose_mission(mouse* m) {
  return show_menu(MISSION_MENU_PLACE, m);
}
