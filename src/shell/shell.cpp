#include "shell/shell.h"

#include <cstring>
#include <string>

#include "menu/menus.h"
#include "roster/roster.h"
#include "menu/colour_scheme.h"
#include "shell/logo.h"
#include "shell/version.h"
#include "textwin/program_end.h"
#include "consoles/system_console.h"
#include "textwin/textwin.h"

namespace {

constexpr int VIDEO_MODE_TEXT_80X25 = 3;

// Compared whole and case-sensitively, in this order.
constexpr const char* HELP_SWITCHES[] = {"", "-?", "?", "/?", "h", "-h", "help", "H", "-H"};

constexpr const char* USAGE_TEXTS[] = {
    "\n\n",
    "                                KESTREL VER %s\n",
    "                           (by Dade Ravur Dadivuviz)\n",
    "\n",
    "\tKESTREL is a Pilot File EDITOR for use with Novalogic's COMANCHE\n",
    "\tMAXIMUM OVERKILL Helicopter Simulator.  This version edits pilot\n",
    "\tdata from the ORIGINAL, MISSION DISK SET #1, OVER THE EDGE, and\n",
    "\tCDROM packages.  You can change pilot total scores, kills, and the\n",
    "\tnumber of missions completed; campaign completion medals; mission\n",
    "\tcompletion flagging for all missions; and it sets default campaigns\n",
    "\tand missions for each pilot (for ease of replayability).\n",
    "\n\n",
    "                  USAGE:  kestrel [pilot filename],\n",
    "                        where pilot filename is COMANCHE.NAM or\n",
    "                        the name of any renamed pilot file.\n",
};
constexpr int USAGE_VERSION_LINE = 1;

constexpr const char* INIT_FAILURE_TEXTS[] = {
    "\nERR - Unable to INIT the WINDOWING SYSTEM.\n",
    "\tThis routine needs an 80x25 color text screen.\n",
};

window* PTR_BACKGNDWIN = nullptr;

[[noreturn]] void print_usage(std::FILE* out) {
  // Clearing makes sense only on a screen; `kestrel > help.txt` gets clean text.
  clear_text_screen(out);
  for (int i = 0; i < static_cast<int>(std::size(USAGE_TEXTS)); ++i) {
    if (i == USAGE_VERSION_LINE)
      std::fprintf(out, USAGE_TEXTS[i], KESTREL_VERSION);
    else
      std::fputs(USAGE_TEXTS[i], out);
  }
  end_program(0);
}

// The last line of a run whose save could not keep a backup of what it overwrote:
// the save itself went ahead, so the exit status says nothing of it.
void report_backup_failure(std::FILE* out) {
  const std::string why = backup_failure();
  if (!why.empty()) std::fprintf(out, "KESTREL: no backup could be kept (%s).\n", why.c_str());
}

// Start-up, the roster, and the shutdown in the reverse order of start-up.
int run_editor(const std::string& arg, std::FILE* out) {
  vid_setmode(VIDEO_MODE_TEXT_80X25);
  if (wn_startup() == 0) {
    for (const char* text : INIT_FAILURE_TEXTS) std::fputs(text, out);
    return 0;
  }
  wn_setdirect(1);
  vid_configure(0);
  mouse* m = mo_startup();
  PTR_BACKGNDWIN = wn_create_or_end(0, 0, 0, 78, 23, CLR_BACKGND.win_attr, CLR_BACKGND.border_attr,
                                    "PTR_BACKGNDWIN");
  show_logo(m);
  set_pilot_path(arg);
  const std::string message = pilot_roster(m);

  if (m != nullptr) mo_startup();  // resets the mouse driver for whoever comes next
  wn_close(PTR_BACKGNDWIN);
  wn_shutdown();
  if (!message.empty()) std::fprintf(out, "\n\n%s\n\n", message.c_str());
  report_backup_failure(out);
  return close_pilot_stream();
}

}  // namespace

bool is_help_switch(const char* arg) {
  for (const char* help : HELP_SWITCHES)
    if (std::strcmp(arg, help) == 0) return true;
  return false;
}

kestrel_result kestrel_main(int argc, const char* const* argv, std::FILE* out) {
  reset_menus();
  const char* arg = argc > 1 && argv[1] != nullptr ? argv[1] : "";
  try {
    if (is_help_switch(arg)) print_usage(out);
    return kestrel_result{run_editor(arg, out), 0};
  } catch (const program_end& end) {
    // An end from inside a screen: no take-down, but the terminal always comes back
    // before the message is printed, and the file is closed without a write.
    wn_release_console();
    std::fputs(end.message.c_str(), out);
    report_backup_failure(out);
    close_pilot_stream();
    return kestrel_result{end.status, end.signal};
  }
}
