// The terminal console: the 80 x 25 screen drawn through ncursesw on whatever
// terminal the user has, its input read and decoded here as PC events (ncurses reads
// no byte of it), and the terminal given back as it was on every way out, a crash
// included.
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
#include "textwin/input_decoder.h"

namespace {

// The DOS screen's 25th row only ever holds the black frame of full-screen windows,
// so a terminal of 24 rows shows every cell that matters.
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = SCREEN_COLS;
constexpr long ESCDELAY_MAX_MS = 60'000;
constexpr std::size_t READ_CHUNK = 4096;

// xterm's mouse modes, each sent on its own because some terminals read only the
// first mode of a list: button reports, the SGR encoding where the terminal's entry
// names it, and motion without a button so that the pointer follows the mouse.
constexpr const char* MOUSE_BUTTONS_ON = "\033[?1000h";
constexpr const char* MOUSE_BUTTONS_OFF = "\033[?1000l";
constexpr const char* MOUSE_SGR_ON = "\033[?1006h";
constexpr const char* MOUSE_SGR_OFF = "\033[?1006l";
constexpr const char* MOUSE_MOTION_ON = "\033[?1003h";
constexpr const char* MOUSE_MOTION_OFF = "\033[?1003l";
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
volatile std::sig_atomic_t resize_pending = 0;
int wake_pipe[2] = {-1, -1};  // a signal's byte wakes the poll
termios saved_termios{};
volatile std::sig_atomic_t termios_saved = 0;

void wake() {
  const char byte = 1;
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// The first signal is acted on by the program, which puts the terminal back in
// order and ends. A second one before that means the program cannot get there,
// most likely because a write to a terminal that stopped reading holds it: what
// waits to be sent is thrown away, so that the reset fits, and the process ends by
// the signal as the handler returns. Only async-signal-safe calls from here on.
extern "C" void on_termination_signal(int sig) {
  if (pending_signal == 0) {
    pending_signal = sig;
    wake();
    return;
  }
  tcflush(STDOUT_FILENO, TCOFLUSH);
  (void)!write(STDOUT_FILENO, EMERGENCY_RESET, sizeof EMERGENCY_RESET - 1);
  if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

extern "C" void on_window_change(int) {
  resize_pending = 1;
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

const char* capability(const char* name) { return has_capability(name) ? tigetstr(name) : ""; }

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

// The user's own ESCDELAY wins: over a slow link they may need a longer one.
std::uint64_t esc_delay_ms() {
  const char* env = std::getenv("ESCDELAY");
  if (env == nullptr || *env == '\0') return DEFAULT_ESC_DELAY_MS;
  char* end = nullptr;
  const long ms = std::strtol(env, &end, 10);
  if (*end != '\0' || ms < 0 || ms > ESCDELAY_MAX_MS) return DEFAULT_ESC_DELAY_MS;
  return static_cast<std::uint64_t>(ms);
}

// GNU screen holds a lone Esc until the next key arrives while any mouse mode is
// on, so there one Esc would do nothing and the next would count twice. tmux sets
// TMUX, and a screen outside it does not matter.
bool inside_gnu_screen() { return std::getenv("STY") != nullptr && std::getenv("TMUX") == nullptr; }

// Whether the terminal reports the mouse as xterm does: its entry names a mouse
// report, or it is an xterm.
bool terminal_has_mouse() {
  const char* term = std::getenv("TERM");
  return has_capability("kmous") || (term != nullptr && std::strstr(term, "xterm") != nullptr);
}

// Writes all of text to the terminal; a termination signal ends the attempt, so
// that the program can act on it even when the terminal stopped reading.
void send(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, left);
    if (n > 0) {
      text += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR && pending_signal == 0) {
      continue;
    } else {
      return;
    }
  }
}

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
  void take_new_size();
  // Waits up to wait_ms (-1: for ever) for input or a signal, and decodes all the
  // bytes that have arrived.
  void wait_for_input(int wait_ms);
  void read_input();
  void drain_wake_pipe();
  void undo_open();

  SCREEN* screen_ = nullptr;
  bool signals_installed_ = false;
  bool mouse_on_ = false;
  bool mouse_sgr_ = false;
  bool utf8_ = true;
  colour_depth depth_ = colour_depth::ansi8;
  std::string saved_locale_;
  std::array<struct sigaction, TERMINATION_SIGNALS.size()> old_termination_{};
  std::array<struct sigaction, CRASH_SIGNALS.size()> old_crash_{};
  struct sigaction old_winch_ {};
  input_decoder decoder_;
  std::vector<input_event> decoded_;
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
  // Before newterm, so that ncurses leaves these signals, the resize among them, to us.
  if (!install_signals()) {
    undo_open();
    return false;
  }
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr || !has_colors() || !window_big_enough(LINES, COLS) || !start_colours()) {
    undo_open();
    return false;
  }
  raw();
  noecho();
  nonl();
  // ncurses only draws: it must not look at the input for typeahead either.
  typeahead(-1);
  curs_set(0);
  cursor_visibility_ = 0;
  leaveok(stdscr, TRUE);
  // The keypad in application mode, as the terminal's entry asks for it.
  send(capability("smkx"));
  decoder_ = input_decoder(esc_delay_ms());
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
    send(MOUSE_MOTION_OFF);
    if (mouse_sgr_) send(MOUSE_SGR_OFF);
    send(MOUSE_BUTTONS_OFF);
    mouse_on_ = false;
  }
  send(capability("rmkx"));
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
  resize_pending = 0;
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  act.sa_handler = on_termination_signal;
  for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i)
    sigaction(TERMINATION_SIGNALS[i], &act, &old_termination_[i]);
  act.sa_handler = on_crash_signal;
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], &act, &old_crash_[i]);
  act.sa_handler = on_window_change;
  sigaction(SIGWINCH, &act, &old_winch_);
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
  if (!terminal_has_mouse() || inside_gnu_screen()) return false;
  mouse_sgr_ = std::strstr(capability("XM"), "1006") != nullptr;
  send(MOUSE_BUTTONS_ON);
  if (mouse_sgr_) send(MOUSE_SGR_ON);
  send(MOUSE_MOTION_ON);
  mouse_on_ = true;
  return true;
}

// ncurses learns of the new size here, and the terminal, which may have reflowed or
// dropped what it showed, is painted again.
void terminal_console::take_new_size() {
  resize_pending = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  resizeterm(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  if (shown_once_) draw(last_cells_, last_cursor_, true);
}

// Everything that has arrived, in one read: what came together is decoded together.
void terminal_console::read_input() {
  std::array<std::uint8_t, READ_CHUNK> bytes{};
  const ssize_t n = read(STDIN_FILENO, bytes.data(), bytes.size());
  if (n > 0) {
    decoder_.feed(bytes.data(), static_cast<std::size_t>(n), monotonic_ms(), decoded_);
  } else if ((n == 0 || (errno != EINTR && errno != EAGAIN)) && pending_signal == 0) {
    // The terminal has gone (see wait_for_input).
    pending_signal = SIGHUP;
  }
}

void terminal_console::drain_wake_pipe() {
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Sleeps in poll until input, a signal or the time: an idle program costs nothing.
void terminal_console::wait_for_input(int wait_ms) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  if (poll(fds, 2, wait_ms) <= 0) return;
  if ((fds[1].revents & POLLIN) != 0) drain_wake_pipe();
  if ((fds[0].revents & POLLIN) != 0) {
    read_input();
  } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && pending_signal == 0) {
    // A terminal that has hung up stays ready for ever with nothing to read. Its
    // SIGHUP goes only to the session's leader, which need not be us, and without it
    // the program would spin on the dead line: the hangup ends it as its SIGHUP would.
    pending_signal = SIGHUP;
  }
}

bool terminal_console::next_event(input_event& ev, std::uint64_t deadline_ms) {
  if (screen_ == nullptr) return false;
  bool looked = false;  // whether input that is already there has been read
  for (;;) {
    if (pending_signal != 0) {
      ev = input_event{.kind = input_kind::signal, .signal = pending_signal};
      pending_signal = 0;
      return true;
    }
    if (resize_pending != 0) take_new_size();
    const std::uint64_t now = monotonic_ms();
    decoder_.expire(now, decoded_);
    queue_.insert(queue_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (now >= deadline_ms && looked) return false;
    // The Esc delay may run out first; expire() above then acts on it.
    const std::uint64_t until = std::min(deadline_ms, decoder_.deadline());
    int wait_ms = -1;
    if (until != UINT64_MAX) {
      const std::uint64_t left = until > now ? until - now : 0;
      wait_ms = left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    }
    wait_for_input(wait_ms);
    looked = true;
  }
}

}  // namespace

console& the_terminal() {
  static terminal_console terminal;
  return terminal;
}
