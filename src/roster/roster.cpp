#include "roster/roster.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "editors/edit_pilot.h"
#include "editors/prompt.h"
#include "menu/colour_scheme.h"
#include "menu/menus.h"
#include "pilotfile/pilot_changes.h"
#include "pilotfile/pilot_file.h"
#include "textwin/cp437.h"
#include "textwin/textwin.h"

namespace {

std::string the_path;
std::string the_file_name;

// ---- roster lines ----
constexpr char PILOT_LABEL[] = " Pilot %1d:  ";
constexpr int LABEL_LEN = 11;
constexpr std::size_t ROSTER_TEXT_LEN = ROSTER_LINE_SIZE - 1;
constexpr char EMPTY_SLOT_TEXT[] = "EMPTY PILOT SLOT       ";

// ---- pilot selection menu ----
constexpr std::uint16_t SAVE_CHOICE = 8;

// ---- save confirmation, and the quit question in its place: border corner at
// row 8, col 7, 63 x 7 inside ----
window* PTR_SAVE_WIN = nullptr;
constexpr int SAVE_ROW = 8;
constexpr int SAVE_COL = 7;
constexpr int SAVE_WIDTH = 63;
constexpr int SAVE_HEIGHT = 7;
// The cells the name has on its line: 63 less "  You are about to OVERWRITE " (29)
// and " !!" (3).
constexpr std::size_t SAVE_NAME_ROOM = 31;
constexpr char ELLIPSIS[] = "...";

constexpr char YES_NO[] = "ynYN";

// The quit question's lines: "  Your edits to " (16) and " are NOT SAVED !!" (17)
// leave the name 30 cells.
constexpr std::size_t QUIT_NAME_ROOM = 30;

// On the row between the OVERWRITE line and the question.
constexpr char CHANGED_WARNING[] = "  WARNING: The file has CHANGED since it was read!";
constexpr char CHANGED_AGAIN_WARNING[] = "  WARNING: The file has CHANGED again since you were asked!";
constexpr char LENGTH_WARNING[] = "  WARNING: The file's length has CHANGED since it was read!";
constexpr char REPLACED_WARNING[] = "  WARNING: The file was REPLACED or DELETED!";
constexpr char BUSY_WARNING[] = "  WARNING: Another program is saving this file: try again!";

// A failed save's window: the message on row 1, the reason on row 2, and on row 4
// that nothing of the player's is lost.
constexpr char EDITS_KEPT[] = "            Your edits are kept. Press any key.";

constexpr int PAGE = 0;

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_drive(const std::string& s) {
  const unsigned char letter = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
  return s.size() >= 2 && s[1] == ':' &&
         ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
}

void build_one_roster_text(const pilot_image& img, int p, char* text) {
  // The label is formatted in the program's one line buffer, then copied.
  std::snprintf(input_buffer(), INPUT_BUFFER_SIZE, PILOT_LABEL, p + 1);
  std::memcpy(text, input_buffer(), LABEL_LEN);
  std::memset(text + LABEL_LEN, 0, ROSTER_LINE_SIZE - LABEL_LEN);
  const std::string name = pilot_name(img, p);
  std::memcpy(text + LABEL_LEN, name.data(), name.size());
  if (text[LABEL_LEN] == static_cast<char>(EMPTY_SLOT_MARK)) {
    std::memcpy(text + LABEL_LEN, EMPTY_SLOT_TEXT, sizeof EMPTY_SLOT_TEXT - 1);
    return;
  }
  // Each zero up to the end, inside the name or after it, becomes a space.
  while (std::strlen(text) != ROSTER_TEXT_LEN) text[std::strlen(text)] = ' ';
}

// The game, or another copy of KESTREL, may have written the file since it was read;
// warned_before says the window has already warned of a change in place.
void show_file_change(file_change change, bool warned_before) {
  switch (change) {
    case file_change::none: break;
    case file_change::changed_in_place:
      wn_printf(PTR_SAVE_WIN, "%s", warned_before ? CHANGED_AGAIN_WARNING : CHANGED_WARNING);
      break;
    case file_change::replaced_or_deleted: wn_printf(PTR_SAVE_WIN, "%s", REPLACED_WARNING); break;
    case file_change::length_changed: wn_printf(PTR_SAVE_WIN, "%s", LENGTH_WARNING); break;
  }
}

// The save could not be made: the window says so and why, and waits for a key.
// The file is as it was, and the edits are still in the image.
void show_save_failure(const std::string& why) {
  wn_clr(PTR_SAVE_WIN);
  wn_printf(PTR_SAVE_WIN, "\n  %s\n  %s\n\n%s", MSG_WRITE_FAILED, why.c_str(), EDITS_KEPT);
  kb_getkey();
}

// The save window, or the run ends: a save without its question cannot go on.
void open_save_window() {
  PTR_SAVE_WIN = wn_create_or_end(PAGE, SAVE_ROW, SAVE_COL, SAVE_WIDTH, SAVE_HEIGHT,
                                  CLR_SAVE.win_attr, CLR_SAVE.border_attr, "PTR_SAVE_WIN");
}

void close_save_window() {
  wn_close(PTR_SAVE_WIN);
  PTR_SAVE_WIN = nullptr;
}

// Reads a y/n answer after the question: true for an answer beginning with y or Y.
bool answered_yes() {
  const char* answer = wn_gets(PTR_SAVE_WIN, input_buffer(), ANSWER_FROM_SET, YES_NO);
  return answer[0] == 'y' || answer[0] == 'Y';
}

// Asked when the player leaves the pilot selection menu with edits not saved:
// true when they do want to quit.
bool quit_anyway() {
  open_save_window();
  wn_printf(PTR_SAVE_WIN, "\n");
  const std::string name = shown_file_name(pilot_file_name(), QUIT_NAME_ROOM);
  wn_printf(PTR_SAVE_WIN, "  Your edits to %s are NOT SAVED !!\n", name.c_str());
  wn_printf(PTR_SAVE_WIN, "\n\n           Do you really want to QUIT? (y|n)    ");
  const bool yes = answered_yes();
  close_save_window();
  return yes;
}

}  // namespace

void set_pilot_path(const std::string& arg) {
  the_path = arg;
  std::size_t start = starts_with_drive(arg) ? 2 : 0;
  for (std::size_t i = start; i < arg.size(); ++i) {
    if (is_path_separator(arg[i])) start = i + 1;
  }
  the_file_name = arg.substr(start);
}

const std::string& pilot_path() { return the_path; }
const std::string& pilot_file_name() { return the_file_name; }

std::string shown_file_name(const std::string& name, std::size_t room) {
  std::string shown = cp437_from_utf8(name);
  // wn_printf takes these two bytes as a new line and a return, not as ◙ and ♪.
  for (char& ch : shown)
    if (ch == '\n' || ch == '\r') ch = '?';
  const std::size_t dots = sizeof ELLIPSIS - 1;
  if (shown.size() <= room || room <= dots) return shown.substr(0, room);
  const std::size_t head = (room - dots) / 2;
  const std::size_t tail = room - dots - head;
  return shown.substr(0, head) + ELLIPSIS + shown.substr(shown.size() - tail);
}

void build_roster_text(const pilot_image& img) {
  for (int p = 0; p < PILOT_COUNT; ++p) build_one_roster_text(img, p, roster_text[p]);
}

std::string pilot_roster(mouse* m) {
  const std::string message = load_pilot_file(pilot_path());
  if (!message.empty()) return message;
  pilot_image& img = pilot_file();
  build_roster_text(img);
  // What a save would write, beside the screen where the console has room for it.
  wn_set_side_list([] { return pilot_changes(pilot_file_as_saved(), pilot_file()); });
  struct side_list_clear {
    ~side_list_clear() { wn_set_side_list({}); }
  } const clear_side_list_on_return{};
  for (;;) {
    const auto choice =
        static_cast<std::uint16_t>(show_menu(ROSTER_MENU_PLACE, m));
    if (choice < PILOT_COUNT) {
      if (!slot_is_empty(img, choice)) edit_pilot(img, choice, m);
    } else if (choice == SAVE_CHOICE) {
      // A save that failed has said so; the edits stay, and the menu comes back.
      save_pilot_file();
    } else if (!edits_unsaved() || quit_anyway()) {
      return {};
    }
  }
}

std::string save_pilot_file() {
  open_save_window();
  // Asked again, with the warning for what is there now, as long as the file
  // changes between the question and the answer or another program holds it.
  bool warned_of_change = false;  // this window has shown the CHANGED warning
  bool busy = false;              // the last y found another program saving
  for (;;) {
    wn_printf(PTR_SAVE_WIN, "\n");
    const std::string name = shown_file_name(pilot_file_name(), SAVE_NAME_ROOM);
    wn_printf(PTR_SAVE_WIN, "  You are about to OVERWRITE %s !!\n", name.c_str());
    const file_look shown = look_at_file();
    if (busy) {
      wn_printf(PTR_SAVE_WIN, "%s", BUSY_WARNING);
    } else {
      show_file_change(shown.change, warned_of_change);
      warned_of_change = warned_of_change || shown.change == file_change::changed_in_place;
    }
    wn_printf(PTR_SAVE_WIN, "\n\n           Do you really want to do this? (y|n)    ");
    if (!answered_yes()) break;
    wn_clr(PTR_SAVE_WIN);
    wn_printf(PTR_SAVE_WIN, "\n\n\n                    S  A  V  I  N  G  !!!!");
    const save_outcome outcome = save_over(shown);
    if (outcome == save_outcome::failed) {
      show_save_failure(save_failure());
      close_save_window();
      return MSG_WRITE_FAILED;
    }
    if (outcome == save_outcome::saved) break;
    busy = outcome == save_outcome::busy;
    wn_clr(PTR_SAVE_WIN);
  }
  close_save_window();
  return {};
}
