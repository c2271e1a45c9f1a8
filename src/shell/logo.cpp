#include "shell/logo.h"

#include "menu/colour_scheme.h"
#include "textwin/textwin.h"

namespace {

struct logo_line {
  int row, col, attr;
  const char* text;
};

// In the order they are written; rows and columns inside the full-screen window.
constexpr logo_line LOGO_LINES[] = {
    {3, 31, 0x09, "C O M A N C H E"},
    {5, 23, 0x09, "M A X I M U M    O V E R K I L L"},
    {22, 26, 0x03, "by  DADE RAVUR  DADIVUVIZ"},
    {10, 22, 0x0D, "P I L O T    F I L E    E D I T O R"},
    {13, 17, 0x05, "F O R    T H E    O R I G I N A L    G A M E ,"},
    {15, 19, 0x05, "M I S S I O N    D I S K    S E T   # 1 ,"},
    {17, 14, 0x05, "O V E R   T H E    E D G E ,    A N D   C D R O M ."},
};

constexpr int LOGO_POLL_MS = 500;
constexpr int LOGO_WAIT_MS = 10000;  // the counter's last value: 21 polls in all
constexpr int LEFT_BUTTON = 0;

window* PTR_LOGOWIN = nullptr;

// A release that ends the logo is used: the rest of a double click must not choose
// a line of the roster that comes next.
bool left_button_released(mouse* m) {
  int buttons = 0, count = 0, row = 0, col = 0;
  mo_release(m, LEFT_BUTTON, &buttons, &count, &row, &col);
  if (count != 0) mo_release_used(m);
  return count != 0;
}

}  // namespace

void show_logo(mouse* m) {
  PTR_LOGOWIN = wn_create_or_end(0, 0, 0, 78, 23, CLR_LOGO.win_attr, CLR_LOGO.border_attr, "PTR_LOGOWIN");
  for (const logo_line& line : LOGO_LINES) wn_putsa(PTR_LOGOWIN, line.row, line.col, line.text, line.attr);

  for (int counter = 0; counter <= LOGO_WAIT_MS; counter += LOGO_POLL_MS) {
    if (kb_hit()) {
      kb_getkey();  // the key only ends the wait; the roster never sees it
      break;
    }
    if (m != nullptr && left_button_released(m)) break;
    kb_delay(LOGO_POLL_MS);
  }
  wn_close(PTR_LOGOWIN);
}
