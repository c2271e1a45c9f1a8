// The text-window and mouse services the program is built on: an 80 x 25 screen
// of code page 437 cells, bordered windows stacked over it, line input, a keyboard
// buffer and a text-mode mouse. Everything is drawn here and shown by the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "textwin/console.h"
#include "textwin/keys.h"

struct window;  // a live window on the stack; opaque to the program
struct mouse;   // the mouse, when the console has one; opaque to the program

// The console everything is shown on. Must be set before wn_startup.
void wn_set_console(console* con);

// The lines a console with room beside the screen shows there (the web page's list
// of what the edits change): asked for as each changed screen is shown, and handed
// on when they differ from the last. An empty function shows none.
void wn_set_side_list(std::function<std::vector<std::string>()> lines);

// ---- video and the window stack ----

// Text mode 3: the 80 x 25 screen, cleared.
void vid_setmode(int mode);
// Takes over the console and saves what it showed. 1, or 0 when already started
// or when the console cannot show an 80 x 25 colour screen.
int wn_startup();
// Puts back what wn_startup saved and gives the console back.
void wn_shutdown();
// Gives the console back at once, whatever is open: for ends that skip take-down.
void wn_release_console();
void wn_setdirect(int direct);  // screen-writing settings: nothing to do here
void vid_configure(int mode);

// A bordered window whose top-left border corner is at row, col and whose interior
// is width x height; null when it does not fit on the screen.
window* wn_create(int page, int row, int col, int width, int height, int attr, int battr);
// wn_create for a window the run cannot go on without: when it cannot be made the
// program ends at once, status 0, with "ERR - BAD <name> = 0" for its message.
window* wn_create_or_end(int page, int row, int col, int width, int height, int attr, int battr,
                         const char* name);
// Removes the window and shows again what lay beneath.
void wn_close(window* w);
// Writes text at an interior cell in attr, cut at the right edge; raises w.
void wn_putsa(window* w, int row, int col, const char* text, int attr);
// Formatted text (at most 255 characters) at the cursor in the window attribute.
// "\n" goes to column 0 of the next row, scrolling up past the last one; text beyond
// the right edge is dropped. Returns the number of characters formatted.
int wn_printf(window* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Reads one echoed line at the cursor into buf (100 bytes: at most 99 characters).
// Mode 2 takes digits, "-" and "+"; mode 6 the characters of valid. Enter keeps the
// line, Esc empties it. Returns buf.
char* wn_gets(window* w, char* buf, int mode, const char* valid);
constexpr int WN_GETS_MAX = 99;
// Blanks the interior; the cursor goes to 0,0.
void wn_clr(window* w);
// With 0 the hardware cursor stays hidden while w is in use.
void wn_sync(window* w, int show_cursor);

// The attribute with foreground and background swapped; intensity and blink stay.
constexpr int attr_reverse(int a) { return ((a >> 4) & 7) | (a & 0x88) | ((a << 4) & 0x70); }

// The screen as the program has drawn it, before the pointer is laid over it.
const screen_cells& vid_screen();
cell vid_cell(int row, int col);
// One screen row as text, each byte as it stands.
std::string vid_row_text(int row);
// True while every open window's border is as wn_create drew it: text that strayed
// out of a window's interior would have broken one.
bool wn_borders_intact();

// ---- keyboard ----

// True when a keystroke waits in the keyboard buffer.
bool kb_hit();
// The oldest waiting keystroke; waits for one when there is none.
std::uint16_t kb_getkey();
// Waits ms milliseconds, or less when a keystroke or a left-button release is
// waiting. Pointer motion alone does not end the wait.
void kb_delay(int ms);
// kb_delay for a polling loop whose last round changed nothing, so that a round in
// which nothing arrives would change nothing either: it sleeps until input arrives,
// then ends where the round of ms milliseconds that the input fell in would have
// ended (at once for a keystroke or a left-button release).
void kb_idle_delay(int ms);

// ---- mouse ----

// Resets the mouse: pointer hidden, whole screen, default pointer. Null without one.
mouse* mo_startup();
void mo_show(mouse* m);
void mo_hide(mouse* m);
// Button state (bit 0 left) and the pointer's screen cell.
void mo_rcpos(mouse* m, int* buttons, int* row, int* col);
// For button (0 = left): the button state, its releases since the last call and
// the cell of the last of them.
void mo_release(mouse* m, int button, int* buttons, int* count, int* row, int* col);
// The program acted on the releases mo_release last answered (they chose a line or
// ended a wait): a left release at the same cell within 400 ms is the rest of a
// double click and is not counted.
void mo_release_used(mouse* m);
void mo_cmove(mouse* m, int row, int col);
// Confines the pointer to rows row..row+height-1 and columns col..col+width-1.
void mo_reigon(mouse* m, int row, int col, int width, int height);
// The text pointer: the cell under it shows as ch in attr.
void mo_setptr(mouse* m, int ch, int attr);

// Names of the mouse operations called since the last clear, for tests that prove
// a mouse was or was not touched.
const std::vector<std::string>& mo_call_log();
void mo_clear_call_log();
