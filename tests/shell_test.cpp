// Start-up, the command line, the help text and the logo, run in-process on the
// scripted console with the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pilot_builder.h"
#include "program_texts.h"
#include "scratch_dir.h"
#include "screen_fixture.h"
#include "shell/logo.h"
#include "shell/shell.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

namespace {

// Runs kestrel_main with the given arguments and collects what it prints.
struct run_output {
  kestrel_result result;
  std::string printed;
};

// Runs the program in-process on con, which becomes the current console, and reads back its output
// through a temporary file. args holds only what a user would type after the program name. The
// script on con must be queued before the call, since the whole run happens inside it.
run_output run_kestrel(scripted_console& con, std::vector<const char*> args) {
  wn_set_console(&con);
  // The program name takes argv[0], so {"-?"} arrives as argc 2 with the switch in argv[1], and an
  // empty list as argc 1.
  args.insert(args.begin(), "kestrel");
  std::FILE* out = std::tmpfile();
  run_output run{kestrel_main(static_cast<int>(args.size()), args.data(), out), {}};
  // Writing left the position at the end of the file; without the rewind the loop would read
  // nothing.
  std::rewind(out);
  // ch is an int so that a 0xFF byte in the output is not mistaken for EOF.
  for (int ch; (ch = std::fgetc(out)) != EOF;) run.printed += static_cast<char>(ch);
  std::fclose(out);
  return run;
}

// The match is on the whole argument, neither trimmed nor freely case-blind: h counts in both
// cases, help only in lower case and without a dash, and a slash only before the question mark. An
// empty argument asks for help too.
TEST(CommandLine, HelpSwitchesAndFileNames) {
  struct arg_case {
    const char* arg;
    bool help;
  };
  const arg_case cases[] = {
      {"", true},       {"-?", true},     {"?", true},      {"/?", true},
      {"h", true},      {"-h", true},     {"help", true},   {"H", true},
      {"-H", true},     {"HELP", false},  {"Help", false},  {"/h", false},
      {"/H", false},    {"-help", false}, {"--help", false}, {"COMANCHE.NAM", false},
      {" h", false},    {"h ", false},
  };
  for (const arg_case& c : cases) {
    SCOPED_TRACE(std::string("argument \"") + c.arg + "\"");
    EXPECT_EQ(is_help_switch(c.arg), c.help);
  }
}

TEST(CommandLine, HelpTextIsPrintedByteForByteWithoutTouchingTheScreen) {
  const std::vector<std::vector<const char*>> help_runs = {{}, {"-?"}, {"H", "COMANCHE.NAM"}};
  for (const auto& args : help_runs) {
    // The first run has an empty list, so args[0] may be read only after the empty() check.
    SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
    scripted_console con;
    const run_output run = run_kestrel(con, args);
    EXPECT_EQ(run.printed, HELP_TEXT);
    EXPECT_EQ(run.result.status, 0);
    // No frame reached the console, so help leaves the user's terminal as it was.
    EXPECT_EQ(con.shows(), 0);
  }
}

TEST(CommandLine, ConsoleThatCannotStartGivesTheInitMessage) {
  // A console that refuses to open still ends the run with status 0; the printed text is what
  // tells the user.
  scripted_console con(scripted_console::settings{.can_open = false});
  const run_output run = run_kestrel(con, {"COMANCHE.NAM"});
  EXPECT_EQ(run.printed, INIT_FAILURE_TEXT);
  EXPECT_EQ(run.result.status, 0);
}

// With no input the logo stays up until 10500 ms, so the signal at 1200 arrives while it is
// showing. The file does not exist, yet nothing is printed: the run ends before it gets as far as
// complaining about the file.
TEST(CommandLine, SignalWhileTheLogoIsUpEndsTheRunWithTheConsoleGivenBack) {
  scripted_console con;
  con.at(1200).signal(15);
  const run_output run = run_kestrel(con, {"/nonexistent/COMANCHE.NAM"});
  EXPECT_EQ(run.result.signal, 15);
  EXPECT_FALSE(con.is_open());
  EXPECT_EQ(run.printed, "");
}

// Whether a run printed text is what decides if a window that closes with the
// program is held open for it: each way a run ends says whether it printed.
TEST(CommandLine, RunSaysWhetherItPrintedText) {
  const scratch_dir scratch("shell_printed");
  ASSERT_FALSE(scratch.path().empty());
  // The pilot file has to be real and readable, or the cases expected to print nothing would print
  // an open error instead.
  const std::string pilot = scratch.path() + "/COMANCHE.NAM";
  ASSERT_TRUE(write_image_file(pilot, pilot_builder().image()));
  struct printed_case {
    const char* name;
    const char* file;
    bool console_opens;
    std::function<void(scripted_console&)> script;
    bool prints;
  };
  const printed_case cases[] = {
      {"the help text", "-?", true, [](scripted_console&) {}, true},
      {"a terminal that cannot show the screen", pilot.c_str(), false, [](scripted_console&) {}, true},
      {"a file that cannot be opened", "/nonexistent/COMANCHE.NAM", true,
       [](scripted_console& c) { c.at(100).key(KB_ENTER); }, true},
      {"Esc from the roster with nothing to say", pilot.c_str(), true,
       [](scripted_console& c) { c.at(100).key(KB_ENTER).after(1000).key(KB_ESC); }, false},
      {"a signal while the logo is up", pilot.c_str(), true,
       [](scripted_console& c) { c.at(1200).signal(15); }, false},
  };
  for (const printed_case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_console con(scripted_console::settings{.can_open = c.console_opens});
    c.script(con);
    const run_output run = run_kestrel(con, {c.file});
    EXPECT_EQ(run.result.printed, c.prints) << run.printed;
    // The flag is also held against the text actually collected, so it cannot agree with the table
    // while disagreeing with the output.
    EXPECT_EQ(run.result.printed, !run.printed.empty()) << run.printed;
  }
}

// ---- the logo ----

// A fresh layer on con, for a table whose every row needs a console of its own.
void start_layer_on(scripted_console& con) {
  wn_set_console(&con);
  vid_setmode(3);
  ASSERT_EQ(wn_startup(), 1);
}

class Logo : public screen_test {
 protected:
  // Runs the logo and answers the virtual time at which it closed.
  std::uint64_t run_logo(mouse* m) {
    // show_logo returns only once the logo has closed, so the virtual clock read straight after it
    // is the closing time.
    show_logo(m);
    return con.now_ms();
  }
};

TEST_F(Logo, LinesStandAtTheirCellsInTheirColours) {
  struct line {
    int row, col, attr;
    std::string text;
  };
  // Screen positions: the interior cell plus the border.
  const line lines[] = {
      {4, 32, 0x09, "C O M A N C H E"},
      {6, 24, 0x09, "M A X I M U M    O V E R K I L L"},
      {23, 27, 0x03, "by  DADE RAVUR  DADIVUVIZ"},
      {11, 23, 0x0D, "P I L O T    F I L E    E D I T O R"},
      {14, 18, 0x05, "F O R    T H E    O R I G I N A L    G A M E ,"},
      {16, 20, 0x05, "M I S S I O N    D I S K    S E T   # 1 ,"},
      {18, 15, 0x05, "O V E R   T H E    E D G E ,    A N D   C D R O M ."},
  };
  // The check is only queued here and runs inside run_logo below, so capturing the local table by
  // reference is sound.
  con.at(100).then([&](scripted_console& c) {
    for (const line& l : lines) {
      SCOPED_TRACE(l.text);
      EXPECT_EQ(c.text(l.row, l.col, static_cast<int>(l.text.size())), l.text);
      for (int i = 0; i < static_cast<int>(l.text.size()); ++i)
        EXPECT_EQ(c.at_cell(l.row, l.col + i).attr, l.attr);
    }
    EXPECT_EQ(c.at_cell(0, 0), (cell{0xC9, 0x00}));   // invisible border
    EXPECT_EQ(c.at_cell(1, 1), (cell{' ', 0x01}));    // blue on black interior
  });
  // The key comes 100 ms after the check, so the logo is still up when its cells are read and the
  // test need not sit out the full wait.
  con.at(200).key(KB_SPACE);
  run_logo(nullptr);
  EXPECT_EQ(vid_cell(4, 32), (cell{' ', 0x07}));  // closed again
}

TEST_F(Logo, WithoutInputItStays21PollsOf500Ms) {
  // Starts false, so the test also fails if the queued check never runs.
  bool shown_late = false;
  // 21 polls of 500 ms make 10500 ms; 10499 is the last millisecond at which the logo must still
  // be there.
  con.at(10499).then([&](scripted_console& c) { shown_late = c.text(4, 32, 15) == "C O M A N C H E"; });
  EXPECT_EQ(run_logo(mo_startup()), 10500u);
  EXPECT_TRUE(shown_late);
  EXPECT_EQ(con.timeouts(), 21) << "one wake-up per poll";
}

// The expected times also show that input cuts a poll short: a key at 1234 closes the logo at
// 1234, not at the next multiple of 500. Input that does not count leaves the full 10500 ms
// running and does not restart it.
TEST(LogoEndings, EndsAtOnceForAKeyOrALeftReleaseOnly) {
  struct ending {
    const char* name;
    std::function<void(scripted_console&)> script;
    std::uint64_t closed_at;
  };
  const ending cases[] = {
      {"a key typed before the logo", [](scripted_console& c) { c.at(0).key(KB_ENTER); }, 0},
      {"a key while it is up", [](scripted_console& c) { c.at(1234).key(KB_SPACE); }, 1234},
      {"a left click", [](scripted_console& c) { c.at(700).click(20, 70); }, 700},
      {"a held button does not", [](scripted_console& c) { c.at(700).move(3, 3).press(); }, 10500},
      {"motion does not", [](scripted_console& c) { c.at(700).move(3, 3).after(100).move(9, 9); }, 10500},
      {"the right button does not",
       [](scripted_console& c) { c.at(700).press(mouse_button::right).release(mouse_button::right); }, 10500},
      {"the middle button does not",
       [](scripted_console& c) { c.at(700).press(mouse_button::middle).release(mouse_button::middle); }, 10500},
  };
  for (const ending& e : cases) {
    SCOPED_TRACE(e.name);
    scripted_console con;
    ASSERT_NO_FATAL_FAILURE(start_layer_on(con));
    e.script(con);
    show_logo(mo_startup());
    EXPECT_EQ(con.now_ms(), e.closed_at);
    EXPECT_FALSE(kb_hit());  // the key that ended it was consumed
    // con dies at the end of each pass, so the layer must let go of it before the next row sets up
    // its own.
    wn_release_console();
  }
}

// The key is looked at first when both are waiting, and the logo then closes without asking for
// releases, so the click's release is still counted afterwards.
TEST_F(Logo, AKeyAndAReleaseAtTheSamePollTakeTheKeyAndLeaveTheRelease) {
  mouse* m = mo_startup();
  con.at(600).key('q').click(5, 5);
  EXPECT_EQ(run_logo(m), 600u);
  EXPECT_FALSE(kb_hit());
  int buttons, count, row, col;
  mo_release(m, 0, &buttons, &count, &row, &col);
  EXPECT_EQ(count, 1);
}

// The release that ends the logo is used; the second half of a double click must
// not reach the roster as a click of its own. Another release still does.
TEST(LogoEndings, SecondReleaseOfADoubleClickIsNotLeftForTheRoster) {
  struct second_click {
    const char* name;
    std::uint64_t after_ms;
    int col;
    // Left releases that must still be waiting after the logo has closed.
    int left;
  };
  const second_click cases[] = {
      {"same cell, 150 ms later", 150, 70, 0},
      {"same cell, 600 ms later", 600, 70, 1},
      {"another cell, 150 ms later", 150, 71, 1},
  };
  for (const second_click& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_console con;
    ASSERT_NO_FATAL_FAILURE(start_layer_on(con));
    mouse* m = mo_startup();
    con.at(700).click(20, 70).after(c.after_ms).click(20, c.col);
    show_logo(m);
    EXPECT_EQ(con.now_ms(), 700u);
    // The logo closes at 700 and the second click comes at 850 or 1300. Waiting until 1700 lets it
    // arrive in every row, so a count of 0 means it was dropped, not that it was still to come.
    kb_delay(1000);
    int buttons, count, row, col;
    mo_release(m, 0, &buttons, &count, &row, &col);
    EXPECT_EQ(count, c.left);
    wn_release_console();
  }
}

// The click at 700 must pass unnoticed, so the logo lasts until Esc at 900, and the empty call log
// shows that no mouse call was made at all.
TEST_F(Logo, WithoutAMouseTheMouseIsNeverAsked) {
  con.at(700).click(3, 3).at(900).key(KB_ESC);
  EXPECT_EQ(run_logo(nullptr), 900u);
  EXPECT_TRUE(mo_call_log().empty());
}

}  // namespace
