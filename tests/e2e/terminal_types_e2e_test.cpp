// The whole program on every terminal type its users have, under a UTF-8 and a plain
// ASCII locale: a session through each of its screens, a resize and a suspension,
// and after every step each cell the terminal shows held against the screen the
// program meant to show, which the program's own console records as it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"
#include "shell/shell.h"
#include "terminal_cell_check.h"
#include "consoles/terminal_caps.h"
#include "consoles/system_console.h"
#include "textwin/textwin.h"

namespace {

// A console that passes everything on to the terminal's and appends each screen it
// is shown to a file, as one frame: the cells, then the cursor.
class recording_console final : public console {
 public:
  recording_console(console& inner, const std::string& path)
      : inner_(inner), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~recording_console() override {
    if (fd_ >= 0) ::close(fd_);
  }
  recording_console(const recording_console&) = delete;
  recording_console& operator=(const recording_console&) = delete;

  bool open() override { return inner_.open(); }
  void close() override { inner_.close(); }
  bool enable_mouse() override { return inner_.enable_mouse(); }
  void show(const screen_cells& cells, const cursor_state& cursor) override {
    const int where[3] = {cursor.row, cursor.col, cursor.visible ? 1 : 0};
    (void)!::write(fd_, cells.data(), sizeof cells);
    (void)!::write(fd_, where, sizeof where);
    inner_.show(cells, cursor);
  }
  bool next_event(input_event& ev, std::uint64_t deadline_ms) override { return inner_.next_event(ev, deadline_ms); }
  std::uint64_t now_ms() override { return inner_.now_ms(); }
  void beep() override { inner_.beep(); }

 private:
  console& inner_;
  int fd_;
};

constexpr std::size_t FRAME_SIZE = sizeof(screen_cells) + 3 * sizeof(int);

struct frame {
  screen_cells cells{};
  cursor_state cursor{};
};

// The last screen the program showed; false before the first.
bool last_frame(const std::string& path, frame& out) {
  const std::vector<std::uint8_t> bytes = read_file_bytes(path);
  if (bytes.size() < FRAME_SIZE) return false;
  const std::size_t at = (bytes.size() / FRAME_SIZE - 1) * FRAME_SIZE;
  std::memcpy(out.cells.data(), bytes.data() + at, sizeof out.cells);
  int where[3];
  std::memcpy(where, bytes.data() + at + sizeof out.cells, sizeof where);
  out.cursor = cursor_state{where[0], where[1], where[2] != 0};
  return true;
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "kestrel_terminal_types_" + std::to_string(getpid()) + "_" + name;
}

// How a scripted terminal takes REP and the cursor position request.
struct repeat_terminal {
  bool ignores_repeat = false;
  bool answers_position = true;
};

class terminal_session {
 public:
  terminal_session(const char* term, const char* locale, const std::string& pilot_path, const std::string& log,
                   repeat_terminal rt = {})
      : log_(log) {
    terminal_caps caps;
    eight_colours_ = load_terminal_caps(term, caps) && caps.depth() == colour_depth::ansi8;
    cursor_shown_ = caps.cnorm;
    clear_ = caps.clear;
    unicode_ = std::string(locale) != "C";
    vterm_harness::options o;
    o.env["TERM"] = term;
    o.env["LC_ALL"] = locale;
    o.repeat_ignored = rt.ignores_repeat;
    o.no_position_reply = !rt.answers_position;
    o.child_main = [pilot_path, log] {
      recording_console rec(the_console(), log);
      wn_set_console(&rec);
      const char* argv[] = {"kestrel", pilot_path.c_str()};
      const kestrel_result r = kestrel_main(2, argv, stdout);
      return r.signal != 0 ? 128 + r.signal : r.status;
    };
    h_ = std::make_unique<vterm_harness>(o);
  }

  vterm_harness& h() { return *h_; }
  // What the terminal's entry sends to show the cursor, as giving the terminal back does.
  const std::string& cursor_shown() const { return cursor_shown_; }
  // What it sends to blank the screen, as a paint of the whole screen begins.
  const std::string& clear() const { return clear_; }

  // What differs between the terminal and the program's last screen; empty when the
  // terminal shows it, every cell and the cursor.
  std::string faults() {
    frame f;
    if (!last_frame(log_, f)) return "no screen shown yet";
    const int rows = std::min(SCREEN_ROWS, h_->rows());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < SCREEN_COLS; ++c) {
        const std::string fault = cell_mismatch(h_->cell_at(r, c), f.cells[static_cast<std::size_t>(r * SCREEN_COLS + c)],
                                                unicode_, eight_colours_);
        if (!fault.empty()) return "cell " + std::to_string(r) + "," + std::to_string(c) + ": " + fault;
      }
    const bool visible = f.cursor.visible && f.cursor.row < rows;
    if (h_->cursor_visible() != visible) return "cursor visibility";
    if (visible && h_->cursor_position() != std::make_pair(f.cursor.row, f.cursor.col)) return "cursor place";
    return {};
  }

  // Waits until text stands at (row, col) and the terminal shows the program's screen.
  testing::AssertionResult settles_on(int row, int col, const std::string& text) {
    std::string last;
    const bool ok = h_->wait_for(
        [&] {
          if (h_->text_at(row, col, static_cast<int>(text.size())) != text) {
            last = "no \"" + text + "\" at " + std::to_string(row) + "," + std::to_string(col);
            return false;
          }
          last = faults();
          return last.empty();
        },
        WAIT_MS);
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << last << "\nrow: " << h_->row_text(row);
  }

 private:
  std::string log_;
  std::string cursor_shown_, clear_;
  bool eight_colours_ = false;
  bool unicode_ = true;
  std::unique_ptr<vterm_harness> h_;
};

const char* const TERMINALS[] = {"xterm-256color", "xterm-16color", "xterm",        "screen",
                                 "screen-256color", "tmux-256color", "linux"};
const char* const LOCALES[] = {"C.UTF-8", "C"};

constexpr int SCORE_PROMPT_ROW = 12, SCORE_PROMPT_COL = 16;
const std::string SCORE_PROMPT = "  Your Pilot's SCORE is currently 50000";
const std::string CAMPAIGN_TITLE = "CAMPAIGN SELECTION MENU";
const std::string MISSION_TITLE = "MISSION SELECTION MENU";
const std::string MEDALS_TITLE = "MEDALS SELECTION MENU";
constexpr int MENU_TITLE_ROW = 5;
constexpr int CAMPAIGN_TITLE_COL = 28, MISSION_TITLE_COL = 29, MEDALS_TITLE_COL = 30;
const std::string LOGO_TITLE = "C O M A N C H E";
constexpr int LOGO_TITLE_ROW = 4, LOGO_TITLE_COL = 32;

// What the user types and presses, and the text the screen that follows shows.
struct session_step {
  const char* what;
  std::u32string typed;
  std::vector<VTermKey> keys;
  int row, col;
  std::string text;
};

const session_step SESSION[] = {
    {"logo", U"", {}, LOGO_TITLE_ROW, LOGO_TITLE_COL, LOGO_TITLE},
    {"roster", U"", {VTERM_KEY_ENTER}, ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE},
    {"the bar down and back", U"", {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_UP, VTERM_KEY_UP}, ROSTER_TITLE_ROW,
     ROSTER_TITLE_COL, ROSTER_TITLE},
    {"editing menu", U"", {VTERM_KEY_ENTER}, EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE},
    {"score prompt", U"1", {VTERM_KEY_ENTER}, SCORE_PROMPT_ROW, SCORE_PROMPT_COL, SCORE_PROMPT},
    {"digits typed", U"42", {}, SCORE_PROMPT_ROW, SCORE_PROMPT_COL, SCORE_PROMPT},
    {"editing menu again", U"", {VTERM_KEY_ESCAPE}, EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE},
    {"campaign menu", U"4", {VTERM_KEY_ENTER}, MENU_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE},
    {"mission menu", U"", {VTERM_KEY_ENTER}, MENU_TITLE_ROW, MISSION_TITLE_COL, MISSION_TITLE},
    {"campaign menu again", U"", {VTERM_KEY_ESCAPE}, MENU_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE},
    {"editing menu from the campaigns", U"", {VTERM_KEY_ESCAPE}, EDITING_TITLE_ROW, EDITING_TITLE_COL,
     EDITING_TITLE},
    {"default campaign menu", U"5", {VTERM_KEY_ENTER}, MENU_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE},
    {"editing menu from the defaults", U"", {VTERM_KEY_ESCAPE}, EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE},
    {"medals menu", U"6", {VTERM_KEY_ENTER}, MENU_TITLE_ROW, MEDALS_TITLE_COL, MEDALS_TITLE},
    {"editing menu at last", U"", {VTERM_KEY_ESCAPE}, EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE},
    // Esc and an arrow sent together would be Alt and the arrow.
    {"roster with edits", U"", {VTERM_KEY_ESCAPE}, ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE},
    {"save question", U"", {VTERM_KEY_UP, VTERM_KEY_UP, VTERM_KEY_ENTER}, SAVE_QUESTION_ROW, SAVE_QUESTION_COL,
     SAVE_QUESTION},
    {"roster after no", U"n", {VTERM_KEY_ENTER}, ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE},
};

}  // namespace

namespace {

using screen_picture = std::vector<vterm_harness::screen_cell>;

screen_picture picture_of(vterm_harness& h) {
  screen_picture p;
  for (int r = 0; r < SCREEN_ROWS; ++r)
    for (int c = 0; c < SCREEN_COLS; ++c) p.push_back(h.cell_at(r, c));
  return p;
}

// The first cell where the terminal differs from the picture; empty when it shows it.
std::string differs_from(vterm_harness& h, const screen_picture& want) {
  for (int r = 0; r < SCREEN_ROWS; ++r)
    for (int c = 0; c < SCREEN_COLS; ++c) {
      const auto x = want[static_cast<std::size_t>(r * SCREEN_COLS + c)], y = h.cell_at(r, c);
      if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.bold != y.bold || x.blink != y.blink ||
          x.reverse != y.reverse) {
        std::string wanted;
        append_utf8(wanted, x.ch);
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": \"" + h.text_at(r, c, 1) + "\" " +
               std::to_string(y.fg) + "/" + std::to_string(y.bg) + ", wanted \"" + wanted + "\" " +
               std::to_string(x.fg) + "/" + std::to_string(x.bg);
      }
    }
  return {};
}

// Runs the session's steps, answering each screen once it shows the step's text.
void run_session(vterm_harness& h, const std::function<void(const session_step&)>& at_each) {
  for (const session_step& st : SESSION) {
    SCOPED_TRACE(st.what);
    h.type(st.typed);
    for (VTermKey k : st.keys) h.key(k);
    EXPECT_TRUE(h.wait_for_text(st.row, st.col, st.text, WAIT_MS));
    at_each(st);
  }
}

}  // namespace

TEST(TerminalTypes, EveryScreenShowsAsTheProgramMeantOnEveryTerminalType) {
  const std::string pilot_path = temp_path("COMANCHE.NAM");
  for (const char* term : TERMINALS)
    for (const char* locale : LOCALES) {
      SCOPED_TRACE(std::string(term) + " " + locale);
      ASSERT_TRUE(write_image_file(pilot_path, crew().image()));
      const std::string log = temp_path("screens");
      terminal_session s(term, locale, pilot_path, log);
      vterm_harness& h = s.h();
      ASSERT_TRUE(h.start());
      const auto step = [&](const char* what, int row, int col, const std::string& text) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(s.settles_on(row, col, text));
      };
      run_session(h, [&](const session_step& st) { step(st.what, st.row, st.col, st.text); });
      h.resize(24, 80);
      step("80 x 24", ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
      h.resize(25, 80);
      step("80 x 25 again", ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
      // Suspended from outside: the terminal is given back first, and taken again
      // and painted whole on resuming.
      const std::size_t mark = h.output().size();
      h.send_signal(SIGTSTP);
      EXPECT_TRUE(h.wait_for([&] { return h.count_in_output(s.cursor_shown(), mark) > 0; }, WAIT_MS));
      h.send_signal(SIGCONT);
      // Where there is no alternate screen the old picture stays up meanwhile: the
      // paint must be waited for, not the picture.
      EXPECT_TRUE(h.wait_for([&] { return h.count_in_output(s.clear(), mark) > 0; }, WAIT_MS)) << "painted whole";
      step("resumed", ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
      h.key(VTERM_KEY_ESCAPE);
      vterm_harness::exit_result r;
      ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.status, 0);
      EXPECT_FALSE(h.alt_screen());
      EXPECT_TRUE(h.cursor_visible());
      EXPECT_TRUE(h.cooked_mode());
      std::remove(log.c_str());
    }
  std::remove(pilot_path.c_str());
}

// Inside tmux, which draws the program's screen again on the terminal outside, every
// screen of the session looks as it does on that terminal directly.
TEST(TerminalTypes, InsideTmuxEveryScreenLooksAsOutside) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::string path = temp_path("COMANCHE.NAM");
  constexpr int QUIET_MS = 150;  // nothing more written for this long: the screen is done
  std::vector<screen_picture> pictures;
  {
    ASSERT_TRUE(write_image_file(path, crew().image()));
    vterm_harness::options o;
    o.args = {path};
    vterm_harness direct(o);
    ASSERT_TRUE(direct.start());
    run_session(direct, [&](const session_step&) {
      std::size_t before = 0;
      do {
        before = direct.output().size();
        direct.pump(QUIET_MS);
      } while (direct.output().size() != before);
      pictures.push_back(picture_of(direct));
    });
  }
  const std::string socket = "kestrel-types-" + std::to_string(getpid());
  const std::string conf = temp_path("tmux.conf");
  {
    std::ofstream out(conf);
    out << "set -g status off\nset -sg escape-time 10\nset -g default-terminal tmux-256color\n";
  }
  ASSERT_TRUE(write_image_file(path, crew().image()));
  vterm_harness::options o;
  o.command = {"tmux", "-L", socket, "-f", conf, "new-session", std::string(KESTREL_BINARY) + " " + path};
  o.env["TMUX"] = std::nullopt;
  vterm_harness inside(o);
  ASSERT_TRUE(inside.start());
  std::size_t step = 0;
  run_session(inside, [&](const session_step&) {
    ASSERT_LT(step, pictures.size());
    std::string fault;
    EXPECT_TRUE(inside.wait_for(
        [&] {
          fault = differs_from(inside, pictures[step]);
          return fault.empty();
        },
        WAIT_MS))
        << fault;
    ++step;
  });
  std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
  std::remove(conf.c_str());
  std::remove(path.c_str());
}

// A terminal whose entry names REP and which ignores it, as mosh does under
// TERM=xterm-256color: every screen still shows right, and after the one repeat
// that asks, none is sent; nor to one that does not say where the cursor is. One
// that repeats gets repeats once it has answered.
TEST(TerminalTypes, RepeatIsUsedOnlyWhereTheTerminalRepeats) {
  struct repeat_case {
    const char* name;
    repeat_terminal terminal;
    bool repeats_after;
  };
  const repeat_case cases[] = {
      {"REP ignored", {true, true}, false},
      {"REP honoured", {false, true}, true},
      {"REP honoured, no position answered", {false, false}, false},
  };
  const std::string pilot_path = temp_path("COMANCHE.NAM");
  for (const repeat_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_image_file(pilot_path, crew().image()));
    const std::string log = temp_path("screens");
    terminal_session s("xterm-256color", "C.UTF-8", pilot_path, log, c.terminal);
    vterm_harness& h = s.h();
    ASSERT_TRUE(h.start());
    run_session(h, [&](const session_step& st) { EXPECT_TRUE(s.settles_on(st.row, st.col, st.text)); });
    const std::size_t asked = h.output().find("\x1b[6n");
    ASSERT_NE(asked, std::string::npos) << "never asked";
    EXPECT_EQ(repeats_in(h.output().substr(0, asked)), 1) << "a repeat before the answer, or no question";
    EXPECT_EQ(repeats_in(h.output().substr(asked)) > 0, c.repeats_after) << repeats_in(h.output().substr(asked));
    h.key(VTERM_KEY_ESCAPE);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_EQ(r.status, 0);
    std::remove(log.c_str());
  }
  std::remove(pilot_path.c_str());
}
