// The terminal console: the 80 x 25 screen drawn through ncursesw on whatever
// terminal the user has, its keys and mouse read back as PC events, and the terminal
// given back as it was on every way out, a crash included.
#include "textwin/terminal_console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "textwin/cp437.h"
#include "textwin/key_decode.h"

namespace {

// The DOS screen's 25th row only ever holds the black frame of full-screen windows,
// so a terminal of 24 rows shows every cell that matters.
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = SCREEN_COLS;
constexpr int ESCDELAY_MS = 25;  // a lone Esc answers at once, escape sequences still parse

constexpr const char* ANY_EVENT_MOUSE_ON = "\033[?1003h";
constexpr const char* ANY_EVENT_MOUSE_OFF = "\033[?1003l";
// What a crash writes to give the terminal back: every mouse mode off, each on its
// own because some terminals read only the first mode of a list; the main screen;
// the cursor; plain attributes; cursor keys in normal mode.
constexpr char EMERGENCY_RESET[] =
    "\033[?1003l\033[?1002l\033[?1006l\033[?1000l\033[?1049l\033[?25h\033[m\033[?1l\033>";

// ---- colours ----

// CGA colour number (the attribute's nibble) to the nearest colour of the 256-colour
// cube, so the screen looks the same whatever palette the user's terminal has.
constexpr std::array<short, 16> VGA_IN_256 = {16, 19, 34, 37, 124, 127, 130, 145,
                                              59, 63, 83, 87, 203, 207, 227, 231};
// CGA order to ANSI order: blue and red, cyan and brown swap places.
constexpr std::array<short, 8> CGA_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};
// The CGA colours as RGB, for direct-colour terminals.
constexpr std::array<int, 16> CGA_RGB = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

enum class colour_depth : std::uint8_t { ansi8, ansi16, cube256, direct };

constexpr int PAIRS_FULL = 16 * 8;  // every foreground on every background
constexpr int PAIRS_ANSI8 = 8 * 8;
constexpr int PAIR_FIXED_GREY_ON_BLACK = 7;  // the combination ncurses keeps as pair 0

// With eight colours: pair 0 is light grey on black for good, and the other 63
// combinations take pairs 1 to 63.
constexpr int ansi8_pair(int fg, int bg) {
  const int combination = bg * 8 + fg;
  if (combination == PAIR_FIXED_GREY_ON_BLACK) return 0;
  return combination < PAIR_FIXED_GREY_ON_BLACK ? combination + 1 : combination;
}

constexpr int full_pair(int fg, int bg) { return 1 + bg * 16 + fg; }

// ---- signals ----

constexpr std::array<int, 4> TERMINATION_SIGNALS = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array<int, 3> CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS};

volatile std::sig_atomic_t pending_signal = 0;
int wake_pipe[2] = {-1, -1};  // a signal's byte wakes the poll
termios saved_termios{};
volatile std::sig_atomic_t termios_saved = 0;
struct sigaction curses_winch_action {};

void wake() {
  const char byte = 1;
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

extern "C" void on_termination_signal(int sig) {
  pending_signal = sig;
  wake();
}

// ncurses learns of a new size from its own handler; this one also wakes the poll.
extern "C" void on_window_change(int sig) {
  const auto previous = curses_winch_action.sa_handler;
  if (!(curses_winch_action.sa_flags & SA_SIGINFO) && previous != SIG_DFL && previous != SIG_IGN &&
      previous != nullptr)
    previous(sig);
  wake();
}

// Only async-signal-safe calls: the process is in an unknown state.
extern "C" void on_crash_signal(int sig) {
  (void)!write(STDOUT_FILENO, EMERGENCY_RESET, sizeof EMERGENCY_RESET - 1);
  if (termios_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

bool has_capability(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<const char*>(-1);
}

// Asks terminfo, without starting curses, whether TERM can show the screen: cursor
// addressing and colours.
bool terminal_type_usable() {
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return false;
  const bool usable = has_capability("cup") && tigetnum("colors") >= 8 &&
                      (has_capability("setaf") || has_capability("setf"));
  del_curterm(cur_term);
  return usable;
}

bool window_big_enough(int rows, int cols) { return rows >= MIN_ROWS && cols >= MIN_COLS; }

class terminal_console final : public console {
 public:
  bool open() override;
  void close() override;
  bool enable_mouse() override;
  void show(const screen_cells& cells, const cursor_state& cursor) override;
  bool next_event(input_event& ev, std::uint64_t deadline_ms) override;
  std::uint64_t now_ms() override { return monotonic_ms(); }
  void beep() override {
    if (screen_ != nullptr) ::beep();
  }

 private:
  bool install_signals();
  void restore_signals();
  bool start_colours();
  void init_colour_pair(int pair, int fg, int bg);
  void cell_to_cchar(const cell& c, cchar_t& out) const;
  // every_row: paint all, as after a resize; otherwise only what differs from the
  // last screen shown.
  void draw(const screen_cells& cells, const cursor_state& cursor, bool every_row);
  void read_input();
  void read_mouse();
  void wait_for_input(std::uint64_t deadline_ms);
  void drain_wake_pipe();
  void undo_open();

  SCREEN* screen_ = nullptr;
  bool signals_installed_ = false;
  bool mouse_on_ = false;
  bool utf8_ = true;
  colour_depth depth_ = colour_depth::ansi8;
  std::string saved_locale_;
  std::array<struct sigaction, TERMINATION_SIGNALS.size()> old_termination_{};
  std::array<struct sigaction, CRASH_SIGNALS.size()> old_crash_{};
  struct sigaction old_winch_ {};
  std::deque<input_event> queue_;
  screen_cells last_cells_{};  // what stdscr holds once shown_once_
  cursor_state last_cursor_{};
  bool shown_once_ = false;
  int cursor_visibility_ = -1;  // what curs_set was last told
};

// ---- opening and closing ----

bool terminal_console::open() {
  if (screen_ != nullptr) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;

  const char* locale_now = std::setlocale(LC_ALL, nullptr);
  saved_locale_ = locale_now != nullptr ? locale_now : "C";
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  winsize ws{};
  const bool size_known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0;
  if (!terminal_type_usable() || (size_known && !window_big_enough(ws.ws_row, ws.ws_col))) {
    std::setlocale(LC_ALL, saved_locale_.c_str());
    return false;
  }

  if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) termios_saved = 1;
  // Before newterm, so that ncurses leaves these signals to us.
  if (!install_signals()) {
    undo_open();
    return false;
  }
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr || !has_colors() || !window_big_enough(LINES, COLS) || !start_colours()) {
    undo_open();
    return false;
  }
  // The user's own ESCDELAY wins: over a slow link they may need a longer one.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(ESCDELAY_MS);
  // ncurses has installed its resize handler by now; ours runs it and wakes the poll.
  struct sigaction winch {};
  winch.sa_handler = on_window_change;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &curses_winch_action);
  old_winch_ = curses_winch_action;

  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  curs_set(0);
  cursor_visibility_ = 0;
  leaveok(stdscr, TRUE);
  // tmux passes the keypad's Enter on as ESC O M, which its terminfo does not name.
  define_key("\033OM", KEY_ENTER);
  queue_.clear();
  shown_once_ = false;
  return true;
}

// Puts back everything open() did, in reverse order.
void terminal_console::undo_open() {
  if (screen_ != nullptr) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  restore_signals();
  std::setlocale(LC_ALL, saved_locale_.c_str());
}

void terminal_console::close() {
  if (screen_ == nullptr) return;
  if (mouse_on_) {
    mousemask(0, nullptr);
    // ncurses does not know of any-event tracking, so it is switched off here.
    std::fputs(ANY_EVENT_MOUSE_OFF, stdout);
    std::fflush(stdout);
    mouse_on_ = false;
  }
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  restore_signals();
  queue_.clear();
  std::setlocale(LC_ALL, saved_locale_.c_str());
}

bool terminal_console::install_signals() {
  if (pipe(wake_pipe) != 0) return false;
  for (int fd : wake_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  pending_signal = 0;
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  act.sa_handler = on_termination_signal;
  for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i)
    sigaction(TERMINATION_SIGNALS[i], &act, &old_termination_[i]);
  act.sa_handler = on_crash_signal;
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], &act, &old_crash_[i]);
  old_winch_ = {};
  sigaction(SIGWINCH, nullptr, &old_winch_);
  signals_installed_ = true;
  return true;
}

void terminal_console::restore_signals() {
  if (!signals_installed_) return;
  sigaction(SIGWINCH, &old_winch_, nullptr);
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], &old_crash_[i], nullptr);
  for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i)
    sigaction(TERMINATION_SIGNALS[i], &old_termination_[i], nullptr);
  termios_saved = 0;
  for (int& fd : wake_pipe) {
    ::close(fd);
    fd = -1;
  }
  signals_installed_ = false;
}

// ---- colours ----

// One pair per attribute colour combination, never touching the user's palette.
bool terminal_console::start_colours() {
  if (start_color() != OK) return false;
  if (COLORS > 256 && COLOR_PAIRS > PAIRS_FULL)
    depth_ = colour_depth::direct;
  else if (COLORS >= 256 && COLOR_PAIRS > PAIRS_FULL)
    depth_ = colour_depth::cube256;
  else if (COLORS >= 16 && COLOR_PAIRS > PAIRS_FULL)
    depth_ = colour_depth::ansi16;
  else if (COLORS >= 8 && COLOR_PAIRS >= PAIRS_ANSI8)
    depth_ = colour_depth::ansi8;
  else
    return false;

  if (depth_ == colour_depth::ansi8) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (ansi8_pair(fg, bg) != 0) init_colour_pair(ansi8_pair(fg, bg), fg, bg);
    return true;
  }
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) init_colour_pair(full_pair(fg, bg), fg, bg);
  return true;
}

void terminal_console::init_colour_pair(int pair, int fg, int bg) {
  switch (depth_) {
    case colour_depth::direct:
      init_extended_pair(pair, CGA_RGB[static_cast<std::size_t>(fg)], CGA_RGB[static_cast<std::size_t>(bg)]);
      return;
    case colour_depth::cube256:
      init_pair(static_cast<short>(pair), VGA_IN_256[static_cast<std::size_t>(fg)],
                VGA_IN_256[static_cast<std::size_t>(bg)]);
      return;
    case colour_depth::ansi16:
      init_pair(static_cast<short>(pair),
                static_cast<short>(CGA_TO_ANSI[static_cast<std::size_t>(fg & 7)] + (fg & 8)),
                CGA_TO_ANSI[static_cast<std::size_t>(bg)]);
      return;
    case colour_depth::ansi8:
      init_pair(static_cast<short>(pair), CGA_TO_ANSI[static_cast<std::size_t>(fg)],
                CGA_TO_ANSI[static_cast<std::size_t>(bg)]);
      return;
  }
}

// ---- output ----

void terminal_console::cell_to_cchar(const cell& c, cchar_t& out) const {
  const int fg = c.attr & 0x0F;
  const int bg = (c.attr >> 4) & 0x07;
  attr_t attrs = (c.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
  int pair = full_pair(fg, bg);
  if (depth_ == colour_depth::ansi8) {
    if ((fg & 8) != 0) attrs |= A_BOLD;  // eight colours: intensity is bold
    pair = ansi8_pair(fg & 7, bg);
  }
  wchar_t text[2] = {static_cast<wchar_t>(utf8_ ? cp437_to_unicode(c.ch)
                                                : static_cast<char32_t>(cp437_to_ascii(c.ch))),
                     L'\0'};
  setcchar(&out, text, attrs, static_cast<short>(pair), nullptr);
}

// Copies the screen into stdscr; ncurses sends on only what changed. Unless every
// row is asked for, rows equal to the last screen shown are left out, and with
// nothing changed at all there is no refresh: the menus show their screen again on
// every cycle, and an idle menu should cost next to nothing. Cells beyond a
// terminal made smaller than the screen are left out.
void terminal_console::draw(const screen_cells& cells, const cursor_state& cursor, bool every_row) {
  const int rows = std::min(SCREEN_ROWS, LINES);
  const int cols = std::min(SCREEN_COLS, COLS);
  const auto shows_cursor = [&](const cursor_state& c) { return c.visible && c.row < rows && c.col < cols; };
  const bool visible = shows_cursor(cursor);
  bool changed = every_row || visible != shows_cursor(last_cursor_) ||
                 (visible && (cursor.row != last_cursor_.row || cursor.col != last_cursor_.col));
  std::array<cchar_t, SCREEN_COLS> line{};
  for (int r = 0; r < rows; ++r) {
    const auto first = cells.begin() + r * SCREEN_COLS;
    if (!every_row && std::equal(first, first + cols, last_cells_.begin() + r * SCREEN_COLS)) continue;
    for (int c = 0; c < cols; ++c)
      cell_to_cchar(cells[static_cast<std::size_t>(r * SCREEN_COLS + c)], line[static_cast<std::size_t>(c)]);
    // Unlike mvadd_wch, this leaves the cursor alone, so the bottom-right cell
    // draws without an error.
    mvadd_wchnstr(r, 0, line.data(), cols);
    changed = true;
  }
  if (!changed) return;
  if (visible) move(cursor.row, cursor.col);
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (cursor_visibility_ != (visible ? 1 : 0)) {
    curs_set(visible ? 1 : 0);
    cursor_visibility_ = visible ? 1 : 0;
  }
  refresh();
}

void terminal_console::show(const screen_cells& cells, const cursor_state& cursor) {
  if (screen_ == nullptr) return;
  draw(cells, cursor, !shown_once_);
  last_cells_ = cells;
  last_cursor_ = cursor;
  shown_once_ = true;
}

// ---- input ----

bool terminal_console::enable_mouse() {
  if (screen_ == nullptr) return false;
  if (mouse_on_) return true;
  // Without this ncurses holds presses back to guess at clicks, and loses some.
  mouseinterval(0);
  constexpr mmask_t WANTED = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                             BUTTON3_PRESSED | BUTTON3_RELEASED | REPORT_MOUSE_POSITION;
  if (mousemask(WANTED, nullptr) == 0) return false;
  mouse_on_ = true;
  // ncurses asks only for button reports; the pointer should follow the mouse too.
  // Its own mode string goes out first, since a later 1000 would undo 1003.
  refresh();
  std::fputs(ANY_EVENT_MOUSE_ON, stdout);
  std::fflush(stdout);
  return true;
}

// One KEY_MOUSE can stand for a run of reports that arrived together, and getmouse
// hands them out newest first: they are collected and queued oldest first, so a
// press always comes before its release.
void terminal_console::read_mouse() {
  std::vector<input_event> run;
  MEVENT me{};
  while (getmouse(&me) == OK) {
    input_event ev;
    ev.row = std::clamp(me.y, 0, SCREEN_ROWS - 1);
    ev.col = std::clamp(me.x, 0, SCREEN_COLS - 1);
    const mmask_t b = me.bstate;
    if ((b & (BUTTON1_PRESSED | BUTTON2_PRESSED | BUTTON3_PRESSED)) != 0)
      ev.kind = input_kind::button_press;
    else if ((b & (BUTTON1_RELEASED | BUTTON2_RELEASED | BUTTON3_RELEASED)) != 0)
      ev.kind = input_kind::button_release;
    else if ((b & REPORT_MOUSE_POSITION) != 0)
      ev.kind = input_kind::pointer_move;
    else
      continue;
    if ((b & (BUTTON2_PRESSED | BUTTON2_RELEASED)) != 0)
      ev.button = mouse_button::middle;
    else if ((b & (BUTTON3_PRESSED | BUTTON3_RELEASED)) != 0)
      ev.button = mouse_button::right;
    run.push_back(ev);
  }
  queue_.insert(queue_.end(), run.rbegin(), run.rend());
}

// Takes everything ncurses can give without waiting into the queue.
void terminal_console::read_input() {
  for (;;) {
    wint_t wc = 0;
    const int result = get_wch(&wc);
    if (result == ERR) return;
    if (result == KEY_CODE_YES && wc == KEY_MOUSE) {
      read_mouse();
    } else if (result == KEY_CODE_YES && wc == KEY_RESIZE) {
      // The terminal may have reflowed or dropped what it showed: paint it all again.
      clearok(curscr, TRUE);
      if (shown_once_) draw(last_cells_, last_cursor_, true);
    } else {
      input_event ev;
      if (decode_curses_key(result, static_cast<unsigned>(wc), ev.key)) queue_.push_back(ev);
    }
  }
}

void terminal_console::drain_wake_pipe() {
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Sleeps in poll until input, a signal or the deadline: an idle program costs nothing.
void terminal_console::wait_for_input(std::uint64_t deadline_ms) {
  int wait_ms = -1;
  if (deadline_ms != UINT64_MAX) {
    const std::uint64_t now = monotonic_ms();
    const std::uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
    wait_ms = left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
  }
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  if (poll(fds, 2, wait_ms) <= 0) return;
  if ((fds[1].revents & POLLIN) != 0) drain_wake_pipe();
  // A terminal that has hung up stays ready for ever with nothing to read. Its SIGHUP
  // goes only to the session's leader, which need not be us, and without it the
  // program would spin on the dead line: the hangup ends it as its SIGHUP would.
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && pending_signal == 0) pending_signal = SIGHUP;
}

bool terminal_console::next_event(input_event& ev, std::uint64_t deadline_ms) {
  if (screen_ == nullptr) return false;
  for (;;) {
    if (pending_signal != 0) {
      ev = input_event{.kind = input_kind::signal, .signal = pending_signal};
      pending_signal = 0;
      return true;
    }
    if (queue_.empty()) read_input();
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (monotonic_ms() >= deadline_ms) return false;
    wait_for_input(deadline_ms);
  }
}

}  // namespace

console& the_terminal() {
  static terminal_console terminal;
  return terminal;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

void die_of_signal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);  // only if the signal was blocked
}

void clear_text_screen(std::FILE* out) {
  if (isatty(fileno(out))) std::fputs("\033[H\033[2J", out);
}
