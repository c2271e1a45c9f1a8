#include "harness/vterm_harness.h"

#include "harness/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr int READ_SLICE_MS = 20;

// The program's colours, as it sends them, back to CGA numbers: ANSI order on 8 and
// 16 colours, cube entries on 256.
constexpr std::array<int, 8> ANSI_TO_CGA = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 16> CGA_IN_256 = {16, 19, 34, 37, 124, 127, 130, 145,
                                            59, 63, 83, 87, 203, 207, 227, 231};

}  // namespace

int vterm_colour_to_cga(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_RGB(&c)) {
    // The VGA colour it is, as near as the 256-colour cube comes to it: each channel
    // within 10 of its value (0x55 is 0x5F there).
    constexpr int TOLERANCE = 10;
    for (int i = 0; i < 16; ++i) {
      const std::uint32_t vga = VGA_PALETTE[static_cast<std::size_t>(i)];
      const int channels[3][2] = {{c.rgb.red, static_cast<int>(vga >> 16 & 0xFF)},
                                  {c.rgb.green, static_cast<int>(vga >> 8 & 0xFF)},
                                  {c.rgb.blue, static_cast<int>(vga & 0xFF)}};
      bool near = true;
      for (const auto& ch : channels) near = near && std::abs(ch[0] - ch[1]) <= TOLERANCE;
      if (near) return i;
    }
    return -1;
  }
  const int idx = c.indexed.idx;
  if (idx < 8) return ANSI_TO_CGA[static_cast<std::size_t>(idx)];
  if (idx < 16) return ANSI_TO_CGA[static_cast<std::size_t>(idx - 8)] + 8;
  for (int i = 0; i < 16; ++i)
    if (CGA_IN_256[static_cast<std::size_t>(i)] == idx) return i;
  return -1;
}

namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

vterm_harness::vterm_harness(options opts) : opts_(std::move(opts)) {
  vt_ = vterm_new(opts_.rows, opts_.cols);
  // Without UTF-8 the box glyphs come apart into wrong cells.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &vterm_harness::on_settermprop;
  callbacks_.bell = &vterm_harness::on_bell;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  // Without the alternate screen, leaving it could not be checked.
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm 0.1.4 crashes on first use without a reset.
  vterm_screen_reset(screen_, 1);
  if (!opts_.earlier_text.empty()) feed(opts_.earlier_text.data(), opts_.earlier_text.size());
}

vterm_harness::~vterm_harness() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

std::vector<std::string> vterm_harness::child_environment() const {
  std::map<std::string, std::optional<std::string>> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // CI may have no terminal type or locale at all.
  vars["TERM"] = "xterm-256color";
  vars["LC_ALL"] = "C.UTF-8";
  vars.erase("LINES");
  vars.erase("COLUMNS");
  for (const auto& [name, value] : opts_.env) vars[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : vars)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

bool vterm_harness::start() {
  std::vector<std::string> args = {KESTREL_BINARY};
  args.insert(args.end(), opts_.args.begin(), opts_.args.end());
  if (!opts_.command.empty()) args = opts_.command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = child_environment();
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Opened before the fork, so the child only duplicates descriptors.
  int out_fd = -1;
  if (!opts_.stdout_path.empty()) {
    out_fd = ::open(opts_.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_fd < 0) return false;
  }

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(opts_.rows);
  ws.ws_col = static_cast<unsigned short>(opts_.cols);
  // The child must not inherit and then print what the test runner has buffered.
  std::fflush(nullptr);
  pid_ = fork_on_pseudo_terminal(&master_, ws);
  if (pid_ < 0) {
    if (out_fd >= 0) close(out_fd);
    return false;
  }
  if (pid_ == 0) {
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    // Crash tests kill the program with SIGSEGV and SIGABRT: no core files.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (opts_.memory_limit_bytes != 0) {
      const rlimit memory{opts_.memory_limit_bytes, opts_.memory_limit_bytes};
      setrlimit(RLIMIT_AS, &memory);
    }
#ifdef __linux__
    if (opts_.cpu >= 0) {
      cpu_set_t only;
      CPU_ZERO(&only);
      CPU_SET(opts_.cpu, &only);
      sched_setaffinity(0, sizeof only, &only);
    }
#endif
    // The child keeps this process's memory, so its environment is set here, for
    // its own code or the program it starts (looked up in its PATH).
    environ = envp.data();
    if (opts_.child_main) {
      const int status = opts_.child_main();
      std::fflush(nullptr);
      _exit(status);
    }
    if (opts_.as_nobody && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out_fd >= 0) close(out_fd);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

// ---- the terminal side ----

int vterm_harness::on_settermprop(VTermProp prop, VTermValue* val, void* self) {
  auto* h = static_cast<vterm_harness*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) h->cursor_visible_ = val->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) h->alt_screen_ = val->boolean != 0;
  return 1;
}

int vterm_harness::on_bell(void* self) {
  ++static_cast<vterm_harness*>(self)->bells_;
  return 1;
}

void vterm_harness::feed(const char* bytes, std::size_t len) {
  if (opts_.kitty_keyboard) answer_keyboard_protocol();
  const std::string expanded = rep_.expand(bytes, len);
  vterm_input_write(vt_, expanded.data(), expanded.size());
  send_replies();
}

std::string rep_expander::expand(const char* bytes, std::size_t len) {
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (at) {
      case state::text:
        if (b == 0x1B) {
          at = state::escape;
          sequence.assign(1, static_cast<char>(b));
          continue;
        }
        out += static_cast<char>(b);
        if (b >= 0x20 && b < 0x7F) {
          last_char.assign(1, static_cast<char>(b));
          partial.clear();
        } else if (b >= 0xC0) {
          partial.assign(1, static_cast<char>(b));
        } else if (b >= 0x80 && !partial.empty()) {
          partial += static_cast<char>(b);
          const auto lead = static_cast<unsigned char>(partial[0]);
          const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
          if (partial.size() == need) last_char = partial;
        }
        continue;
      case state::escape:
        sequence += static_cast<char>(b);
        if (b == '[') {
          at = state::csi;
        } else if (b == ']' || b == 'P') {
          at = state::string;
        } else if (b < 0x20 || b > 0x2F) {  // not an intermediate byte: the end
          out += sequence;
          at = state::text;
        }
        continue;
      case state::csi:
        sequence += static_cast<char>(b);
        if (b < 0x40 || b > 0x7E) continue;
        if (b == 'b') {
          const int n = sequence.size() > 3 ? std::atoi(sequence.c_str() + 2) : 1;
          for (int k = 0; k < n; ++k) out += last_char;
        } else {
          out += sequence;
        }
        at = state::text;
        continue;
      case state::string:
        sequence += static_cast<char>(b);
        if (b == 0x07 || (b == '\\' && sequence[sequence.size() - 2] == 0x1B)) {
          out += sequence;
          at = state::text;
        }
        continue;
    }
  }
  return out;
}

// The kitty keyboard protocol's question, pushes and pops, in the order the program
// sent them; the answer goes out before libvterm answers whatever came after it.
void vterm_harness::answer_keyboard_protocol() {
  std::size_t at = keyboard_scan_from_;
  for (;;) {
    const std::size_t start = output_.find("\x1b[", at);
    if (start == std::string::npos) {
      at = output_.size();
      break;
    }
    std::size_t end = start + 2;
    while (end < output_.size() && (output_[end] < 0x40 || output_[end] > 0x7E)) ++end;
    if (end >= output_.size()) {  // the rest comes with the next read
      at = start;
      break;
    }
    const std::string_view seq(output_.data() + start, end + 1 - start);
    if (seq == "\x1b[?u") {
      const std::string reply = "\x1b[?" + std::to_string(keyboard_flags()) + "u";
      write_to_program(reply.data(), reply.size());
    } else if (seq == "\x1b[>1u") {
      keyboard_stack_.push_back(1);
    } else if (seq == "\x1b[<u" && !keyboard_stack_.empty()) {
      keyboard_stack_.pop_back();
    }
    at = end + 1;
  }
  keyboard_scan_from_ = at;
}

// The terminal's answers (to queries, and the keys and mouse reports) go back to the
// program.
void vterm_harness::send_replies() {
  char buf[4096];
  std::size_t n = 0;
  while ((n = vterm_output_read(vt_, buf, sizeof buf)) > 0) write_to_program(buf, n);
}

void vterm_harness::write_to_program(const char* bytes, std::size_t n) {
  if (master_ < 0) return;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(master_, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, READ_SLICE_MS);
    } else {
      return;
    }
  }
}

// Reads what the program wrote, waiting up to wait_ms for the first bytes. False
// once the program's side of the terminal is closed and nothing is left.
bool vterm_harness::read_some(int wait_ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // EIO: every descriptor on the program's side is closed
  }
}

void vterm_harness::pump(int ms) {
  const std::int64_t end = now_ms() + ms;
  do {
    read_some(READ_SLICE_MS);
  } while (now_ms() < end);
}

// ---- input ----

// CSI u, as a terminal with "disambiguate escape codes" on sends a key: its number,
// and 1 + the modifier bits (which libvterm counts as the protocol does).
static std::string csi_u(std::uint32_t number, VTermModifier mod) {
  std::string s = "\x1b[" + std::to_string(number);
  if (mod != VTERM_MOD_NONE) s += ";" + std::to_string(1 + static_cast<int>(mod));
  return s + "u";
}

void vterm_harness::key(VTermKey k, VTermModifier mod) {
  if (k == VTERM_KEY_ESCAPE && (keyboard_flags() & 1) != 0) return send_bytes(csi_u(0x1B, mod));
  vterm_keyboard_key(vt_, k, mod);
  send_replies();
}

void vterm_harness::type(const std::u32string& text, VTermModifier mod) {
  for (char32_t c : text) {
    if ((keyboard_flags() & 1) != 0 && (mod & (VTERM_MOD_ALT | VTERM_MOD_CTRL)) != 0) {
      send_bytes(csi_u(static_cast<std::uint32_t>(c), mod));
      continue;
    }
    vterm_keyboard_unichar(vt_, static_cast<std::uint32_t>(c), mod);
  }
  send_replies();
}

void vterm_harness::mouse_move(int row, int col) {
  vterm_mouse_move(vt_, row, col, VTERM_MOD_NONE);
  send_replies();
}

void vterm_harness::mouse_button(int button, bool pressed) {
  vterm_mouse_button(vt_, button, pressed, VTERM_MOD_NONE);
  send_replies();
}

void vterm_harness::click(int row, int col) {
  mouse_move(row, col);
  mouse_button(1, true);
  mouse_button(1, false);
}

void vterm_harness::send_bytes(const std::string& bytes) { write_to_program(bytes.data(), bytes.size()); }

void vterm_harness::resize(int rows, int cols) {
  opts_.rows = rows;
  opts_.cols = cols;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel tells the program with SIGWINCH.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void vterm_harness::send_signal(int sig) {
  if (running()) kill(pid_, sig);
}

// ---- reading the screen ----

std::pair<int, int> vterm_harness::cursor_position() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

bool vterm_harness::cooked_mode() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

vterm_harness::screen_cell vterm_harness::cell_at(int row, int col) {
  VTermScreenCell c{};
  screen_cell out;
  if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) return out;
  // Cells never written hold 0, which shows as a blank.
  out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  out.fg = vterm_colour_to_cga(c.fg);
  out.bg = vterm_colour_to_cga(c.bg);
  out.bold = c.attrs.bold != 0;
  out.blink = c.attrs.blink != 0;
  out.reverse = c.attrs.reverse != 0;
  // Reverse video over two colours of the program's shows them swapped, which is
  // all the user sees; over the terminal's defaults it stays a flag.
  if (out.reverse && out.fg >= 0 && out.bg >= 0) {
    std::swap(out.fg, out.bg);
    out.reverse = false;
  }
  return out;
}

std::string vterm_harness::text_at(int row, int col, int len) {
  std::string text;
  for (int c = col; c < col + len && c < opts_.cols; ++c) append_utf8(text, cell_at(row, c).ch);
  return text;
}

std::string vterm_harness::row_text(int row) { return text_at(row, 0, opts_.cols); }

bool vterm_harness::mode_set_then_reset(int mode) const {
  const std::string prefix = "\033[?" + std::to_string(mode);
  const std::size_t set = output_.rfind(prefix + "h");
  const std::size_t reset = output_.rfind(prefix + "l");
  return set != std::string::npos && reset != std::string::npos && reset > set;
}

std::size_t vterm_harness::count_in_output(const std::string& seq, std::size_t from) const {
  std::size_t count = 0;
  for (std::size_t at = output_.find(seq, from); at != std::string::npos; at = output_.find(seq, at + 1))
    ++count;
  return count;
}

bool vterm_harness::wait_for(const std::function<bool()>& cond, int timeout_ms) {
  const std::int64_t end = now_ms() + timeout_ms;
  for (;;) {
    if (cond()) return true;
    if (now_ms() >= end) return false;
    if (!read_some(READ_SLICE_MS)) {
      pollfd none{-1, 0, 0};
      poll(&none, 0, READ_SLICE_MS);  // nothing more can come; give cond its last looks
    }
  }
}

bool vterm_harness::wait_for_text(int row, int col, const std::string& text, int timeout_ms) {
  return wait_for(
      [&] {
        const std::string shown = text_at(row, col, opts_.cols - col);
        return shown.compare(0, text.size(), text) == 0;
      },
      timeout_ms);
}

bool vterm_harness::wait_exit(exit_result& result, int timeout_ms) {
  const std::int64_t end = now_ms() + timeout_ms;
  while (!exited_) {
    const pid_t r = waitpid(pid_, &wait_status_, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      break;
    }
    if (now_ms() >= end) return false;
    if (!read_some(READ_SLICE_MS)) {
      pollfd none{-1, 0, 0};
      poll(&none, 0, READ_SLICE_MS);
    }
  }
  // What the program wrote last, such as leaving the alternate screen, is still
  // waiting in the pseudo-terminal.
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !read_some(0)) break;
  }
  result.exited = WIFEXITED(wait_status_);
  result.status = result.exited ? WEXITSTATUS(wait_status_) : -1;
  result.signal = WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
  return true;
}
