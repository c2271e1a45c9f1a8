// The console under the text-window layer: where the 80 x 25 screen is shown and
// where keys, pointer and signals come from. The terminal console drives a real
// terminal; the scripted console replays timed input on a virtual clock for tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

// One screen cell as the PC text screen holds it: a code page 437 byte and an
// attribute (bits 0-3 foreground, bit 3 intensity; 4-6 background; 7 blink).
struct cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const cell&, const cell&) = default;
};

using screen_cells = std::array<cell, SCREEN_ROWS * SCREEN_COLS>;

struct cursor_state {
  int row = 0;  // a button event with row -1 happens where the pointer is
  int col = 0;
  bool visible = false;
};

enum class input_kind : std::uint8_t {
  key,             // key: a DOS key code, scan code * 256 + character
  pointer_move,    // row, col: the pointer's new screen cell
  button_press,    // button, at the pointer's cell
  button_release,  // button, at the pointer's cell
  signal,          // signal: a termination signal the user sent
};

enum class mouse_button : std::uint8_t { left, middle, right };

struct input_event {
  input_kind kind = input_kind::key;
  std::uint16_t key = 0;
  int row = 0;  // a button event with row -1 happens where the pointer is
  int col = 0;
  mouse_button button = mouse_button::left;
  int signal = 0;
};

class console {
 public:
  virtual ~console() = default;

  // Takes over the display; false when it cannot show an 80 x 25 colour screen.
  virtual bool open() = 0;
  // Gives the display back as it was before open(). Safe to call when not open.
  virtual void close() = 0;

  // Starts pointer reports; false when this console has no pointer.
  virtual bool enable_mouse() = 0;

  // Shows the whole screen; the console sends on only what changed.
  virtual void show(const screen_cells& cells, const cursor_state& cursor) = 0;

  // Waits until an event is available or the clock reaches deadline_ms, whichever
  // comes first. True and the event in ev, or false at the deadline.
  virtual bool next_event(input_event& ev, std::uint64_t deadline_ms) = 0;

  // Milliseconds on this console's clock.
  virtual std::uint64_t now_ms() = 0;

  virtual void beep() = 0;

  // For a console that shows the screen's text apart from its look (the web page's
  // text layer): the cell the layer's pointer covers on the screen about to be
  // shown, and what lies beneath it; row -1 when no pointer shows.
  virtual void pointer_over(int row, int col, const cell& beneath) {
    (void)row;
    (void)col;
    (void)beneath;
  }

  // For a console with room beside the screen (the web page): whether it shows the
  // program's side list (wn_set_side_list), and the list each time it changes.
  virtual bool shows_side_list() const { return false; }
  virtual void show_side_list(const std::vector<std::string>& lines) { (void)lines; }

  // Whether the layer records the mouse calls it gets (mo_call_log): the scripted
  // console does, so tests can check them; a real session keeps no such log.
  virtual bool logs_mouse_calls() const { return false; }
};
