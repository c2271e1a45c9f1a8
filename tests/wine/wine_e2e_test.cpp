// kestrel.exe, the Windows console program, run under Wine in a pseudo-terminal
// read through libvterm: Wine's console host draws the program's screen buffer on
// the terminal and turns the terminal's keys into console key events, so the user's
// road through the program can be followed as on POSIX. Mouse and colours, which
// Wine does not carry to a terminal, are checked on the console itself by the
// Windows test binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"
#include "program_texts.h"
#include "scratch_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Wine's first start in a fresh prefix takes a few seconds more.
constexpr int WINE_WAIT_MS = 30000;
constexpr int STATUS_FILE_NOT_OPENED = 255;
// STATUS_CONTROL_C_EXIT (0xC000013A), as Wine hands a Windows exit code to POSIX: its
// low eight bits.
constexpr int STATUS_ENDED_BY_CONTROL_C = 0x3A;
constexpr char32_t FRAME_LAST_CORNER = U'\u255D';  // code page 437 byte 0xBC
// Text as the C runtime writes it to a file on Windows: every line ends in CR LF.
bytes with_crlf(const char* text) {
  bytes out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') out.push_back('\r');
    out.push_back(static_cast<std::uint8_t>(*p));
  }
  return out;
}

// Printed after any text when the program is alone on its console.
constexpr char CLOSE_QUESTION[] = "Press any key to close this window.";

// Started by Wine straight from the terminal: the only process on its console, as
// after a double click.
vterm_harness::options under_wine(std::vector<std::string> args) {
  vterm_harness::options o;
  o.command = {KESTREL_WINE_RUN, KESTREL_WINDOWS_EXE};
  o.command.insert(o.command.end(), args.begin(), args.end());
  return o;
}

// Started by Wine's cmd, which shares its console, as from a cmd window: the path
// as Windows names it, on the drive Wine maps to the root.
vterm_harness::options from_cmd(std::vector<std::string> args) {
  std::string exe = std::string("Z:") + KESTREL_WINDOWS_EXE;
  std::replace(exe.begin(), exe.end(), '/', '\\');
  vterm_harness::options o;
  o.command = {KESTREL_WINE_RUN, "cmd", "/c", exe};
  o.command.insert(o.command.end(), args.begin(), args.end());
  // The prefix wine-run.sh keeps beside the program.
  o.env["WINEPREFIX"] = std::filesystem::path(KESTREL_WINDOWS_EXE).parent_path().string() + "/wineprefix";
  return o;
}

class WineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    path = dir + "/COMANCHE.NAM";
  }

  void start(const std::vector<std::string>& args) { start_with(under_wine(args)); }

  void start_with(const vterm_harness::options& o) {
    h = std::make_unique<vterm_harness>(o);
    ASSERT_TRUE(h->start());
  }

  // The logo's frame reaches the last cell of the screen.
  bool logo_up() {
    return h->wait_for([&] { return h->cell_at(24, 79).ch == FRAME_LAST_CORNER; }, WINE_WAIT_MS);
  }

  bool roster_up() {
    return h->wait_for(
        [&] {
          return h->text_at(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, 25) == ROSTER_TITLE &&
                 h->text_at(HELP_LINE_ROW, HELP_LINE_COL, 21) == HELP_LINE &&
                 h->text_at(20, 59, 1) == "\u255D";
        },
        WAIT_MS);
  }

  // Starts on the file, ends the logo with Enter and waits for the roster.
  void to_roster() {
    ASSERT_NO_FATAL_FAILURE(start({path}));
    ASSERT_TRUE(logo_up()) << h->row_text(24);
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(roster_up()) << h->row_text(ROSTER_TITLE_ROW);
  }

  // From the roster's first line: Up wraps to the QUIT line, once more is SAVE.
  void open_save_window() {
    h->key(VTERM_KEY_UP);
    h->key(VTERM_KEY_UP);
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION));
  }

  bool wait_text(int row, int col, const std::string& text) {
    return h->wait_for_text(row, col, text, WAIT_MS);
  }

  vterm_harness::exit_result finish() {
    vterm_harness::exit_result r;
    EXPECT_TRUE(h->wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    return r;
  }

  // The text printed once the program has given the console back, all rows joined.
  std::string screen_text() {
    std::string text;
    for (int r = 0; r < h->rows(); ++r) text += h->row_text(r) + "\n";
    return text;
  }

  bool asked_to_close() { return screen_text().find(CLOSE_QUESTION) != std::string::npos; }

  // Alone on its console, the program asks for a key after its text and waits for
  // one; a letter ends it.
  void answer_close_question() {
    ASSERT_TRUE(h->wait_for([&] { return asked_to_close(); }, WAIT_MS)) << screen_text();
    h->pump(500);
    EXPECT_TRUE(h->running()) << "no wait for the key";
    h->type(U"x");
  }

  scratch_dir scratch{"wine_e2e"};
  std::string dir = scratch.path();
  std::string path;
  std::unique_ptr<vterm_harness> h;
};

TEST_F(WineEndToEnd, HelpTextWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(start({"-?"}));
  ASSERT_NO_FATAL_FAILURE(answer_close_question());
  const vterm_harness::exit_result r = finish();
  EXPECT_EQ(r.status, 0);
  // The screen is cleared first, so the text stands where the help puts it, and the
  // question below it after a blank line.
  EXPECT_EQ(h->text_at(2, 32, 15), "KESTREL VER 1.1");
  EXPECT_EQ(h->text_at(3, 27, 25), "(by Dade Ravur Dadivuviz)");
  EXPECT_EQ(h->text_at(5, 8, 64), "KESTREL is a Pilot File EDITOR for use with Novalogic's COMANCHE");
  EXPECT_EQ(h->text_at(14, 18, 33), "USAGE:  kestrel [pilot filename],");
  EXPECT_EQ(h->text_at(18, 0, 35), CLOSE_QUESTION);
}

// From cmd, whose window stays, the program ends as soon as its text is out, as
// it always did; alone on its console, Ctrl-C answers the question as any key does
// (Wine sends it as a control event) and leaves the exit status as it was.
TEST_F(WineEndToEnd, PrintedTextWaitsForAKeyOnlyWhenTheProgramIsAloneOnItsConsole) {
  struct held_case {
    const char* name;
    bool help;  // else a missing file, ended with its message
    bool alone;
    int status;
  };
  const held_case cases[] = {
      {"help from cmd", true, false, 0},
      {"missing file from cmd", false, false, STATUS_FILE_NOT_OPENED},
      {"help alone, answered with Ctrl-C", true, true, 0},
      {"missing file alone, answered with Ctrl-C", false, true, STATUS_FILE_NOT_OPENED},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = {c.help ? "-?" : dir + "/NO-SUCH.NAM"};
    ASSERT_NO_FATAL_FAILURE(start_with(c.alone ? under_wine(args) : from_cmd(args)));
    if (c.help) {
      ASSERT_TRUE(wait_text(2, 32, "KESTREL VER 1.1")) << screen_text();
    } else {
      ASSERT_TRUE(logo_up());
      h->key(VTERM_KEY_ENTER);
    }
    if (c.alone) {
      ASSERT_TRUE(h->wait_for([&] { return asked_to_close(); }, WAIT_MS)) << screen_text();
      h->type(U"c", VTERM_MOD_CTRL);
    }
    const vterm_harness::exit_result r = finish();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(asked_to_close(), c.alone) << screen_text();
    EXPECT_EQ(screen_text().find("Your File Could Not Be Found/Opened!") != std::string::npos, !c.help)
        << screen_text();
  }
}

TEST_F(WineEndToEnd, LogoEndsOnAKeyAndTheRosterShowsItsGlyphs) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  ASSERT_NO_FATAL_FAILURE(start({path}));
  ASSERT_TRUE(logo_up());
  EXPECT_EQ(h->text_at(4, 32, 15), "C O M A N C H E");
  h->pump(500);
  EXPECT_NE(h->text_at(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, 25), ROSTER_TITLE) << "the logo did not wait";
  h->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(roster_up()) << h->row_text(ROSTER_TITLE_ROW);

  // The roster's double frame, as code page 437 draws it.
  struct glyph {
    const char* name;
    int row, col;
    const char* utf8;
  };
  const glyph frame[] = {
      {"top left", 5, 20, "\u2554"},  {"top right", 5, 59, "\u2557"},
      {"bottom left", 20, 20, "\u255A"}, {"bottom right", 20, 59, "\u255D"},
      {"top", 5, 40, "\u2550"},       {"side", 12, 20, "\u2551"},
  };
  for (const glyph& g : frame) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(h->text_at(g.row, g.col, 1), g.utf8);
  }
  // Column 23 may hold the mouse pointer's glyph on the first line; the text after
  // it is the pilot's.
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("pilot " + std::to_string(p + 1));
    EXPECT_EQ(h->text_at(8 + p, 24, 33), std::string(CREW_ROSTER_LINES[p]).substr(1));
  }
  h->key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(finish().status, 0);
}

TEST_F(WineEndToEnd, EscFromTheRosterEndsWithStatusZeroAndTheFileUntouched) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  ASSERT_NO_FATAL_FAILURE(to_roster());
  h->key(VTERM_KEY_DOWN);
  h->key(VTERM_KEY_ESCAPE);
  const vterm_harness::exit_result r = finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(screen_text().find("ERR"), std::string::npos);
  EXPECT_FALSE(asked_to_close()) << "a run that printed nothing asked for a key";
  EXPECT_EQ(read_file_bytes(path), crew().bytes());
}

// Wine's console turns a typed Ctrl-C into the console's Ctrl-C event, as a
// terminal's SIGINT: the run ends at once, nothing is written, and the console is
// given back before the process dies of it.
TEST_F(WineEndToEnd, CtrlCEventEndsTheRunWithoutWriting) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  ASSERT_NO_FATAL_FAILURE(to_roster());
  h->key(VTERM_KEY_DOWN);
  h->type(U"c", VTERM_MOD_CTRL);
  const vterm_harness::exit_result r = finish();
  EXPECT_EQ(r.status, STATUS_ENDED_BY_CONTROL_C);
  EXPECT_EQ(read_file_bytes(path), crew().bytes());
}

TEST_F(WineEndToEnd, MissingFileEndsWith255AndItsMessage) {
  ASSERT_NO_FATAL_FAILURE(start({dir + "/NO-SUCH.NAM"}));
  ASSERT_TRUE(logo_up());
  h->key(VTERM_KEY_ENTER);
  ASSERT_NO_FATAL_FAILURE(answer_close_question());
  const vterm_harness::exit_result r = finish();
  EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
  EXPECT_NE(screen_text().find("ERR -- Your File Could Not Be Found/Opened!"), std::string::npos)
      << screen_text();
  EXPECT_FALSE(std::filesystem::exists(dir + "/NO-SUCH.NAM")) << "the load created the file";
}

// Another program writes the file while the roster is up: the save window warns,
// and y writes the image over it all the same.
TEST_F(WineEndToEnd, FileWrittenByAnotherProgramIsWarnedOfBeforeTheSave) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  ASSERT_NO_FATAL_FAILURE(to_roster());
  ASSERT_TRUE(write_bytes_at(path, 0, crew().name(5, "INTRUDER").bytes()));
  ASSERT_NO_FATAL_FAILURE(open_save_window());
  EXPECT_EQ(h->text_at(11, 8, 50), "  WARNING: The file has CHANGED since it was read!");
  h->type(U"y");
  h->key(VTERM_KEY_ENTER);
  ASSERT_TRUE(roster_up());
  h->pump(300);
  h->key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(finish().status, 0);
  EXPECT_EQ(read_file_bytes(path), crew().bytes());
}

TEST_F(WineEndToEnd, OutputThatIsNoConsoleIsRefusedWithTheTwoLineMessage) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  vterm_harness::options o = under_wine({path});
  o.stdout_path = dir + "/out.txt";
  h = std::make_unique<vterm_harness>(o);
  ASSERT_TRUE(h->start());
  EXPECT_EQ(finish().status, 0);
  EXPECT_EQ(read_file_bytes(o.stdout_path), with_crlf(INIT_FAILURE_TEXT));
  EXPECT_EQ(read_file_bytes(path), crew().bytes());
}

// The road of one edit: pilot 2, kills 120, saved with y, and the bytes on disk
// show exactly that. The second row runs on a file whose directory's name is not
// ASCII, which only the wide-character calls reach.
TEST_F(WineEndToEnd, KillsOfPilotTwoSavedByteForByte) {
  struct road {
    const char* name;
    std::string subdir;
  };
  const road roads[] = {{"plain name", ""}, {"name beyond ASCII", "/Pilot\u00E9 \u65E5\u672C"}};
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    if (!r.subdir.empty()) {
      ASSERT_TRUE(std::filesystem::create_directory(dir + r.subdir));
      path = dir + r.subdir + "/COMANCHE.NAM";
    }
    pilot_builder b = crew();
    b.name(1, "BRAVO").kills(1, 21);
    const bytes tail(300, 0xA5);
    ASSERT_TRUE(write_image_file(path, b.image(), tail));
    ASSERT_NO_FATAL_FAILURE(to_roster());

    h->key(VTERM_KEY_DOWN);
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
    ASSERT_TRUE(wait_text(11, 15, "3)   Edit Total Number of KILLS - 21"));
    h->type(U"3");
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(12, 16, "  Your Pilot's number of KILLS is 21.  Enter"));
    h->type(U"120");
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(11, 15, "3)   Edit Total Number of KILLS - 120"));
    h->key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(roster_up());
    ASSERT_NO_FATAL_FAILURE(open_save_window());
    EXPECT_EQ(h->text_at(10, 8, 41), "  You are about to OVERWRITE COMANCHE.NAM");
    h->type(U"y");
    h->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(h->wait_for(
        [&] {
          return h->text_at(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, 36) != SAVE_QUESTION &&
                 h->text_at(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, 25) == ROSTER_TITLE;
        },
        WAIT_MS));
    h->key(VTERM_KEY_ESCAPE);
    EXPECT_EQ(finish().status, 0);

    bytes want = b.kills(1, 120).bytes();
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(read_file_bytes(path), want);
  }
}

}  // namespace
