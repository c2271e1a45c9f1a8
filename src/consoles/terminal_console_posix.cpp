// The terminal console: the 80 x 25 screen drawn on whatever terminal the user has
// by our own renderer, in the strings its terminfo entry gives; its input read and
// decoded here as PC events; and the terminal given back as it was on every way out,
// a crash and a suspension included. Only libtinfo is used, to read the entry.
#include "consoles/system_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "consoles/console_limits.h"
#include "consoles/input_decoder.h"
#include "consoles/screen_renderer.h"
#include "consoles/terminal_caps.h"
#include "consoles/terminal_writer.h"
#include "consoles/tty_wait.h"

namespace {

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
// The mouse modes off, each on its own, all of them, whichever were set: what every
// way out sends first.
constexpr const char* ALL_MOUSE_OFF = "\033[?1003l\033[?1002l\033[?1006l\033[?1000l";

// The kitty keyboard protocol: the question whether the terminal speaks it, with a
// primary device attributes request behind it that every terminal answers, so that
// the second answer alone says "no"; then "disambiguate escape codes" pushed, so that
// Esc arrives as CSI 27 u and needs no delay, and popped on the way out. The flags
// are kept per screen, so the pop goes before the main screen comes back.
constexpr const char* KITTY_KEYBOARD_QUERY = "\033[?u\033[c";
constexpr const char* KITTY_KEYBOARD_PUSH = "\033[>1u";
constexpr char KITTY_KEYBOARD_POP[] = "\033[<u";
// How long an Esc waits for the answers to arrive, so that an answer split by a slow
// link is never read as keys.
constexpr std::uint64_t REPLY_WAIT_MS = 500;

// ---- signals ----

// Every signal whose default would end the process: each gives the terminal back
// first. SIGXFSZ is not among them: the pilot file's writes ignore it and fail.
constexpr std::array TERMINATION_SIGNALS = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL) && defined(__linux__)
    SIGPOLL,  // elsewhere SIGIO is ignored by default
#endif
};
constexpr std::array CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// A stack overflow leaves no stack for the crash handler: it runs on one of its own.
alignas(16) char crash_stack[64 * 1024];

volatile std::sig_atomic_t pending_signal = 0;
// Set by the first termination signal and kept: once the program has taken it, it
// is on its way out, and a second one finds it giving the terminal back.
volatile std::sig_atomic_t termination_seen = 0;
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t suspend_pending = 0;
int wake_pipe[2] = {-1, -1};  // a signal's byte wakes the poll
termios saved_termios{};
volatile std::sig_atomic_t termios_saved = 0;
int saved_output_flags = -1;  // the terminal's file flags, put back on every way out
// Where the program writes: a description of the terminal of its own, non-blocking
// for good, or standard output where the terminal cannot be opened by name.
int out_fd = STDOUT_FILENO;
volatile std::sig_atomic_t kitty_keyboard_pushed = 0;

// What a crash or a second signal writes to give the terminal back, made from the
// terminal's entry at start-up, since a signal handler may not build it: the mouse
// off, the main screen, the cursor, plain attributes, the keypad in normal mode.
char emergency_reset[512];
std::size_t emergency_reset_size = 0;

void set_emergency_reset(const terminal_caps& caps) {
  const std::string text = std::string(ALL_MOUSE_OFF) + caps.rmcup + caps.cnorm + caps.sgr0 + caps.rmkx;
  emergency_reset_size = std::min(text.size(), sizeof emergency_reset);
  std::memcpy(emergency_reset, text.data(), emergency_reset_size);
}

// Only async-signal-safe calls.
void restore_terminal_from_handler(int termios_when) {
  if (saved_output_flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, saved_output_flags);
  if (kitty_keyboard_pushed) (void)!write(out_fd, KITTY_KEYBOARD_POP, sizeof KITTY_KEYBOARD_POP - 1);
  (void)!write(out_fd, emergency_reset, emergency_reset_size);
  if (termios_saved) tcsetattr(STDIN_FILENO, termios_when, &saved_termios);
}

void wake() {
  const char byte = 1;
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// The first signal is acted on by the program, which puts the terminal back in
// order and ends. A second one before it is done means it cannot get there, most
// likely because the terminal stopped reading and the tear-down waits for room:
// what waits to be sent is thrown away, so that the reset fits, and the process
// ends by the signal as the handler returns. Only async-signal-safe calls from here.
extern "C" void on_termination_signal(int sig) {
  if (termination_seen == 0) {
    termination_seen = 1;
    pending_signal = sig;
    wake();
    return;
  }
  tcflush(STDOUT_FILENO, TCOFLUSH);
  restore_terminal_from_handler(TCSANOW);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

extern "C" void on_window_change(int) {
  resize_pending = 1;
  wake();
}

// The terminal is given back before the process stops, by the program itself.
extern "C" void on_suspend(int) {
  suspend_pending = 1;
  wake();
}

// Only async-signal-safe calls: the process is in an unknown state.
extern "C" void on_crash_signal(int sig) {
  restore_terminal_from_handler(TCSAFLUSH);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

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
bool terminal_has_mouse(const terminal_caps& caps) {
  const char* term = std::getenv("TERM");
  return !caps.kmous.empty() || (term != nullptr && std::strstr(term, "xterm") != nullptr);
}

bool signal_waits() { return pending_signal != 0; }

// Everything to the terminal goes through here; a termination signal ends the
// attempt, so that the program can act on it even when the terminal stopped reading.
bool send(std::string_view bytes) {
  if (bytes.empty()) return true;
  const write_interrupt interrupt{wake_pipe[0], signal_waits};
  const write_outcome outcome = out_fd != STDOUT_FILENO ? write_nonblocking_terminal(out_fd, bytes, interrupt)
                                                         : write_terminal(out_fd, bytes, interrupt);
  return outcome == write_outcome::written;
}

// The terminal opened afresh for writing: a file description of our own, which can
// stay non-blocking without the shell's standard output becoming so. Standard output
// itself where that fails.
void open_own_output() {
  const char* name = ttyname(STDOUT_FILENO);
  const int fd = name != nullptr ? ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  out_fd = fd >= 0 ? fd : STDOUT_FILENO;
}

void close_own_output() {
  if (out_fd != STDOUT_FILENO) ::close(out_fd);
  out_fd = STDOUT_FILENO;
}

// The terminal's size as curses programs take it: the kernel's, unless LINES or
// COLUMNS say otherwise, and the entry's where the kernel does not know.
void terminal_size(const terminal_caps& caps, int& rows, int& cols) {
  winsize ws{};
  const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
  rows = known ? ws.ws_row : caps.entry_rows;
  cols = known ? ws.ws_col : caps.entry_cols;
  const auto from_env = [](const char* name, int& value) {
    const char* env = std::getenv(name);
    if (env == nullptr) return;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(env, &end, 10);
    // A number out of range is no size at all.
    if (end != env && errno == 0 && n > 0 && n <= INT_MAX) value = static_cast<int>(n);
  };
  from_env("LINES", rows);
  from_env("COLUMNS", cols);
}

// Raw input as curses programs set it: no line editing, echo, signals from keys,
// flow control or CR translation, one byte at a time; output not turning "\n" into
// "\r\n".
termios raw_mode(const termios& shell) {
  termios t = shell;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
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
    if (open_) send(caps_.bel);
  }

 private:
  bool install_signals();
  void restore_signals();
  // The terminal taken over and given back: modes, screen, keypad, mouse.
  void take_terminal();
  void give_terminal_back();
  void draw(const screen_cells& cells, const cursor_state& cursor);
  void take_new_size();
  void suspend();
  std::string mouse_modes(bool on) const;
  // Waits up to wait_ms (-1: for ever) for input or a signal, and decodes all the
  // bytes that have arrived.
  void wait_for_input(int wait_ms);
  void read_input();
  void drain_wake_pipe();
  void undo_open();
  void ask_keyboard_protocol();
  void take_replies();

  bool open_ = false;
  bool signals_installed_ = false;
  bool mouse_on_ = false;
  bool mouse_sgr_ = false;
  terminal_caps caps_;
  std::optional<screen_renderer> renderer_;
  int rows_ = SCREEN_ROWS, cols_ = SCREEN_COLS;
  std::string saved_locale_;
  std::array<struct sigaction, TERMINATION_SIGNALS.size()> old_termination_{};
  std::array<struct sigaction, CRASH_SIGNALS.size()> old_crash_{};
  std::vector<struct sigaction> old_realtime_;  // SIGRTMIN.. end a process too
  stack_t old_signal_stack_{};
  struct sigaction old_winch_ {};
  struct sigaction old_tstp_ {};
  input_decoder decoder_;
  // Events decoded and not yet handed out: those from taken_ on, in order.
  std::vector<input_event> decoded_;
  std::size_t taken_ = 0;
  // The last read took everything there was, and no wait has begun since: a look
  // without waiting would find nothing new, so it is spared.
  bool drained_ = false;
  cursor_state last_cursor_{};  // with the renderer's cells, the last screen shown, once shown_once_
  bool shown_once_ = false;
  // The kitty keyboard protocol: asked once after the first frame; pushed once the
  // terminal says it speaks it.
  bool keyboard_asked_ = false;
  bool keyboard_pushed_ = false;
};

// ---- opening and closing ----

bool terminal_console::open() {
  if (open_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;

  // Only the character set matters here (UTF-8 or not); loading every other part of
  // the user's locale would cost a start-up some fifty system calls for nothing.
  const char* locale_now = std::setlocale(LC_CTYPE, nullptr);
  saved_locale_ = locale_now != nullptr ? locale_now : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  if (!load_terminal_caps(nullptr, caps_) || !caps_.usable()) {
    std::setlocale(LC_CTYPE, saved_locale_.c_str());
    return false;
  }
  terminal_size(caps_, rows_, cols_);
  if (!window_big_enough(rows_, cols_)) {
    std::setlocale(LC_CTYPE, saved_locale_.c_str());
    return false;
  }

  if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) termios_saved = 1;
  saved_output_flags = fcntl(STDOUT_FILENO, F_GETFL);
  set_emergency_reset(caps_);
  keyboard_asked_ = keyboard_pushed_ = false;
  kitty_keyboard_pushed = 0;
  open_own_output();
  if (!install_signals()) {
    undo_open();
    return false;
  }
  renderer_.emplace(caps_, utf8 ? glyph_set::unicode : glyph_set::ascii);
  renderer_->set_size(rows_, cols_);
  open_ = true;
  take_terminal();
  decoder_ = input_decoder(esc_delay_ms());
  decoder_.use_entry_keys(caps_.keys);
  decoded_.clear();
  taken_ = 0;
  shown_once_ = false;
  return true;
}

// In the order curses takes it: raw modes, the alternate screen, the whole screen
// as the scrolling region, the keypad in application mode (as the entry asks for
// it), the cursor hidden, and the mouse once the program asks for it. No wait for
// output to drain: a terminal that stopped reading would hold it.
void terminal_console::take_terminal() {
  if (termios_saved) {
    const termios raw = raw_mode(saved_termios);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::string setup = caps_.smcup;
  if (keyboard_pushed_) {  // back from a suspension
    setup += KITTY_KEYBOARD_PUSH;
    kitty_keyboard_pushed = 1;
  }
  if (!caps_.csr.empty()) setup += cap_expand(caps_.csr, 0, rows_ - 1);
  setup += caps_.smkx;
  setup += caps_.civis;
  renderer_->cursor_hidden();
  if (mouse_on_) setup += mouse_modes(true);
  send(setup);
}

// Mouse off, keypad back, the cursor shown, plain attributes once, the cursor to
// the last line (where a terminal without an alternate screen goes on), the main
// screen, and the shell's modes.
void terminal_console::give_terminal_back() {
  std::string teardown;
  if (keyboard_pushed_) teardown += KITTY_KEYBOARD_POP;
  if (mouse_on_) teardown += mouse_modes(false);
  teardown += caps_.rmkx;
  teardown += caps_.cnorm;
  teardown += renderer_->finish();
  teardown += cap_expand(caps_.cup, rows_ - 1, 0);
  teardown += caps_.rmcup;
  send(teardown);
  kitty_keyboard_pushed = 0;
  if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  if (saved_output_flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, saved_output_flags);
}

// Puts back everything open() did, in reverse order.
void terminal_console::undo_open() {
  restore_signals();
  close_own_output();
  std::setlocale(LC_CTYPE, saved_locale_.c_str());
}

void terminal_console::close() {
  if (!open_) return;
  give_terminal_back();
  mouse_on_ = false;
  open_ = false;
  renderer_.reset();
  restore_signals();
  close_own_output();
  decoded_.clear();
  taken_ = 0;
  std::setlocale(LC_CTYPE, saved_locale_.c_str());
}

bool terminal_console::install_signals() {
  if (pipe(wake_pipe) != 0) return false;
  for (int fd : wake_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  pending_signal = 0;
  termination_seen = 0;
  resize_pending = 0;
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  act.sa_handler = on_termination_signal;
  for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i)
    sigaction(TERMINATION_SIGNALS[i], &act, &old_termination_[i]);
#if defined(SIGRTMIN)
  old_realtime_.assign(static_cast<std::size_t>(SIGRTMAX - SIGRTMIN + 1), {});
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &act, &old_realtime_[sig - SIGRTMIN]);
#endif
  stack_t own_stack{};
  own_stack.ss_sp = crash_stack;
  own_stack.ss_size = sizeof crash_stack;
  sigaltstack(&own_stack, &old_signal_stack_);
  act.sa_handler = on_crash_signal;
  act.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], &act, &old_crash_[i]);
  act.sa_flags = 0;
  act.sa_handler = on_window_change;
  sigaction(SIGWINCH, &act, &old_winch_);
  suspend_pending = 0;
  act.sa_handler = on_suspend;
  sigaction(SIGTSTP, &act, &old_tstp_);
  signals_installed_ = true;
  return true;
}

void terminal_console::restore_signals() {
  if (!signals_installed_) return;
  sigaction(SIGTSTP, &old_tstp_, nullptr);
  sigaction(SIGWINCH, &old_winch_, nullptr);
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], &old_crash_[i], nullptr);
  sigaltstack(&old_signal_stack_, nullptr);
#if defined(SIGRTMIN)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &old_realtime_[sig - SIGRTMIN], nullptr);
#endif
  for (std::size_t i = 0; i < TERMINATION_SIGNALS.size(); ++i)
    sigaction(TERMINATION_SIGNALS[i], &old_termination_[i], nullptr);
  termios_saved = 0;
  for (int& fd : wake_pipe) {
    ::close(fd);
    fd = -1;
  }
  signals_installed_ = false;
}

// ---- output ----

// Sends what the renderer makes of the screen, in one write. An update cut short by
// a signal leaves the terminal unknown: the next one paints it all.
void terminal_console::draw(const screen_cells& cells, const cursor_state& cursor) {
  if (!send(renderer_->update(cells, cursor))) renderer_->forget();
}

void terminal_console::show(const screen_cells& cells, const cursor_state& cursor) {
  if (!open_) return;
  draw(cells, cursor);
  last_cursor_ = cursor;
  shown_once_ = true;
  if (!keyboard_asked_) ask_keyboard_protocol();
}

// After the first frame, never before it: the answer takes a round trip, and until
// it comes Esc waits its delay as on any terminal.
void terminal_console::ask_keyboard_protocol() {
  keyboard_asked_ = true;
  if (send(KITTY_KEYBOARD_QUERY)) decoder_.await_reply_until(monotonic_ms() + REPLY_WAIT_MS);
}

void terminal_console::take_replies() {
  const unsigned replies = decoder_.take_replies();
  if ((replies & input_decoder::KITTY_KEYBOARD_REPLY) == 0 || keyboard_pushed_ || !keyboard_asked_) return;
  // Set before the push goes out: a crash in between pops once too often, which a
  // terminal takes as nothing to pop.
  keyboard_pushed_ = true;
  kitty_keyboard_pushed = 1;
  send(KITTY_KEYBOARD_PUSH);
}

// ---- input ----

bool terminal_console::enable_mouse() {
  if (!open_) return false;
  if (mouse_on_) return true;
  if (!terminal_has_mouse(caps_) || inside_gnu_screen()) return false;
  mouse_sgr_ = caps_.xm.find("1006") != std::string::npos;
  mouse_on_ = true;
  decoder_.set_mouse(true);
  send(mouse_modes(true));
  return true;
}

std::string terminal_console::mouse_modes(bool on) const {
  if (on) return std::string(MOUSE_BUTTONS_ON) + (mouse_sgr_ ? MOUSE_SGR_ON : "") + MOUSE_MOTION_ON;
  return std::string(MOUSE_MOTION_OFF) + (mouse_sgr_ ? MOUSE_SGR_OFF : "") + MOUSE_BUTTONS_OFF;
}

// The terminal, which may have reflowed or dropped what it showed, is painted again
// at its new size.
void terminal_console::take_new_size() {
  resize_pending = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  rows_ = ws.ws_row;
  cols_ = ws.ws_col;
  renderer_->set_size(rows_, cols_);
  if (shown_once_) draw(renderer_->cells(), last_cursor_);
}

// Ctrl-Z in the shell's sense (a SIGTSTP from outside: raw mode turns the key into
// a key): the terminal is given back, the process stops, and once continued takes
// the terminal again and paints it whole, at whatever size it now has.
void terminal_console::suspend() {
  suspend_pending = 0;
  give_terminal_back();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t only_tstp;
  sigemptyset(&only_tstp);
  sigaddset(&only_tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only_tstp, nullptr);
  raise(SIGTSTP);
  // Continued.
  sigaction(SIGTSTP, &ours, nullptr);
  if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) termios_saved = 1;
  saved_output_flags = fcntl(STDOUT_FILENO, F_GETFL);
  terminal_size(caps_, rows_, cols_);
  renderer_->set_size(rows_, cols_);
  take_terminal();
  if (shown_once_) draw(renderer_->cells(), last_cursor_);
}

// Everything that has arrived, in one read: what came together is decoded together.
void terminal_console::read_input() {
  std::array<std::uint8_t, READ_CHUNK> bytes;  // not cleared: the read fills what is used
  const ssize_t n = read(STDIN_FILENO, bytes.data(), bytes.size());
  drained_ = n > 0 && static_cast<std::size_t>(n) < bytes.size();
  if (n > 0) {
    decoder_.feed(bytes.data(), static_cast<std::size_t>(n), monotonic_ms(), decoded_);
    take_replies();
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

// Sleeps until input, a signal or the time: an idle program costs nothing.
void terminal_console::wait_for_input(int wait_ms) {
  drained_ = false;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  if (tty_poll(fds, 2, wait_ms) <= 0) return;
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
  if (!open_) return false;
  bool looked = drained_;  // whether input that is already there has been read
  for (;;) {
    if (pending_signal != 0) {
      ev = input_event{.kind = input_kind::signal, .signal = pending_signal};
      pending_signal = 0;
      return true;
    }
    if (suspend_pending != 0) suspend();
    if (resize_pending != 0) take_new_size();
    const std::uint64_t now = monotonic_ms();
    decoder_.expire(now, decoded_);
    if (taken_ < decoded_.size()) {
      ev = decoded_[taken_++];
      if (taken_ == decoded_.size()) {
        decoded_.clear();
        taken_ = 0;
      }
      return true;
    }
    if (now >= deadline_ms && looked) return false;
    // The Esc delay may run out first; expire() above then acts on it.
    const std::uint64_t until = std::min(deadline_ms, decoder_.deadline());
    wait_for_input(static_cast<int>(wait_ms_until(until, now, INT_MAX)));
    looked = true;
  }
}

}  // namespace

console& the_console() {
  static terminal_console terminal;
  return terminal;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

void die_of_signal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);  // only if the signal was blocked
}

int program_exit_status(int status) { return status; }

void clear_text_screen(std::FILE* out) {
  if (isatty(fileno(out))) std::fputs("\033[H\033[2J", out);
}
