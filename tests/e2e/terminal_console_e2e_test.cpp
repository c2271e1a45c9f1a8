// The terminal console through a real ncurses and a real pseudo-terminal: keys as
// xterm sends them, the mouse, colours on terminals of each depth, glyphs under a
// non-UTF-8 locale, and how few bytes a small change costs.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "harness/vterm_harness.h"
#include "pilot_builder.h"
#include "private_terminfo.h"
#include "textwin/program_end.h"
#include "consoles/system_console.h"
#include "textwin/textwin.h"

namespace {

constexpr int WAIT_MS = 5000;
constexpr int GREY_ON_BLACK = 0x07;
constexpr int GREY_ON_BLUE = 0x17;
constexpr int BLACK = 0, BLUE = 1, LIGHT_GREY = 7, LIGHT_BLUE = 9;

// ---- small programs the child runs on the library's own terminal console ----

constexpr int SIGNAL_STATUS_BASE = 128;  // as a shell reports a death by signal

// Starts the layer on the terminal with one full-screen window; null on failure.
window* start_screen(int attr) {
  // The child inherits whatever an earlier test left, a console since destroyed
  // among it: the terminal is set first, and whatever was started is let go.
  wn_set_console(&the_console());
  wn_release_console();
  vid_setmode(3);
  if (wn_startup() == 0) return nullptr;
  return wn_create(0, 0, 0, 78, 23, attr, attr);
}

// Runs body until it returns, ending the layer on every way out.
int run_screen(int attr, void (*body)(window*)) {
  try {
    window* w = start_screen(attr);
    if (w == nullptr) return 2;
    body(w);
    wn_shutdown();
    return 0;
  } catch (const program_end& end) {
    wn_release_console();
    return end.signal != 0 ? SIGNAL_STATUS_BASE + end.signal : end.status;
  }
}

// Shows each key's code with a running count, until F10.
void echo_keys(window* w) {
  for (int count = 1;; ++count) {
    const std::uint16_t key = kb_getkey();
    wn_putsa(w, 0, 0, format_text("%d KEY %04X      ", count, key).c_str(), GREY_ON_BLACK);
    if (key == KB_F1 + 0x0900) return;
  }
}

// Shows the pointer and the left button as the program sees them, until a key.
void echo_mouse(window* w) {
  mouse* m = mo_startup();
  if (m == nullptr) {
    wn_putsa(w, 0, 0, "NO MOUSE", GREY_ON_BLACK);
    kb_getkey();
    return;
  }
  mo_show(m);
  int released = 0;
  while (!kb_hit()) {
    int buttons = 0, row = 0, col = 0, count = 0, rel_row = 0, rel_col = 0;
    mo_rcpos(m, &buttons, &row, &col);
    mo_release(m, 0, &buttons, &count, &rel_row, &rel_col);
    released += count;
    wn_putsa(w, 0, 0,
             format_text("AT %d,%d BUTTONS %d RELEASES %d      ", row, col, buttons, released).c_str(),
             GREY_ON_BLACK);
    kb_delay(20);
  }
  kb_getkey();
}

// Ten menu-like lines; Down moves a highlight bar one line, Up lights one more line
// without taking the bar away, F10 ends.
void highlight_bar(window* w) {
  constexpr int LINES_SHOWN = 10;
  const int bar = attr_reverse(GREY_ON_BLUE);
  for (int i = 0; i < LINES_SHOWN; ++i)
    wn_putsa(w, 5 + i, 20, format_text("  %d. Menu line number %d  ", i, i).c_str(),
             i == 0 ? bar : GREY_ON_BLUE);
  int at = 0;
  for (;;) {
    const std::uint16_t key = kb_getkey();
    if (key == KB_F1 + 0x0900) return;
    if (key == KB_DOWN && at + 1 < LINES_SHOWN) {
      wn_putsa(w, 5 + at, 20, format_text("  %d. Menu line number %d  ", at, at).c_str(), GREY_ON_BLUE);
      ++at;
      wn_putsa(w, 5 + at, 20, format_text("  %d. Menu line number %d  ", at, at).c_str(), bar);
    } else if (key == KB_UP) {
      wn_putsa(w, 17, 20, "  One more line, lit  ", bar);
    }
  }
}

// A prompt window at screen row 10, column 20 (interior row 11, column 21) reading a
// number, whose answer is shown on the next line; then a message after the screen is
// given back.
void read_number(window*) {
  window* prompt = wn_create(0, 10, 20, 30, 3, 0x34, 0x34);
  char buf[WN_GETS_MAX + 1];
  wn_gets(prompt, buf, 2, nullptr);
  wn_putsa(prompt, 2, 0, format_text("GOT [%s]", buf).c_str(), 0x34);
  kb_getkey();
  wn_close(prompt);
}

vterm_harness::options child(int (*main_fn)()) {
  vterm_harness::options o;
  o.child_main = main_fn;
  return o;
}

testing::AssertionResult text_is(vterm_harness& h, int row, int col, const std::string& expected) {
  const std::string text = h.text_at(row, col, static_cast<int>(expected.size()));
  if (text == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "at " << row << "," << col << ": \"" << text << "\"";
}

// Waits for the window's top line to read text.
bool shows(vterm_harness& h, const std::string& text) { return h.wait_for_text(1, 1, text, WAIT_MS); }

void end_child(vterm_harness& h, int expected_status) {
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, expected_status);
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(h.cursor_visible());
  EXPECT_TRUE(h.cooked_mode());
}

}  // namespace

TEST(TerminalConsole, KeysAsTheTerminalSendsThemArriveAsPcCodes) {
  struct key_case {
    const char* name;
    void (*send)(vterm_harness&);
    const char* code;
  };
  const key_case cases[] = {
      {"Enter", [](vterm_harness& h) { h.key(VTERM_KEY_ENTER); }, "1C0D"},
      {"keypad Enter", [](vterm_harness& h) { h.key(VTERM_KEY_KP_ENTER); }, "1C0D"},
      {"Esc", [](vterm_harness& h) { h.key(VTERM_KEY_ESCAPE); }, "011B"},
      {"Up", [](vterm_harness& h) { h.key(VTERM_KEY_UP); }, "4800"},
      {"Down", [](vterm_harness& h) { h.key(VTERM_KEY_DOWN); }, "5000"},
      {"Left", [](vterm_harness& h) { h.key(VTERM_KEY_LEFT); }, "4B00"},
      {"Right", [](vterm_harness& h) { h.key(VTERM_KEY_RIGHT); }, "4D00"},
      {"Delete", [](vterm_harness& h) { h.key(VTERM_KEY_DEL); }, "5300"},
      {"Backspace", [](vterm_harness& h) { h.key(VTERM_KEY_BACKSPACE); }, "0E08"},
      {"Home", [](vterm_harness& h) { h.key(VTERM_KEY_HOME); }, "4700"},
      {"Page Down", [](vterm_harness& h) { h.key(VTERM_KEY_PAGEDOWN); }, "5100"},
      {"Tab", [](vterm_harness& h) { h.key(VTERM_KEY_TAB); }, "0F09"},
      {"F1", [](vterm_harness& h) { h.function_key(1); }, "3B00"},
      {"F5", [](vterm_harness& h) { h.function_key(5); }, "3F00"},
      {"F12", [](vterm_harness& h) { h.function_key(12); }, "8600"},
      {"Space", [](vterm_harness& h) { h.type(U" "); }, "3920"},
      {"y", [](vterm_harness& h) { h.type(U"y"); }, "1579"},
      {"digit 7", [](vterm_harness& h) { h.type(U"7"); }, "0837"},
      {"minus", [](vterm_harness& h) { h.type(U"-"); }, "0C2D"},
      // raw mode: these reach the program instead of stopping or killing it
      {"Ctrl-C", [](vterm_harness& h) { h.type(U"c", VTERM_MOD_CTRL); }, "2E03"},
      {"Ctrl-U", [](vterm_harness& h) { h.type(U"u", VTERM_MOD_CTRL); }, "1615"},
      {"Ctrl-X", [](vterm_harness& h) { h.type(U"x", VTERM_MOD_CTRL); }, "2D18"},
      {"Ctrl-Z", [](vterm_harness& h) { h.type(U"z", VTERM_MOD_CTRL); }, "2C1A"},
      {"Ctrl-S", [](vterm_harness& h) { h.type(U"s", VTERM_MOD_CTRL); }, "1F13"},
      {"e acute in UTF-8", [](vterm_harness& h) { h.type(U"é"); }, "0082"},
  };
  vterm_harness h(child([] { return run_screen(GREY_ON_BLACK, echo_keys); }));
  ASSERT_TRUE(h.start());
  int count = 0;
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(h);
    ++count;
    EXPECT_TRUE(shows(h, std::to_string(count) + " KEY " + c.code)) << h.text_at(1, 1, 20);
  }
  // A character code page 437 cannot show is no key: the next key is counted next.
  h.type(U"€");
  h.type(U"q");
  EXPECT_TRUE(shows(h, std::to_string(count + 1) + " KEY 1071"));
  h.function_key(10);
  end_child(h, 0);
}

TEST(TerminalConsole, PointerAndLeftButtonFollowTheMouse) {
  vterm_harness h(child([] { return run_screen(GREY_ON_BLACK, echo_mouse); }));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(shows(h, "AT 12,40 BUTTONS 0 RELEASES 0"));
  // Motion with no button held still moves the pointer: any-event tracking is on.
  h.mouse_move(5, 10);
  EXPECT_TRUE(shows(h, "AT 5,10 BUTTONS 0 RELEASES 0"));
  // The pointer shows as the cell in reversed colours.
  EXPECT_TRUE(h.wait_for([&] { return h.cell_at(5, 10).bg == LIGHT_GREY; }, WAIT_MS));
  EXPECT_EQ(h.cell_at(5, 10).fg, BLACK);
  EXPECT_EQ(h.cell_at(5, 11).bg, BLACK);
  h.mouse_button(1, true);
  EXPECT_TRUE(shows(h, "AT 5,10 BUTTONS 1 RELEASES 0"));
  h.mouse_move(7, 20);  // a drag
  EXPECT_TRUE(shows(h, "AT 7,20 BUTTONS 1 RELEASES 0"));
  h.mouse_button(1, false);
  EXPECT_TRUE(shows(h, "AT 7,20 BUTTONS 0 RELEASES 1"));
  // The right and middle buttons are read and left alone.
  h.mouse_button(3, true);
  h.mouse_button(3, false);
  h.mouse_button(2, true);
  h.mouse_button(2, false);
  h.mouse_move(8, 21);
  EXPECT_TRUE(shows(h, "AT 8,21 BUTTONS 0 RELEASES 1")) << h.text_at(1, 1, 40);
  h.type(U"q");
  end_child(h, 0);
  EXPECT_TRUE(h.mode_set_then_reset(1003));
}

TEST(TerminalConsole, TerminalWithoutMouseGivesNoMouse) {
  vterm_harness::options o = child([] { return run_screen(GREY_ON_BLACK, echo_mouse); });
  o.env["TERM"] = "ansi";  // colours and cursor addressing, but no mouse protocol
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  EXPECT_TRUE(shows(h, "NO MOUSE"));
  h.type(U"q");
  end_child(h, 0);
  EXPECT_EQ(h.count_in_output("\033[?1003h"), 0u);
  EXPECT_EQ(h.count_in_output("\033[?1000h"), 0u);
}

TEST(TerminalConsole, AttributesBecomeTheSameColoursAtEveryColourDepth) {
  struct depth_case {
    const char* name;
    const char* term;
    int fg;  // CGA number as read back
    bool bold;
  };
  // Light blue is CGA 9: its own colour where there are 16 or more, blue and bold
  // with eight.
  const depth_case cases[] = {
      {"256 colours", "xterm-256color", LIGHT_BLUE, false},
      {"8 colours", "xterm", BLUE, true},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.name);
    vterm_harness::options o;
    o.args = {"/nonexistent/kestrel-e2e/COMANCHE.NAM"};
    o.env["TERM"] = c.term;
    vterm_harness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
    ASSERT_TRUE(h.wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
    const auto title = h.cell_at(4, 32);
    EXPECT_EQ(title.fg, c.fg);
    EXPECT_EQ(title.bold, c.bold);
    EXPECT_EQ(title.bg, BLACK);
    h.key(VTERM_KEY_ESCAPE);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    // The cube entries are used only where the terminal has them.
    EXPECT_EQ(h.count_in_output("\033[38;5;") > 0, std::string(c.term) == "xterm-256color");
    EXPECT_EQ(h.count_in_output("\033[7m"), 0u) << "reverse video is never used";
  }
}

TEST(TerminalConsole, SixteenAndDirectColourTerminalsGetTheCgaColours) {
  struct depth_case {
    const char* name;
    const char* term;
    const char* source;
    const char* light_blue;  // how light blue (CGA 9) must be asked for
  };
  const depth_case cases[] = {
      {"16 colours", "kestrel-16color",
       "kestrel-16color|sixteen colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n", "\033[94m"},
      // The semicolon form, which libvterm reads; xterm-direct's colon form it misreads.
      {"direct colour", "kestrel-direct",
       "kestrel-direct|direct colour,\n\tRGB, colors#0x1000000, pairs#0x10000,\n"
       "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,\n"
       "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m,\n"
       "\tuse=xterm-256color,\n",
       "\033[38;2;85;85;255m"},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string terminfo = private_terminfo(c.source);
    if (terminfo.empty()) GTEST_SKIP() << "no tic";
    vterm_harness::options o;
    o.args = {"/nonexistent/kestrel-e2e/COMANCHE.NAM"};
    o.env["TERM"] = c.term;
    o.env["TERMINFO"] = terminfo;
    vterm_harness h(o);
    ASSERT_TRUE(h.start());
    EXPECT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
    EXPECT_TRUE(h.wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
    EXPECT_EQ(h.cell_at(4, 32).fg, LIGHT_BLUE);
    EXPECT_FALSE(h.cell_at(4, 32).bold);
    EXPECT_EQ(h.cell_at(4, 32).bg, BLACK);
    EXPECT_EQ(h.cell_at(11, 23).fg, 13);  // light magenta
    EXPECT_EQ(h.cell_at(14, 18).fg, 5);   // magenta
    EXPECT_GT(h.count_in_output(c.light_blue), 0u);
    EXPECT_EQ(h.count_in_output("\033[38;5;"), 0u) << "no palette entries beyond 16";
    h.key(VTERM_KEY_ESCAPE);
    vterm_harness::exit_result r;
    EXPECT_TRUE(h.wait_exit(r, WAIT_MS));
    remove_private_terminfo(terminfo);
  }
}

// Deeper than any stack (the limit is read at run time, so the compiler cannot
// tell); not a tail call, so it cannot become a loop.
volatile int recursion_limit = 1 << 30;
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == recursion_limit) return frame[0];
  return recurse(depth + 1) + frame[0];
}

// A stack overflow leaves the crash handler no stack of the program's own: it still
// gives the terminal back before the process dies of SIGSEGV.
TEST(TerminalConsole, StackOverflowStillGivesTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a stack overflow itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reports a stack overflow itself";
#endif
#endif
  vterm_harness h(child([] {
    console& con = the_console();
    if (!con.open()) return 2;
    con.show(screen_cells{}, cursor_state{});
    return recurse(0) == 0 ? 3 : 4;
  }));
  ASSERT_TRUE(h.start());
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_FALSE(r.exited) << "status " << r.status;
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(h.cursor_visible());
  EXPECT_TRUE(h.cooked_mode());
}

// Whoever starts the layer where there is no terminal gets a clean refusal.
TEST(TerminalConsole, ConsoleThatCannotOpenIsHarmless) {
  vterm_harness::options o;
  o.stdout_path = ::testing::TempDir() + "kestrel_console_" + std::to_string(getpid());
  o.child_main = [] {
    console& con = the_console();
    con.close();  // before any open
    if (con.open()) return 1;
    if (con.enable_mouse()) return 2;
    con.show(screen_cells{}, cursor_state{});
    input_event ev;
    if (con.next_event(ev, con.now_ms())) return 3;
    con.close();
    con.close();
    return 0;
  };
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(h.output(), "");
  std::remove(o.stdout_path.c_str());
}

TEST(TerminalConsole, NonUtf8LocaleGetsReadableAsciiAndNoControlBytes) {
  vterm_harness::options o = child([] { return run_screen(GREY_ON_BLUE, echo_keys); });
  o.env["LC_ALL"] = "C";
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'+'; }, WAIT_MS)) << h.row_text(0) << "\n" << h.row_text(24);
  EXPECT_TRUE(text_is(h, 0, 0, "+======"));
  EXPECT_EQ(h.cell_at(12, 0).ch, U'|');
  EXPECT_EQ(h.cell_at(12, 79).ch, U'|');
  EXPECT_EQ(h.cell_at(24, 0).ch, U'+');
  h.function_key(10);
  end_child(h, 0);
  for (unsigned char ch : h.output()) ASSERT_LT(ch, 0x80) << "a byte outside ASCII reached the terminal";
}

// How many bytes the terminal receives for a small change: ncurses must send the
// change, not the screen. A full repaint of the 80 x 25 screen is several thousand.
TEST(TerminalConsole, SmallChangeSendsFewBytes) {
  vterm_harness h(child([] { return run_screen(GREY_ON_BLUE, highlight_bar); }));
  ASSERT_TRUE(h.start());
  const auto lit = [&](int row, int col) { return h.cell_at(row, col).bg == LIGHT_GREY; };
  ASSERT_TRUE(h.wait_for([&] { return lit(6, 21) && h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
  const std::size_t first_paint = h.output().size();

  std::size_t mark = h.output().size();
  h.key(VTERM_KEY_UP);  // one line newly lit
  ASSERT_TRUE(h.wait_for([&] { return lit(18, 21) && lit(18, 42); }, WAIT_MS));
  const std::size_t one_line = h.output().size() - mark;

  mark = h.output().size();
  h.key(VTERM_KEY_DOWN);  // the bar moves down one line
  ASSERT_TRUE(h.wait_for([&] { return lit(7, 21) && lit(7, 45) && !lit(6, 45); }, WAIT_MS));
  const std::size_t bar_move = h.output().size() - mark;

  RecordProperty("first_paint_bytes", static_cast<int>(first_paint));
  RecordProperty("one_line_bytes", static_cast<int>(one_line));
  RecordProperty("bar_move_bytes", static_cast<int>(bar_move));
  std::printf("bytes: first paint %zu, one line lit %zu, bar moved one line %zu\n", first_paint,
              one_line, bar_move);
  EXPECT_LT(one_line, 200u);
  EXPECT_LT(bar_move, 300u);
  h.function_key(10);
  end_child(h, 0);
}

TEST(TerminalConsole, CursorShowsWhereTheLineInputIsAndInvalidKeysBeep) {
  vterm_harness h(child([] { return run_screen(GREY_ON_BLACK, read_number); }));
  ASSERT_TRUE(h.start());
  // The prompt window is drawn and the cursor stands at its first interior cell.
  EXPECT_TRUE(h.wait_for(
      [&] {
        return h.cell_at(10, 20).ch == U'╔' && h.cursor_visible() &&
               h.cursor_position() == std::make_pair(11, 21);
      },
      WAIT_MS))
      << h.cursor_position().first << "," << h.cursor_position().second;
  h.type(U"4");
  h.type(U"x");  // not a digit
  h.type(U"2");
  ASSERT_TRUE(h.wait_for_text(11, 21, "42", WAIT_MS));
  EXPECT_TRUE(h.wait_for([&] { return h.cursor_position() == std::make_pair(11, 23); }, WAIT_MS));
  EXPECT_EQ(h.bells(), 1);
  const auto typed = h.cell_at(11, 21);
  EXPECT_EQ(typed.fg, 4);  // red on cyan
  EXPECT_EQ(typed.bg, 3);
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for_text(13, 21, "GOT [42]", WAIT_MS));
  EXPECT_FALSE(h.cursor_visible());
  h.type(U"q");
  end_child(h, 0);
}

TEST(TerminalConsole, TextPrintedAfterCloseStaysOnTheUsersScreen) {
  vterm_harness::options o = child([] {
    const int status = run_screen(GREY_ON_BLACK, echo_keys);
    std::printf("\n\nERR -- printed after the screen came back\n\n");
    return status;
  });
  o.earlier_text = "user@host:~$ kestrel\r\n";
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
  h.function_key(10);
  end_child(h, 0);
  EXPECT_TRUE(text_is(h, 0, 0, "user@host:~$ kestrel"));
  EXPECT_TRUE(text_is(h, 3, 0, "ERR -- printed after the screen came back"));
}

// Waiting for a key has no deadline; the signal must still wake it.
TEST(TerminalConsole, SignalEndsAWaitForAKeyThatHasNoDeadline) {
  vterm_harness h(child([] { return run_screen(GREY_ON_BLACK, echo_keys); }));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
  h.send_signal(SIGTERM);
  end_child(h, SIGNAL_STATUS_BASE + SIGTERM);
}

TEST(TerminalConsole, AttributeBitSevenBlinks) {
  vterm_harness h(child([] {
    return run_screen(GREY_ON_BLACK, [](window* w) {
      wn_putsa(w, 0, 0, "BLINK", 0x8E);  // blinking yellow on black
      wn_putsa(w, 0, 5, "STILL", 0x0E);
      kb_getkey();
    });
  }));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for_text(1, 1, "BLINKSTILL", WAIT_MS));
  const auto blinking = h.cell_at(1, 1);
  EXPECT_TRUE(blinking.blink);
  EXPECT_EQ(blinking.fg, 14);
  EXPECT_EQ(blinking.bg, BLACK);
  EXPECT_FALSE(h.cell_at(1, 6).blink);
  EXPECT_EQ(h.cell_at(1, 6).fg, 14);
  h.type(U"q");
  end_child(h, 0);
}

// The same for the program's own pilot menu: the highlight bar moving down a line.
TEST(TerminalConsole, MenuHighlightBarMoveSendsFewBytes) {
  pilot_builder b;
  const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL"};
  for (int p = 0; p < PILOT_COUNT; ++p) b.name(p, names[p]);
  const std::string path = ::testing::TempDir() + "kestrel_bar_" + std::to_string(getpid()) + ".NAM";
  ASSERT_TRUE(write_image_file(path, b.image()));
  vterm_harness::options o;
  o.args = {path};
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
  h.type(U"x");  // past the logo
  // The pilot menu's window (border corner 5,20) with its first pilot line, on
  // screen row 8, in the bar's colours: cyan on black instead of black on cyan.
  constexpr int CYAN = 3, FIRST_LINE = 8, LINE_COL = 23;
  const auto barred = [&](int row) { return h.cell_at(row, LINE_COL).bg == BLACK; };
  // The whole first paint must be in before counting: the menu down to its bottom
  // corner (20,59), and the logo's last line (row 23) cleared below it.
  ASSERT_TRUE(h.wait_for(
      [&] {
        return h.text_at(6, 27, 25) == "PILOT SELECTION/SAVE MENU" && barred(FIRST_LINE) &&
               h.cell_at(FIRST_LINE + 1, LINE_COL).bg == CYAN && h.cell_at(20, 59).ch == U'╝' &&
               h.text_at(23, 27, 25) == std::string(25, ' ');
      },
      WAIT_MS));
  const std::size_t mark = h.output().size();
  h.key(VTERM_KEY_DOWN);
  ASSERT_TRUE(h.wait_for([&] { return barred(FIRST_LINE + 1) && !barred(FIRST_LINE); }, WAIT_MS));
  const std::size_t bar_move = h.output().size() - mark;
  RecordProperty("menu_bar_move_bytes", static_cast<int>(bar_move));
  std::printf("bytes: pilot menu bar moved one line %zu\n", bar_move);
  EXPECT_LT(bar_move, 300u);
  h.key(VTERM_KEY_ESCAPE);
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_EQ(r.status, 0);
  std::remove(path.c_str());
}

namespace {

// The console leaves out the rows that did not change, and the refresh when nothing
// did: each change below, of one cell or of the cursor alone, must still reach the
// terminal, whatever its place in the row, and earlier changes must stay.
struct screen_change {
  const char* name;
  int row, col;  // the cell changed, or row -1 for none
  std::uint8_t ch, attr;
  cursor_state cursor;
};

const screen_change SCREEN_CHANGES[] = {
    {"first column", 3, 0, 'A', 0x1E, {}},
    {"last column", 3, 79, 'B', 0x1E, {}},
    {"bottom-right cell", 24, 79, 'C', 0x4F, {}},
    {"colour alone", 12, 40, ' ', 0x70, {}},
    {"glyph alone", 12, 41, 'D', GREY_ON_BLUE, {}},
    {"first change undone", 3, 0, ' ', GREY_ON_BLUE, {}},
    {"cursor shown, no cell changed", -1, 0, 0, 0, {5, 10, true}},
    {"cursor moved, no cell changed", -1, 0, 0, 0, {6, 11, true}},
    {"cursor hidden, no cell changed", -1, 0, 0, 0, {0, 0, false}},
};

// Shows a blank grey-on-blue screen, then one change of the table per key.
int show_changes() {
  console& con = the_console();
  if (!con.open()) return 2;
  screen_cells cells;
  cells.fill(cell{' ', GREY_ON_BLUE});
  con.show(cells, cursor_state{});
  for (const screen_change& c : SCREEN_CHANGES) {
    input_event ev;
    do {
      if (!con.next_event(ev, UINT64_MAX)) return 3;
    } while (ev.kind != input_kind::key);
    if (c.row >= 0) cells[static_cast<std::size_t>(c.row * SCREEN_COLS + c.col)] = cell{c.ch, c.attr};
    con.show(cells, c.cursor);
    con.show(cells, c.cursor);  // the same again changes nothing
  }
  input_event ev;
  con.next_event(ev, UINT64_MAX);
  con.close();
  return 0;
}

}  // namespace

TEST(TerminalConsole, EveryChangeReachesTheTerminalThoughUnchangedRowsAreLeftOut) {
  vterm_harness h(child(show_changes));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).bg == BLUE && h.cell_at(0, 0).bg == BLUE; }, WAIT_MS));
  const auto holds = [&](int row, int col, char32_t ch, int attr) {
    const auto got = h.cell_at(row, col);
    return got.ch == ch && got.fg == (attr & 0x0F) && got.bg == ((attr >> 4) & 0x07);
  };
  for (const screen_change& c : SCREEN_CHANGES) {
    SCOPED_TRACE(c.name);
    h.type(U"n");
    EXPECT_TRUE(h.wait_for(
        [&] {
          const bool cell_shown = c.row < 0 || holds(c.row, c.col, static_cast<char32_t>(c.ch), c.attr);
          const bool cursor_shown = h.cursor_visible() == c.cursor.visible &&
                                    (!c.cursor.visible ||
                                     h.cursor_position() == std::make_pair(c.cursor.row, c.cursor.col));
          return cell_shown && cursor_shown;
        },
        WAIT_MS))
        << h.row_text(c.row < 0 ? 0 : c.row);
  }
  // Every change not undone is still there.
  EXPECT_TRUE(holds(3, 0, U' ', GREY_ON_BLUE));
  EXPECT_TRUE(holds(3, 79, U'B', 0x1E));
  EXPECT_TRUE(holds(24, 79, U'C', 0x4F));
  EXPECT_TRUE(holds(12, 40, U' ', 0x70));
  EXPECT_TRUE(holds(12, 41, U'D', GREY_ON_BLUE));
  EXPECT_TRUE(holds(3, 1, U' ', GREY_ON_BLUE));
  h.type(U"q");
  end_child(h, 0);
}

namespace {

bool sits_in_write(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return in >> number && number == SYS_write;
}

}  // namespace

// A terminal that stops reading holds no write: the program waits for room in a
// poll that a signal ends, so one SIGTERM is acted on, and the terminal is given
// back once it reads again.
TEST(TerminalConsole, StalledTerminalHoldsNoWriteAndOneSignalEndsIt) {
  vterm_harness h(child([] { return run_screen(GREY_ON_BLACK, echo_keys); }));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
  // Each resize paints the whole screen again, and nobody reads it.
  int in_write = 0;
  for (int i = 0; i < 60; ++i) {
    h.resize(i % 2 ? 25 : 24, 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (sits_in_write(h.pid())) ++in_write;
  }
  EXPECT_EQ(in_write, 0) << "found blocked in a write";
  h.send_signal(SIGTERM);
  end_child(h, SIGNAL_STATUS_BASE + SIGTERM);
}
