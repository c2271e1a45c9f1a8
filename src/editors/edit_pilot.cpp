/*
 * Runs one pilot's editing menu as a loop: the six lines are formatted from the image, the menu is
 * shown, and the chosen editor changes the image before the lines are built again. The three
 * numeric fields share one question routine driven by constant descriptions, while completion,
 * defaults and medals go to their own editors. Changes go straight into the caller's image.
 */
#include "editors/edit_pilot.h"

#include <string>

#include "editors/medals.h"
#include "editors/missions.h"
#include "editors/prompt.h"
#include "menu/menu.h"
#include "menu/menus.h"
#include "pilotfile/pilot_file.h"
#include "textwin/program_end.h"
#include "textwin/textwin.h"

namespace {

// The values editing_menu answers for its six entries.
enum editing_entry : std::int16_t {
  ENTRY_SCORE = 1,
  ENTRY_MISSIONS_WON = 2,
  ENTRY_KILLS = 3,
  ENTRY_COMPLETION = 4,
  ENTRY_DEFAULT = 5,
  ENTRY_MEDALS = 6,
};

// Indexes into editing_lines count from 0, whereas the menu's answers count from 1, so the two
// enums are not interchangeable: the kills line is 2 but its answer is 3.
enum editing_line {
  LINE_SCORE,
  LINE_MISSIONS_WON,
  LINE_KILLS,
  LINE_COMPLETION,
  LINE_DEFAULT,
  LINE_MEDALS,
};

// One numeric question as data. field_offset takes the pilot index, so a single constant serves
// each pilot, and bound is the largest value accepted.
struct number_editor {
  window_box box;
  const char* current_text;  // a format with one %lu, for the field's value
  const char* prompt_text;
  std::uint32_t bound;
  int (*field_offset)(int p);
  bool spells_missions_text;  // the count is also written out as missions_text
};

constexpr int PROMPT_ROW = 9;
constexpr int PROMPT_HEIGHT = 6;

constexpr number_editor SCORE_EDITOR{
    .box = {.row = PROMPT_ROW, .col = 15, .width = 48, .height = PROMPT_HEIGHT},
    .current_text = "\n\n  Your Pilot's SCORE is currently %lu\n",
    .prompt_text = "  Enter a NEW score (<Esc> to exit):  ",
    .bound = MAX_SCORE,
    .field_offset = score_offset,
    .spells_missions_text = false,
};

constexpr number_editor MISSIONS_WON_EDITOR{
    .box = {.row = PROMPT_ROW, .col = 12, .width = 53, .height = PROMPT_HEIGHT},
    .current_text = "\n\n  Your Pilot's number of VICTORIOUS MISSIONS is %lu\n",
    .prompt_text = "  Enter a NEW number(0=>999) (<Esc> to exit):  ",
    .bound = MAX_MISSIONS_WON,
    .field_offset = missions_won_offset,
    .spells_missions_text = true,
};

constexpr number_editor KILLS_EDITOR{
    .box = {.row = PROMPT_ROW, .col = 15, .width = 48, .height = PROMPT_HEIGHT},
    .current_text = "\n\n  Your Pilot's number of KILLS is %lu.  Enter\n",
    .prompt_text = "  a NEW number(0=>9999) (<Esc> to exit):  ",
    .bound = MAX_KILLS,
    .field_offset = kills_offset,
    .spells_missions_text = false,
};

// Returns unsigned long because the formats use %lu, and a variadic call does not convert its
// argument to match.
unsigned long field_value(const pilot_image& img, int offset) { return get_u32(img, offset); }

void run_number_editor(const number_editor& editor, pilot_image& img, int p) {
  const int offset = editor.field_offset(p);
  window* w = open_prompt(editor.box);
  // A value from a file written elsewhere may be wider than the line has room for.
  const std::string current = format_text(editor.current_text, field_value(img, offset));
  wn_printf(w, "%s", fit_question_text(current, static_cast<std::size_t>(editor.box.width)).c_str());
  wn_printf(w, "%s", editor.prompt_text);
  const char* answer = read_answer(ANSWER_SIGNED_DIGITS);
  // read_answer has closed the window by now, so the early returns leave nothing open. An empty
  // answer must be caught here, since answer_number reads it as 0 and the field would be cleared.
  if (answer[0] == '\0') return;
  const auto value = answer_number(answer);
  // A negative answer fails the upper bound too: -5 reads as 4294967291, far above 999.
  if (!value || *value > editor.bound) return;
  put_u32(img, offset, *value);
  // The count is kept twice in the image, as a number and as text, so both must change together.
  if (editor.spells_missions_text) write_missions_text(img, p, *value);
}

}  // namespace

// The field widths, such as %-3lu for missions, are minimums; a wider stored number is fitted by
// format_menu_line.
void fill_editing_lines(const pilot_image& img, int p) {
  format_menu_line(editing_lines[LINE_SCORE], EDITING_LINE_SIZE,
                   "1)   Edit Pilot Total SCORE - %-8lu           ", field_value(img, score_offset(p)));
  format_menu_line(editing_lines[LINE_MISSIONS_WON], EDITING_LINE_SIZE,
                   "2)   Edit Number of Victorious MISSIONS - %-3lu    ",
                   field_value(img, missions_won_offset(p)));
  format_menu_line(editing_lines[LINE_KILLS], EDITING_LINE_SIZE,
                   "3)   Edit Total Number of KILLS - %-4lu           ",
                   field_value(img, kills_offset(p)));
  format_menu_line(editing_lines[LINE_COMPLETION], EDITING_LINE_SIZE, "%s",
                   "4)   Mark a Mission As COMPLETED/UNCOMPLETED     ");
  format_menu_line(editing_lines[LINE_DEFAULT], EDITING_LINE_SIZE, "%s",
                   "5)   Select a DEFAULT Campaign & Mission To Play ");
  format_menu_line(editing_lines[LINE_MEDALS], EDITING_LINE_SIZE, "%s",
                   "6)   Edit Pilot's Campaign Completion MEDALS     ");
}

void edit_score(pilot_image& img, int p) { run_number_editor(SCORE_EDITOR, img, p); }
void edit_missions_won(pilot_image& img, int p) { run_number_editor(MISSIONS_WON_EDITOR, img, p); }
void edit_kills(pilot_image& img, int p) { run_number_editor(KILLS_EDITOR, img, p); }

void edit_pilot(pilot_image& img, int p, mouse* m) {
  for (;;) {
    // Built anew on each pass so that the value just stored shows in the menu.
    fill_editing_lines(img, p);
    const std::int16_t choice = show_menu(EDITING_MENU_PLACE, m);
    switch (choice) {
      case ENTRY_SCORE: edit_score(img, p); break;
      case ENTRY_MISSIONS_WON: edit_missions_won(img, p); break;
      case ENTRY_KILLS: edit_kills(img, p); break;
      case ENTRY_COMPLETION: edit_mission_completion(img, p, m); break;
      case ENTRY_DEFAULT: select_default_mission(img, p, m); break;
      case ENTRY_MEDALS: edit_medals(img, p, m); break;
      default: return;  // Esc, the BACKUP line, or no window
    }
  }
}
