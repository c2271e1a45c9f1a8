/*
 * Lists a pilot's ten campaign medals and asks for a new one, repeating until the menu answers no
 * campaign. Each medal is one byte of the image; the value NO_MEDAL stands for none there, while
 * the user sees and types 0, so both directions translate.
 */
#include "editors/medals.h"

#include <cstdint>

#include "editors/prompt.h"
#include "menu/menu.h"
#include "menu/menus.h"
#include "pilotfile/pilot_file.h"
#include "textwin/textwin.h"

namespace {

constexpr window_box MEDAL_PROMPT_BOX{.row = 6, .col = 4, .width = 70, .height = 11};
constexpr std::uint32_t FIRST_MEDAL = 1;
constexpr std::uint32_t LAST_MEDAL = 10;
constexpr std::uint32_t ANSWER_NO_MEDAL = 0;

void ask_medal(pilot_image& img, int p, int c) {
  std::uint8_t& medal = img[medal_offset(p, c)];
  window* w = open_prompt(MEDAL_PROMPT_BOX);
  if (medal != NO_MEDAL) {
    wn_printf(w, "\n\n  You currently HAVE a MEDAL #%d for this campaign.\n\n", medal);
  } else {
    wn_printf(w, "%s", "\n\n  You currently DO NOT HAVE a MEDAL for this campaign.\n\n");
  }
  wn_printf(w, "%s", "  There are TEN types of medals, numbered 1=>10, with 1 as\n");
  wn_printf(w, "%s", "  the first type and 10 as the last type. Enter a value of\n");
  wn_printf(w, "%s", "  <1-10> to select a medal, <0> to select NO medal, or <Esc>\n");
  wn_printf(w, "%s", "  to ABORT with no changes:   ");
  const char* answer = read_answer(ANSWER_SIGNED_DIGITS);
  // Esc must be told from a typed 0: both would read as 0, and only the latter may remove the
  // medal.
  if (answer[0] == '\0') return;
  const auto value = answer_number(answer);
  if (!value) return;
  // Values other than 0 to 10 match neither branch and keep the medal: 11 does, and so does -1,
  // read as 4294967295.
  if (*value == ANSWER_NO_MEDAL) {
    medal = NO_MEDAL;
  } else if (*value >= FIRST_MEDAL && *value <= LAST_MEDAL) {
    medal = static_cast<std::uint8_t>(*value);
  }
}

}  // namespace

void fill_medal_lines(const pilot_image& img, int p) {
  for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
    const std::uint8_t medal = img[medal_offset(p, c)];
    const int shown = medal == NO_MEDAL ? 0 : medal;
    format_menu_line(medal_lines[c], MEDAL_LINE_SIZE,
                     "%-2d)   Campaign %2d  Completion Medal - %-2d ", c + 1, c + 1, shown);
  }
}

void edit_medals(pilot_image& img, int p, mouse* m) {
  for (;;) {
    fill_medal_lines(img, p);
    const std::int16_t c = show_menu(MEDALS_MENU_PLACE, m);
    if (c < 0 || c >= CAMPAIGN_COUNT) return;
    ask_medal(img, p, c);
  }
}
