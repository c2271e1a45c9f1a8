// What the end-to-end tests look for on the 80 x 25 screen: where the program's
// windows put their titles and questions, their texts and colours, and the crew of
// pilots most runs start from.
#pragma once

#include <string>

#include "pilot_builder.h"

inline constexpr int WAIT_MS = 5000;

// Screen cells, row first, from the windows' places on the screen.
inline constexpr int ROSTER_TITLE_ROW = 6, ROSTER_TITLE_COL = 27;
inline constexpr int HELP_LINE_ROW = 19, HELP_LINE_COL = 29;
inline constexpr int EDITING_TITLE_ROW = 7, EDITING_TITLE_COL = 30;
inline constexpr int SAVE_QUESTION_ROW = 13, SAVE_QUESTION_COL = 19;
inline constexpr int SAVE_WARNING_ROW = 11, SAVE_INTERIOR_COL = 8, SAVE_INTERIOR_WIDTH = 63;

inline const std::string ROSTER_TITLE = "PILOT SELECTION/SAVE MENU";
inline const std::string HELP_LINE = "<Arrows+Enter>-SELECT";
inline const std::string EDITING_TITLE = "PILOT EDITING MENU";
inline const std::string SAVE_QUESTION = "Do you really want to do this? (y|n)";
inline const std::string CHANGED_WARNING = "  WARNING: The file has CHANGED since it was read!";
inline const std::string REPLACED_WARNING = "  WARNING: The file was REPLACED or DELETED!";
inline const std::string QUIT_QUESTION = "Do you really want to QUIT? (y|n)";
inline const std::string CHANGED_AGAIN_WARNING = "  WARNING: The file has CHANGED again since you were asked!";
inline const std::string LENGTH_WARNING = "  WARNING: The file's length has CHANGED since it was read!";
inline const std::string BUSY_WARNING = "  WARNING: Another program is saving this file: try again!";
inline const std::string WRITE_FAILED = "ERR -- Unable To Write Your Data File!";
// A failed save's window: the message on its interior row 1, the reason on row 2,
// this on row 4.
inline constexpr int SAVE_FAILED_ROW = 10, SAVE_REASON_ROW = 11, EDITS_KEPT_ROW = 13;
inline const std::string EDITS_KEPT = "            Your edits are kept. Press any key.";
inline const std::string NO_BACKUP = "KESTREL: no backup of ";
inline const std::string LEAVE_ALT_SCREEN = "\x1b[?1049l";

// CGA colour numbers of the attributes the roster and the prompts draw with.
inline constexpr int BLACK = 0, GREEN = 2, CYAN = 3, RED = 4;

// Pilots 1, 3, 4, 6 and 7 named, 2, 5 and 8 empty, the rest of the file patterned.
inline pilot_builder crew() {
  return pilot_builder()
      .pattern()
      .name(0, "ACE")
      .empty_slot(1)
      .name(2, "RED BARON")
      .name(3, "VIPER")
      .empty_slot(4)
      .name(5, "GHOST")
      .name(6, "HAWK")
      .empty_slot(7)
      .missions_won(0, 12)
      .score(0, 50000)
      .kills(0, 33);
}

// The roster's eight lines for the crew, as the pilot menu shows them.
inline constexpr const char* CREW_ROSTER_LINES[PILOT_COUNT] = {
    " Pilot 1:  ACE                    ", " Pilot 2:  EMPTY PILOT SLOT       ",
    " Pilot 3:  RED BARON              ", " Pilot 4:  VIPER                  ",
    " Pilot 5:  EMPTY PILOT SLOT       ", " Pilot 6:  GHOST                  ",
    " Pilot 7:  HAWK                   ", " Pilot 8:  EMPTY PILOT SLOT       ",
};
