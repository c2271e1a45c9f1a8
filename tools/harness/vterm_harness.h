// Runs the real kestrel binary in a pseudo-terminal whose screen is libvterm, so a
// test can type keys, move and click the mouse, and read back glyphs and colours as
// the user would see them, along with every byte the program sent.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "textwin/cp437.h"  // append_utf8, for the tests that read cells as text

// The VGA palette by CGA colour number, 0xRRGGBB: the colours a direct-colour
// terminal is sent, and those the screen pictures are drawn in.
inline constexpr std::array<std::uint32_t, 16> VGA_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A colour libvterm holds, as the CGA number it was sent for (ANSI order on 8 and 16
// colours, cube entries on 256, the VGA palette in RGB within what the cube comes
// to); -1 for the default or any other.
int vterm_colour_to_cga(const VTermColor& c);


// libvterm 0.1.4 ignores REP (CSI n b), which terminfo gives xterm for runs of one
// character; xterm repeats the last character, and so does this, on the way in.
struct rep_expander {
  enum class state : std::uint8_t { text, escape, csi, string } at = state::text;
  std::string sequence;  // the escape sequence read so far
  std::string last_char; // the last character shown, as UTF-8
  std::string partial;   // a UTF-8 character not yet complete
  std::string expand(const char* bytes, std::size_t len);
};

class vterm_harness {
 public:
  struct options {
    std::vector<std::string> args;  // after the program name
    // When set, this command line runs instead of the program (looked up in PATH),
    // e.g. to run it inside tmux.
    std::vector<std::string> command;
    int rows = 25;
    int cols = 80;
    // Added to or replacing the test's environment; nullopt removes the variable.
    // TERM=xterm-256color and LC_ALL=C.UTF-8 are set unless named here.
    std::map<std::string, std::optional<std::string>> env;
    std::string stdout_path;  // when set, the program's standard output goes there
    bool as_nobody = false;   // run as user and group 65534
    std::string earlier_text; // on the screen before the program starts, as a shell left it
    // When set, the child runs this instead of the program (for checks that drive the
    // library's terminal console directly); its result is the exit status.
    std::function<int()> child_main;
    // The terminal speaks the kitty keyboard protocol, as kitty does: it answers
    // CSI ? u with its flags, keeps the flags the program pushes and pops, and while
    // "disambiguate escape codes" is on sends Esc and Alt keys in CSI u form.
    bool kitty_keyboard = false;
    // When set, the program's address space is limited to this many bytes.
    std::size_t memory_limit_bytes = 0;
    // When set, the program runs on this CPU only (on Linux; elsewhere it runs where
    // the system puts it): a benchmark keeps every program where the others ran,
    // since the time of a wake-up depends on the CPU.
    int cpu = -1;
  };

  // One screen cell; colours are CGA numbers 0-15, or -1 for the terminal's default.
  struct screen_cell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    // Reverse video over the terminal's default colours; over two of the program's
    // colours they are given swapped instead, as the user sees them.
    bool reverse = false;
  };

  struct exit_result {
    bool exited = false;  // ended by exit(); status holds its code
    int status = -1;
    int signal = 0;       // the signal that ended it, or 0
  };

  explicit vterm_harness(options opts);
  ~vterm_harness();
  vterm_harness(const vterm_harness&) = delete;
  vterm_harness& operator=(const vterm_harness&) = delete;

  // Starts the program; false when the pseudo-terminal or the fork failed.
  bool start();

  // ---- input, as the terminal would send it ----
  void key(VTermKey k, VTermModifier mod = VTERM_MOD_NONE);
  void function_key(int n) { key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(n))); }
  void type(const std::u32string& text, VTermModifier mod = VTERM_MOD_NONE);
  void mouse_move(int row, int col);
  void mouse_button(int button, bool pressed);  // 1 left, 2 middle, 3 right
  void click(int row, int col);                  // move there, press and release the left button
  // Bytes as they stand, in one write, as a terminal, a paste or a link may send them.
  void send_bytes(const std::string& bytes);
  void resize(int rows, int cols);
  void send_signal(int sig);

  // ---- reading the screen ----
  screen_cell cell_at(int row, int col);
  std::string row_text(int row);  // UTF-8, trailing blanks kept
  std::string text_at(int row, int col, int len);
  bool cursor_visible() const { return cursor_visible_; }
  // The terminal cursor's cell, row first.
  std::pair<int, int> cursor_position() const;
  // The terminal's line discipline as the program left it: echo and line editing on.
  bool cooked_mode() const;
  bool alt_screen() const { return alt_screen_; }
  int bells() const { return bells_; }
  // Everything the program wrote to the terminal so far.
  const std::string& output() const { return output_; }
  // True when the program set DEC private mode `mode` (ESC [ ? mode h) and its last
  // word on it was to reset it (ESC [ ? mode l).
  bool mode_set_then_reset(int mode) const;
  // The kitty keyboard flags in force: those last pushed and not popped, or 0.
  int keyboard_flags() const { return keyboard_stack_.empty() ? 0 : keyboard_stack_.back(); }
  // Counts occurrences of seq in the output from offset from on.
  std::size_t count_in_output(const std::string& seq, std::size_t from = 0) const;

  // Reads the program's output until cond holds or timeout_ms passes.
  bool wait_for(const std::function<bool()>& cond, int timeout_ms);
  bool wait_for_text(int row, int col, const std::string& text, int timeout_ms);
  // Waits for the program to end, reading its last output; false at the timeout.
  bool wait_exit(exit_result& result, int timeout_ms);
  // Reads whatever output arrives within ms milliseconds.
  void pump(int ms);

  int rows() const { return opts_.rows; }
  int cols() const { return opts_.cols; }
  bool running() const { return pid_ > 0 && !exited_; }
  // The program's process, for reading its figures from /proc; -1 before start().
  pid_t pid() const { return pid_; }

 private:
  static int on_settermprop(VTermProp prop, VTermValue* val, void* self);
  static int on_bell(void* self);
  void feed(const char* bytes, std::size_t len);
  void send_replies();
  void answer_keyboard_protocol();
  void write_to_program(const char* bytes, std::size_t n);
  bool read_some(int wait_ms);
  std::vector<std::string> child_environment() const;

  options opts_;
  rep_expander rep_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  std::string output_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int bells_ = 0;
  std::size_t keyboard_scan_from_ = 0;  // output before this has been looked at
  std::vector<int> keyboard_stack_;
};
