// Terminal input end to end, on the real program in a pseudo-terminal: reports no
// terminal sends, input cut short, what comes together, double clicks, a program
// that rests while nothing happens, a terminal that stops reading, and GNU screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"
#include "scratch_dir.h"

namespace {

// Screen cells of the roster's pilot lines and of the editing menu's first line.
constexpr int PILOT_LINE_ROW = 8, PILOT_LINE_COL = 23;
constexpr int EDITING_FIRST_ROW = 9, EDITING_LINE_COL = 15;
constexpr int SCORE_TEXT_ROW = 12, SCORE_PROMPT_ROW = 13, PROMPT_COL = 16;
constexpr int LIGHT_GREY = 7, BLUE = 1;
const std::string SCORE_PROMPT = "  Enter a NEW score (<Esc> to exit):  ";
const std::string KILLS_PROMPT = "  a NEW number(0=>9999) (<Esc> to exit):  ";

const char* const NAMES[PILOT_COUNT] = {"ACE", "MAVERICK", "RED BARON", "VIPER", "GHOST", "HAWK", "ICEMAN", "WOLF"};

// xterm's SGR mouse reports for the cell at row, col (counted from 0).
std::string sgr(int button, int row, int col, char final) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + final;
}
std::string sgr_click(int row, int col) { return sgr(0, row, col, 'M') + sgr(0, row, col, 'm'); }

long voluntary_switches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Every pilot named, pilot p with a score of 11111 * (p + 1).
class InputE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    dir = scratch.path();
    path = dir + "/COMANCHE.NAM";
    pilot_builder b;
    for (int p = 0; p < PILOT_COUNT; ++p) b.name(p, NAMES[p]).score(p, 11111u * static_cast<unsigned>(p + 1));
    ASSERT_TRUE(write_image_file(path, b.image()));
  }

  std::unique_ptr<vterm_harness> start(vterm_harness::options o = {}) {
    o.args = {path};
    auto h = std::make_unique<vterm_harness>(o);
    EXPECT_TRUE(h->start());
    return h;
  }

  // From the start, past the logo, until the roster is drawn whole.
  std::unique_ptr<vterm_harness> at_roster(vterm_harness::options o = {}) {
    auto h = start(std::move(o));
    EXPECT_TRUE(h->wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
    h->key(VTERM_KEY_ENTER);
    EXPECT_TRUE(roster_up(*h));
    return h;
  }

  static bool roster_up(vterm_harness& h) {
    return h.wait_for(
        [&] {
          return h.text_at(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, 25) == ROSTER_TITLE &&
                 h.text_at(HELP_LINE_ROW, HELP_LINE_COL, 21) == HELP_LINE;
        },
        WAIT_MS);
  }
  static bool editing_up(vterm_harness& h) {
    return h.wait_for_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE, WAIT_MS);
  }
  // The roster's bar stands on pilot line p (cyan on black instead of black on cyan).
  static bool bar_on_pilot(vterm_harness& h, int p) {
    return h.cell_at(PILOT_LINE_ROW + p, PILOT_LINE_COL + 20).bg == BLACK &&
           h.cell_at(PILOT_LINE_ROW + (p + 1) % PILOT_COUNT, PILOT_LINE_COL + 20).bg == CYAN;
  }

  // From a question of the editing menu: Esc back to the menu, to the roster, and out.
  static void back_out_of_question(vterm_harness& h) {
    h.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(editing_up(h));
    h.key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(roster_up(h));
    ASSERT_NO_FATAL_FAILURE(quit(h));
  }

  // Esc from the roster; with edits not saved, a y to the quit question as well.
  static void quit(vterm_harness& h, bool edits_unsaved = false) {
    vterm_harness::exit_result r;
    h.key(VTERM_KEY_ESCAPE);
    if (edits_unsaved) {
      ASSERT_TRUE(h.wait_for_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, QUIT_QUESTION, WAIT_MS));
      h.type(U"y");
      h.key(VTERM_KEY_ENTER);
    }
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
  }

  scratch_dir scratch{"kestrel_input"};
  std::string dir;
  std::string path;
};

}  // namespace

// ncursesw 6.4 overflowed its stack on these and the program aborted; now each is
// dropped whole and the keys after it work.
TEST_F(InputE2e, MouseReportsWithTooManyParametersAreDroppedAndKeysStillWork) {
  for (int count : {33, 50, 500}) {
    SCOPED_TRACE(std::to_string(count) + " parameters");
    auto h = at_roster();
    std::string report = "\x1b[<0";
    for (int i = 1; i < count; ++i) report += ";1";
    h->send_bytes(report + "M");
    h->key(VTERM_KEY_DOWN);
    EXPECT_TRUE(h->wait_for([&] { return bar_on_pilot(*h, 1); }, WAIT_MS));
    EXPECT_TRUE(h->running());
    ASSERT_NO_FATAL_FAILURE(quit(*h));
  }
}

// A report without its final byte used to swallow every key after it.
TEST_F(InputE2e, ReportCutShortLosesNoKeyAfterIt) {
  auto h = at_roster();
  h->send_bytes("\x1b[<0;30;10");
  h->pump(100);
  h->key(VTERM_KEY_DOWN);
  h->key(VTERM_KEY_DOWN);
  EXPECT_TRUE(h->wait_for([&] { return bar_on_pilot(*h, 2); }, WAIT_MS));
  h->key(VTERM_KEY_ENTER);
  EXPECT_TRUE(editing_up(*h));
  h->key(VTERM_KEY_ESCAPE);
  EXPECT_TRUE(roster_up(*h));
  ASSERT_NO_FATAL_FAILURE(quit(*h));
}

// Enter and a click on pilot 3 in one write: the click chooses pilot 3, and the
// Enter waits for the editing menu, which it chooses the first line of.
TEST_F(InputE2e, KeyAndClickInOneWriteAreSeenInTheSameCycle) {
  auto h = at_roster();
  h->send_bytes("\r" + sgr_click(PILOT_LINE_ROW + 2, PILOT_LINE_COL + 5));
  EXPECT_TRUE(h->wait_for_text(SCORE_PROMPT_ROW, PROMPT_COL, SCORE_PROMPT, WAIT_MS))
      << h->row_text(SCORE_PROMPT_ROW);
  EXPECT_TRUE(h->wait_for_text(SCORE_TEXT_ROW, PROMPT_COL, "  Your Pilot's SCORE is currently 33333", WAIT_MS))
      << "not pilot 3's: " << h->row_text(SCORE_TEXT_ROW);
  ASSERT_NO_FATAL_FAILURE(back_out_of_question(*h));
}

// The second release of a double click on pilot 2 used to choose the editing
// menu's line under the pointer at once: the score question.
TEST_F(InputE2e, DoubleClickOnARosterLineOpensTheEditingMenuOnly) {
  auto h = at_roster();
  const int row = PILOT_LINE_ROW + 1, col = PILOT_LINE_COL + 10;
  h->send_bytes(sgr_click(row, col));
  h->pump(60);
  h->send_bytes(sgr_click(row, col));
  ASSERT_TRUE(editing_up(*h));
  h->pump(600);
  EXPECT_NE(h->text_at(SCORE_PROMPT_ROW, PROMPT_COL, 10), SCORE_PROMPT.substr(0, 10)) << "the score question opened";
  // The bar stands on the first line, where the pointer rests.
  const auto first = h->cell_at(EDITING_FIRST_ROW, EDITING_LINE_COL + 40);
  const auto second = h->cell_at(EDITING_FIRST_ROW + 1, EDITING_LINE_COL + 40);
  EXPECT_EQ(first.bg, LIGHT_GREY);
  EXPECT_EQ(second.bg, BLUE);
  // A later click on the same line is a click of its own.
  h->pump(400);
  h->send_bytes(sgr_click(row, col));
  EXPECT_TRUE(h->wait_for_text(SCORE_PROMPT_ROW, PROMPT_COL, SCORE_PROMPT, WAIT_MS));
  ASSERT_NO_FATAL_FAILURE(back_out_of_question(*h));
}

// With the pointer resting on a menu line the screen does not change, so nothing
// may be sent and the program may not wake.
TEST_F(InputE2e, PointerRestingOnALineSendsNothing) {
  auto h = at_roster();
  h->mouse_move(PILOT_LINE_ROW + 3, PILOT_LINE_COL + 8);
  ASSERT_TRUE(h->wait_for([&] { return bar_on_pilot(*h, 3); }, WAIT_MS));
  h->pump(1000);  // a cycle to settle in
  const std::size_t mark = h->output().size();
  const long switches = voluntary_switches(h->pid());
  h->pump(5000);
  EXPECT_EQ(h->output().size() - mark, 0u) << "bytes sent for a screen that did not change";
  EXPECT_EQ(voluntary_switches(h->pid()), switches) << "wake-ups";
  ASSERT_NO_FATAL_FAILURE(quit(*h));
}

// Ten seconds with nothing happening, in a menu and on a prompt at once: no
// wake-up at all, as the kernel counts them.
TEST_F(InputE2e, IdleMenuAndPromptNeverWake) {
#ifndef __linux__
  GTEST_SKIP() << "the count of wake-ups is read from Linux's /proc";
#endif
  auto menu = at_roster();
  auto prompt = at_roster();
  prompt->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(editing_up(*prompt));
  prompt->type(U"3");
  prompt->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(prompt->wait_for_text(SCORE_PROMPT_ROW, PROMPT_COL, KILLS_PROMPT, WAIT_MS));
  menu->pump(500);
  prompt->pump(500);
  const long menu_before = voluntary_switches(menu->pid());
  const long prompt_before = voluntary_switches(prompt->pid());
  ASSERT_GE(menu_before, 0) << "no /proc";
  std::this_thread::sleep_for(std::chrono::seconds(10));
  EXPECT_EQ(voluntary_switches(menu->pid()), menu_before) << "the menu woke";
  EXPECT_EQ(voluntary_switches(prompt->pid()), prompt_before) << "the prompt woke";
  ASSERT_NO_FATAL_FAILURE(back_out_of_question(*prompt));
  ASSERT_NO_FATAL_FAILURE(quit(*menu));
}

// When the terminal stops reading, the program's output stops too. The first
// termination signal then finds it waiting for room to give the terminal back; the
// second ends it at once by that signal, and the terminal's modes come back once
// it reads again.
TEST_F(InputE2e, StalledTerminalStillEndsOnTheSecondSignal) {
  vterm_harness::options o;
  o.kitty_keyboard = true;  // the second signal's reset pops the protocol too
  auto h = at_roster(o);
  ASSERT_TRUE(h->wait_for([&] { return h->keyboard_flags() == 1; }, WAIT_MS));
  // Each resize paints the whole screen again with nobody reading it: sixty full
  // repaints are far more than a pseudo-terminal holds.
  constexpr int REPAINTS = 60;
  for (int i = 0; i < REPAINTS; ++i) {
    h->resize(i % 2 ? 25 : 24, 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto ended = [&] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(h->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  };
  h->send_signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended()) << "the terminal never stalled";
  h->send_signal(SIGTERM);
  bool gone = false;
  for (int i = 0; i < 250 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gone = ended();
  }
  EXPECT_TRUE(gone) << "still running with its terminal stalled";
  vterm_harness::exit_result r;
  ASSERT_TRUE(h->wait_exit(r, WAIT_MS));
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(h->alt_screen());
  EXPECT_TRUE(h->cursor_visible());
  EXPECT_TRUE(h->cooked_mode());
  for (int mode : {1000, 1003, 1006}) EXPECT_TRUE(h->mode_set_then_reset(mode)) << mode;
  EXPECT_EQ(h->keyboard_flags(), 0) << "the kitty keyboard protocol left pushed";
}

// Under GNU screen a mouse mode makes screen hold a lone Esc until the next key:
// there the program asks for no mouse, and one Esc goes back one level.
TEST_F(InputE2e, InsideGnuScreenOneEscGoesBackOneLevel) {
  if (std::system("screen -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU screen";
  const std::string sockets = dir + "/screen";
  ASSERT_EQ(std::system(("mkdir -m 700 '" + sockets + "'").c_str()), 0);
  vterm_harness::options o;
  o.command = {"screen", "-q", "-c", "/dev/null", KESTREL_BINARY, path};
  o.env["SCREENDIR"] = sockets;
  o.env["STY"] = std::nullopt;
  o.env["TMUX"] = std::nullopt;
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(roster_up(h));
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(editing_up(h));
  h.key(VTERM_KEY_ESCAPE);
  EXPECT_TRUE(roster_up(h)) << "one Esc did not go back";
  h.pump(500);
  EXPECT_TRUE(h.running()) << "one Esc went back twice";
  EXPECT_EQ(h.count_in_output("\x1b[?1000h"), 0u) << "a mouse mode reached screen";
  h.key(VTERM_KEY_ESCAPE);
  vterm_harness::exit_result r;
  EXPECT_TRUE(h.wait_exit(r, WAIT_MS));
}

// The same rule without screen itself: STY set and TMUX not.
TEST_F(InputE2e, StySetWithoutTmuxAsksForNoMouse) {
  struct row {
    const char* name;
    std::optional<std::string> tmux;
    bool mouse;
  };
  const row rows[] = {{"GNU screen", std::nullopt, false}, {"tmux inside screen", "/tmp/tmux-0/default,1,0", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    vterm_harness::options o;
    o.env["STY"] = "1234.pts-0.host";
    o.env["TMUX"] = r.tmux;
    auto h = at_roster(o);
    EXPECT_EQ(h->count_in_output("\x1b[?1000h") > 0, r.mouse);
    EXPECT_EQ(h->count_in_output("\x1b[?1003h") > 0, r.mouse);
    ASSERT_NO_FATAL_FAILURE(quit(*h));
  }
}

// ---- Alt keys, the kitty keyboard protocol, urxvt's mouse, hostile sizes ----

namespace {

constexpr const char* KITTY_QUERY = "\x1b[?u";
constexpr const char* KITTY_PUSH = "\x1b[>1u";
constexpr const char* KITTY_POP = "\x1b[<u";

// The protocol popped, after its push, before the main screen came back.
testing::AssertionResult protocol_popped(const vterm_harness& h) {
  if (h.keyboard_flags() != 0) return testing::AssertionFailure() << "flags " << h.keyboard_flags() << " left on";
  const std::size_t pop = h.output().rfind(KITTY_POP);
  const std::size_t main_screen = h.output().rfind(LEAVE_ALT_SCREEN);
  if (pop == std::string::npos || main_screen == std::string::npos || pop > main_screen)
    return testing::AssertionFailure() << "not popped before the main screen";
  return testing::AssertionSuccess();
}

}  // namespace

// Alt and a letter, as the terminal sends it (Esc and the letter in one write, or
// CSI u where the kitty protocol is on), used to end the program from the roster and
// to back out of the editing menu with the letter acting as a hot key. Now no menu
// acts on it.
TEST_F(InputE2e, AltKeysNeverQuitOrBackOut) {
  for (bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty keyboard protocol" : "Esc and the letter");
    vterm_harness::options o;
    o.kitty_keyboard = kitty;
    auto h = at_roster(o);
    ASSERT_TRUE(!kitty || h->wait_for([&] { return h->keyboard_flags() == 1; }, WAIT_MS));
    h->type(U"sxq1", VTERM_MOD_ALT);
    h->pump(300);
    ASSERT_TRUE(h->running()) << "Alt ended the program";
    EXPECT_TRUE(roster_up(*h));
    EXPECT_TRUE(bar_on_pilot(*h, 0));
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(editing_up(*h));
    h->type(U"es", VTERM_MOD_ALT);
    h->pump(300);
    EXPECT_TRUE(editing_up(*h)) << "Alt backed out of the editing menu";
    h->key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(roster_up(*h));
    ASSERT_NO_FATAL_FAILURE(quit(*h));
  }
}

// A terminal that answers the question: the protocol is pushed once the first frame
// is out, a lone Esc acts at once even with the user's delay at a minute, and the
// protocol is popped before the main screen comes back.
TEST_F(InputE2e, KittyTerminalGetsEscAtOnceAndTheProtocolBack) {
  vterm_harness::options o;
  o.kitty_keyboard = true;
  o.env["ESCDELAY"] = "60000";
  auto h = at_roster(o);
  ASSERT_TRUE(h->wait_for([&] { return h->keyboard_flags() == 1; }, WAIT_MS));
  EXPECT_EQ(h->count_in_output(KITTY_QUERY), 1u);
  EXPECT_EQ(h->count_in_output(KITTY_PUSH), 1u);
  EXPECT_GT(h->output().find(KITTY_QUERY), h->output().find("\x1b[2J")) << "asked before the first frame";
  h->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(editing_up(*h));
  h->key(VTERM_KEY_ESCAPE);  // CSI 27 u
  EXPECT_TRUE(roster_up(*h)) << "Esc waited for its delay";
  ASSERT_NO_FATAL_FAILURE(quit(*h));
  EXPECT_TRUE(protocol_popped(*h));
}

// A terminal that does not speak the protocol answers only the device attributes:
// nothing is pushed or popped, the answer types nothing, and Esc works as before.
TEST_F(InputE2e, TerminalWithoutTheProtocolGetsNothingPushed) {
  auto h = at_roster();
  EXPECT_EQ(h->count_in_output(KITTY_QUERY), 1u);
  h->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(editing_up(*h));
  h->key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(roster_up(*h));
  EXPECT_TRUE(bar_on_pilot(*h, 0)) << "an answer was read as keys";
  ASSERT_NO_FATAL_FAILURE(quit(*h));
  EXPECT_EQ(h->count_in_output(KITTY_PUSH), 0u);
  EXPECT_EQ(h->count_in_output(KITTY_POP), 0u);
}

// Every way out pops the protocol: a termination signal, a crash, a suspension (and
// it is pushed again on resuming).
TEST_F(InputE2e, KittyProtocolIsPoppedOnEveryWayOut) {
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    vterm_harness::options o;
    o.kitty_keyboard = true;
    auto h = at_roster(o);
    ASSERT_TRUE(h->wait_for([&] { return h->keyboard_flags() == 1; }, WAIT_MS));
    h->send_signal(sig);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h->wait_exit(r, WAIT_MS));
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(protocol_popped(*h));
  }
  SCOPED_TRACE("suspended");
  vterm_harness::options o;
  o.kitty_keyboard = true;
  auto h = at_roster(o);
  ASSERT_TRUE(h->wait_for([&] { return h->keyboard_flags() == 1; }, WAIT_MS));
  // The harness's process group is orphaned, so the stop itself may not happen: what
  // is checked is the order of what the terminal is sent.
  const std::size_t mark = h->output().size();
  h->send_signal(SIGTSTP);
  const auto after = [&](const std::string& seq, std::size_t from) { return h->output().find(seq, from); };
  ASSERT_TRUE(h->wait_for([&] { return h->count_in_output(KITTY_PUSH, mark) > 0; }, WAIT_MS)) << "not pushed again";
  h->send_signal(SIGCONT);
  const std::size_t pop = after(KITTY_POP, mark);
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(pop, after(LEAVE_ALT_SCREEN, mark)) << "popped after the main screen came back";
  EXPECT_LT(after(LEAVE_ALT_SCREEN, mark), after(KITTY_PUSH, mark));
  ASSERT_TRUE(roster_up(*h));
  EXPECT_EQ(h->keyboard_flags(), 1);
  ASSERT_NO_FATAL_FAILURE(quit(*h));
  EXPECT_TRUE(protocol_popped(*h));
}

// urxvt reports a bare pointer move in the X10 encoding as a release without the
// motion bit; moving across a pilot line used to open that pilot's menu.
TEST_F(InputE2e, UrxvtMoveReportedAsAReleaseChoosesNothing) {
  vterm_harness::options o;
  o.env["TERM"] = "rxvt-unicode-256color";
  auto h = at_roster(o);
  ASSERT_EQ(h->count_in_output("\x1b[?1006h"), 0u) << "urxvt's entry asks for the X10 encoding";
  const auto x10_release = [](int row, int col) {
    return std::string("\x1b[M") + static_cast<char>(32 + 3) + static_cast<char>(33 + col) +
           static_cast<char>(33 + row);
  };
  const int row = PILOT_LINE_ROW + 2;
  for (int col = PILOT_LINE_COL; col < PILOT_LINE_COL + 20; col += 2) {
    h->send_bytes(x10_release(row, col));
    h->pump(30);
  }
  EXPECT_TRUE(h->wait_for([&] { return bar_on_pilot(*h, 2); }, WAIT_MS)) << "the bar does not follow the pointer";
  h->pump(500);
  EXPECT_TRUE(roster_up(*h)) << "a move chose the pilot";
  // A real click there still chooses it.
  h->send_bytes(std::string("\x1b[M") + static_cast<char>(32) + static_cast<char>(33 + PILOT_LINE_COL + 4) +
                static_cast<char>(33 + row) + x10_release(row, PILOT_LINE_COL + 4));
  EXPECT_TRUE(editing_up(*h));
  h->key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(roster_up(*h));
  ASSERT_NO_FATAL_FAILURE(quit(*h));
}

// FreeBSD's console (TERM=cons25, which reports no mouse) sends ESC [ M for F1: a
// key there, not the start of a mouse report that would take the next three keys.
TEST_F(InputE2e, Cons25F1TakesNoKeysAfterIt) {
  vterm_harness::options o;
  o.env["TERM"] = "cons25";
  auto h = at_roster(o);
  h->send_bytes("\r");
  ASSERT_TRUE(editing_up(*h));
  h->send_bytes("\r");
  ASSERT_TRUE(h->wait_for_text(SCORE_PROMPT_ROW, PROMPT_COL, SCORE_PROMPT, WAIT_MS));
  h->send_bytes("1\x1b[M234\r");
  ASSERT_TRUE(editing_up(*h));
  h->pump(300);
  h->send_bytes("\r");
  EXPECT_TRUE(h->wait_for_text(SCORE_TEXT_ROW, PROMPT_COL, "  Your Pilot's SCORE is currently 1234", WAIT_MS))
      << h->row_text(SCORE_TEXT_ROW);
  h->key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(editing_up(*h));
  h->key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(roster_up(*h));
  ASSERT_NO_FATAL_FAILURE(quit(*h, true));
}
