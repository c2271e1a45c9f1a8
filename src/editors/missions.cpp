/*
 * Walks the user from campaign to mission and changes single bytes of the pilot's image: a
 * completion flag, or the pair that names the defaults. Both editors share the catalogue's line
 * buffers, so each follows the order fill, mark, show. Backing out of the mission menu returns to
 * the campaigns, and backing out of the campaigns ends the editor.
 */
#include "editors/missions.h"

#include "editors/catalogue.h"
#include "editors/prompt.h"
#include "menu/menu.h"
#include "menu/menus.h"
#include "pilotfile/pilot_file.h"
#include "textwin/textwin.h"

namespace {

constexpr window_box COMPLETION_PROMPT_BOX{.row = 9, .col = 5, .width = 67, .height = 6};
constexpr std::uint8_t FLAG_INCOMPLETE = 0;
constexpr std::uint8_t FLAG_COMPLETE = 1;

bool is_index(std::int16_t choice, int count) { return choice >= 0 && choice < count; }

// Writes a blank when unmarked, which also removes a mark left from an earlier pass.
void set_mark(char* line, int col, bool marked, std::uint8_t mark) {
  line[col] = static_cast<char>(marked ? mark : ' ');
}

// A flag other than 0 or 1 leaves the blank fill_mission_lines put there.
void mark_completed_missions(const pilot_image& img, int p, int c) {
  for (int k = 0; k < MISSIONS_PER_CAMPAIGN; ++k) {
    const std::uint8_t flag = img[mission_done_offset(p, c, k)];
    if (flag == FLAG_COMPLETE || flag == FLAG_INCOMPLETE) {
      set_mark(mission_lines[k], MISSION_MARK_COL, flag == FLAG_COMPLETE, COMPLETED_MARK);
    }
  }
}

void ask_completion(pilot_image& img, int p, int c, int mission) {
  std::uint8_t& flag = img[mission_done_offset(p, c, mission)];
  window* w = open_prompt(COMPLETION_PROMPT_BOX);
  const char* name = mission_names[catalogue_index(c, mission)];
  // Only 0 reads as not done here, though the list marks nothing but 1.
  if (flag == FLAG_INCOMPLETE) {
    wn_printf(w, "\n\n  Mission: %s is currently INCOMPLETE.\n", name);
  } else {
    wn_printf(w, "\n\n  Mission: %s is currently COMPLETE.\n", name);
  }
  wn_printf(w, "%s", "  Enter <0> for INCOMPLETE, <1> for COMPLETE (<Esc> to Abort): ");
  const char* answer = read_answer(ANSWER_FROM_SET, "01");
  if (answer[0] == '\0') return;
  const auto value = answer_number(answer);
  // The comparison is with an optional: an empty one equals neither flag. An answer such as 11
  // passes the key filter but matches neither, so the flag stays.
  if (value == FLAG_INCOMPLETE || value == FLAG_COMPLETE) flag = static_cast<std::uint8_t>(*value);
}

// A stored index beyond 9 matches no line, so no campaign is marked.
void mark_default_campaign(const pilot_image& img, int p) {
  const std::uint8_t chosen = img[default_campaign_offset(p)];
  for (int k = 0; k < CAMPAIGN_COUNT; ++k) {
    set_mark(campaign_lines[k], CAMPAIGN_MARK_COL, chosen == k, DEFAULT_MARK);
  }
}

// Each campaign keeps its own default mission, so the mark shows even when c is not the default
// campaign.
void mark_default_mission(const pilot_image& img, int p, int c) {
  const std::uint8_t chosen = img[default_mission_offset(p, c)];
  for (int k = 0; k < MISSIONS_PER_CAMPAIGN; ++k) {
    set_mark(mission_lines[k], MISSION_MARK_COL, chosen == k, DEFAULT_MARK);
  }
}

}  // namespace

void edit_mission_completion(pilot_image& img, int p, mouse* m) {
  for (;;) {
    // Refilling clears any default mark that select_default_mission left in these shared lines.
    fill_campaign_lines();
    const std::int16_t c = choose_campaign(m);
    if (!is_index(c, CAMPAIGN_COUNT)) return;
    // The lines are filled once per campaign; only their marks change after an answer.
    fill_mission_lines(c);
    for (;;) {
      mark_completed_missions(img, p, c);
      const std::int16_t mission = choose_mission(m);
      if (!is_index(mission, MISSIONS_PER_CAMPAIGN)) break;
      ask_completion(img, p, c, mission);
    }
  }
}

void select_default_mission(pilot_image& img, int p, mouse* m) {
  for (;;) {
    fill_campaign_lines();
    mark_default_campaign(img, p);
    const std::int16_t c = choose_campaign(m);
    if (!is_index(c, CAMPAIGN_COUNT)) return;
    fill_mission_lines(c);
    mark_default_mission(img, p, c);
    const std::int16_t mission = choose_mission(m);
    // Backing out here drops the campaign choice too, with nothing stored, and the campaign menu
    // comes back with its old mark.
    if (!is_index(mission, MISSIONS_PER_CAMPAIGN)) continue;
    // Mission first, then campaign: the two are only ever written together.
    img[default_mission_offset(p, c)] = static_cast<std::uint8_t>(mission);
    img[default_campaign_offset(p)] = static_cast<std::uint8_t>(c);
  }
}
