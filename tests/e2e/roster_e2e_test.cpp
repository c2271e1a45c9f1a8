// The roster end to end: the real program in a pseudo-terminal, a pilot file our
// own builder made, and what the user sees, what reaches the disk and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "e2e/edit_road.h"
#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;

class RosterE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // reachable for the unprivileged run
    path = dir + "/COMANCHE.NAM";
  }

  static vterm_harness::options run_on(const std::string& file) {
    vterm_harness::options o;
    o.args = {file};
    return o;
  }

  // Starts the program, ends the logo with a key and waits for the roster.
  static void to_roster(vterm_harness& h) {
    ASSERT_TRUE(h.start());
    h.pump(300);
    h.key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_for_roster(h)) << h.row_text(6);
  }

  // The roster is drawn once its title, its last line and its last border cell are
  // on the screen; the rest comes in the same update.
  static bool wait_for_roster(vterm_harness& h) {
    const bool drawn = h.wait_for(
        [&] {
          return h.text_at(6, 27, 25) == ROSTER_TITLE && h.text_at(19, 29, 21) == HELP_LINE &&
                 h.text_at(20, 59, 1) == "\u255D";
        },
        WAIT_MS);
    h.pump(200);
    return drawn;
  }

  static void save_with(vterm_harness& h, const std::u32string& answer) {
    h.key(VTERM_KEY_UP);
    h.pump(300);
    h.key(VTERM_KEY_UP);
    h.pump(300);
    h.key(VTERM_KEY_ENTER);
    ASSERT_TRUE(h.wait_for_text(13, 19, SAVE_QUESTION, WAIT_MS)) << h.row_text(13);
    h.type(answer);
    h.pump(100);
    h.key(VTERM_KEY_ENTER);
  }

  static vterm_harness::exit_result finish(vterm_harness& h) {
    vterm_harness::exit_result r;
    EXPECT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    return r;
  }

  // True when nothing stands on the screen the program gave back: it printed nothing.
  static bool screen_is_blank(vterm_harness& h) {
    for (int r = 0; r < 25; ++r) {
      if (h.row_text(r).find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
  }

  scratch_dir scratch{"roster_e2e"};
  std::string dir = scratch.path();
  std::string path;
};

TEST_F(RosterE2e, RosterAsTheUserSeesItAndEscEndsQuietly) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  vterm_harness h(run_on(path));
  to_roster(h);
  EXPECT_EQ(h.text_at(5, 20, 1), "\u2554");
  EXPECT_EQ(h.text_at(20, 59, 1), "\u255D");
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("pilot " + std::to_string(p + 1));
    EXPECT_EQ(h.text_at(8 + p, 23, 34), CREW_ROSTER_LINES[p]);
    const auto c = h.cell_at(8 + p, 40);
    EXPECT_EQ(c.fg, p == 0 ? CYAN : BLACK);
    EXPECT_EQ(c.bg, p == 0 ? BLACK : CYAN);
  }
  EXPECT_EQ(h.text_at(16, 23, 16), " SAVE Your Edits");
  EXPECT_EQ(h.text_at(18, 29, 21), " <Esc>  QUIT -- BYE! ");
  EXPECT_EQ(h.cell_at(5, 20).bg, CYAN);

  h.key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(finish(h).status, 0);
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(screen_is_blank(h));
  EXPECT_EQ(read_file_bytes(path), crew().bytes());
}

TEST_F(RosterE2e, SaveWithYWritesTheEditAndNothingElse) {
  bytes tail(500, 0x5A);
  ASSERT_TRUE(write_image_file(path, crew().image(), tail));
  vterm_harness h(run_on(path));
  to_roster(h);
  // Pilot 1, entry 3 (kills): 120.
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for([&] { return h.row_text(7).find("PILOT EDITING MENU") != std::string::npos; },
                         WAIT_MS));
  h.key(VTERM_KEY_DOWN);
  h.pump(300);
  h.key(VTERM_KEY_DOWN);
  h.pump(300);
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(h.wait_for([&] { return h.output().find("NEW number(0=>9999)") != std::string::npos; },
                         WAIT_MS));
  h.type(U"120");
  h.pump(100);
  h.key(VTERM_KEY_ENTER);
  h.pump(500);
  h.key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(wait_for_roster(h));
  save_with(h, U"y");
  ASSERT_TRUE(wait_for_roster(h));
  h.pump(300);
  h.key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(finish(h).status, 0);
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(screen_is_blank(h));

  bytes expected = crew().kills(0, 120).bytes();
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(read_file_bytes(path), expected);
}

TEST_F(RosterE2e, LoadFailuresEndWithTheirMessageAfterTheScreenIsBack) {
  // Each row has a file of its own: a read-only one left behind must not be the
  // next row's file, which an ordinary user could not write.
  struct row {
    const char* name;
    std::string file;
    int size;          // bytes written to the file first; -1 for none
    bool read_only;    // 0444, and run as an unprivileged user
    bool save;         // reaches the roster and saves with y
    const char* message;
    int status;
  };
  const row rows[] = {
      {"missing", "MISSING.NAM", -1, false, false, "ERR -- Your File Could Not Be Found/Opened!", 255},
      {"read-only", "READONLY.NAM", 1450, true, false, "ERR -- Your File Could Not Be Found/Opened!", 255},
      {"1449 bytes", "SHORT.NAM", 1449, false, false, "ERR -- Unable To Read Your Data File!", 0},
      {"empty device", "/dev/null", -1, false, false, "ERR -- Unable To Read Your Data File!", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = r.file[0] == '/' ? r.file : dir + "/" + r.file;
    if (r.size >= 0) {
      bytes content = crew().bytes();
      content.resize(static_cast<std::size_t>(r.size));
      ASSERT_TRUE(write_file_bytes(file, content));
      ASSERT_EQ(::chmod(file.c_str(), r.read_only ? 0444 : 0644), 0);
    }
    vterm_harness::options o = run_on(file);
    // Root may write a read-only file, so that run gives up root first.
    o.as_nobody = r.read_only && ::geteuid() == 0;
    vterm_harness h(o);
    if (r.save) {
      to_roster(h);
      save_with(h, U"y");
    } else {
      ASSERT_TRUE(h.start());
      h.pump(300);
      h.key(VTERM_KEY_ENTER);  // ends the logo
    }
    EXPECT_EQ(finish(h).status, r.status);
    // The terminal is cooked again by then, so each new line arrives as CR LF.
    const std::string framed = std::string("\r\n\r\n") + r.message + "\r\n\r\n";
    const std::size_t restored = h.output().rfind(LEAVE_ALT_SCREEN);
    ASSERT_NE(restored, std::string::npos) << "the screen was never given back";
    const std::size_t message = h.output().find(framed);
    ASSERT_NE(message, std::string::npos);
    EXPECT_GT(message, restored) << "the message went to the program's screen";
    EXPECT_FALSE(h.alt_screen());
    if (r.size >= 0) {
      bytes content = crew().bytes();
      content.resize(static_cast<std::size_t>(r.size));
      EXPECT_EQ(read_file_bytes(file), content) << "a failed run changed the file";
    }
  }
}

// A save that cannot be written ends nothing: the window says so and why, a key
// brings the roster back, the quit question guards the edits, and the run ends
// with no message and status 0.
TEST_F(RosterE2e, FailedSaveSaysWhyAndTheRunGoesOn) {
  vterm_harness h(run_on("/dev/full"));
  to_roster(h);
  edit_kills(h);
  ASSERT_TRUE(wait_for_roster(h));
  save_with(h, U"y");
  const auto line = [](const std::string& text) { return text + std::string(SAVE_INTERIOR_WIDTH - text.size(), ' '); };
  ASSERT_TRUE(h.wait_for_text(SAVE_FAILED_ROW, SAVE_INTERIOR_COL, "  " + WRITE_FAILED, WAIT_MS))
      << h.row_text(SAVE_FAILED_ROW);
  EXPECT_EQ(h.text_at(SAVE_FAILED_ROW, SAVE_INTERIOR_COL, SAVE_INTERIOR_WIDTH), line("  " + WRITE_FAILED));
  EXPECT_EQ(h.text_at(SAVE_REASON_ROW, SAVE_INTERIOR_COL, SAVE_INTERIOR_WIDTH), line("  No space left on device"));
  EXPECT_EQ(h.text_at(EDITS_KEPT_ROW, SAVE_INTERIOR_COL, SAVE_INTERIOR_WIDTH), line(EDITS_KEPT));
  for (int col = SAVE_INTERIOR_COL; col < SAVE_INTERIOR_COL + SAVE_INTERIOR_WIDTH; ++col) {
    EXPECT_EQ(h.cell_at(SAVE_FAILED_ROW, col).bg, GREEN) << "column " << col;
  }
  h.key(VTERM_KEY_ESCAPE);  // any key: Esc too only closes the window
  ASSERT_TRUE(wait_for_roster(h));
  h.key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(h.wait_for_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, QUIT_QUESTION, WAIT_MS)) << "no quit question";
  h.type(U"y");
  h.key(VTERM_KEY_ENTER);
  EXPECT_EQ(finish(h).status, 0);
  const std::size_t restored = h.output().rfind(LEAVE_ALT_SCREEN);
  ASSERT_NE(restored, std::string::npos) << "the screen was never given back";
  EXPECT_EQ(h.output().find("ERR -", restored), std::string::npos) << "a message at the end";
  EXPECT_FALSE(h.alt_screen());
}

enum class way_out : std::uint8_t { esc, quit_line };

void leave_roster(vterm_harness& h, way_out how) {
  if (how == way_out::quit_line) {
    h.key(VTERM_KEY_UP);  // from pilot 1 up to the quit line
    ASSERT_TRUE(h.wait_for([&] { return h.cell_at(18, 35).bg == BLACK; }, WAIT_MS)) << "the quit line is not lit";
    h.key(VTERM_KEY_ENTER);
  } else {
    h.key(VTERM_KEY_ESCAPE);
  }
}

bool quit_question_up(vterm_harness& h) {
  return h.wait_for_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, QUIT_QUESTION, WAIT_MS);
}

// Leaving with edits not saved asks first, in the save window's place and colours;
// y leaves, anything else goes back to the roster with the edits, which a save then
// writes. Nothing reaches the file unless saved.
TEST_F(RosterE2e, LeavingWithUnsavedEditsAsksFirst) {
  struct row {
    const char* name;
    way_out how;
    std::u32string typed;    // before Enter; Esc alone when esc_answer
    bool esc_answer;
    bool leaves;
  };
  const row rows[] = {
      {"Esc, y", way_out::esc, U"y", false, true},
      {"quit line, Y", way_out::quit_line, U"Y", false, true},
      {"Esc, n", way_out::esc, U"n", false, false},
      {"quit line, N", way_out::quit_line, U"N", false, false},
      {"Esc, Enter alone", way_out::esc, U"", false, false},
      {"quit line, Esc", way_out::quit_line, U"", true, false},
  };
  const bytes before = crew().bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, before));
    vterm_harness h(run_on(path));
    to_roster(h);
    ASSERT_NO_FATAL_FAILURE(edit_kills(h));
    ASSERT_TRUE(wait_for_roster(h));
    ASSERT_NO_FATAL_FAILURE(leave_roster(h, r.how));
    ASSERT_TRUE(quit_question_up(h)) << h.row_text(SAVE_QUESTION_ROW);
    EXPECT_EQ(h.text_at(10, 8, 63), "  Your edits to COMANCHE.NAM are NOT SAVED !!" + std::string(18, ' '));
    EXPECT_EQ(h.text_at(8, 7, 1), "\u2554");
    EXPECT_EQ(h.text_at(16, 71, 1), "\u255D");
    for (int col = 7; col <= 71; ++col) {
      const auto c = h.cell_at(10, col);
      EXPECT_TRUE(c.fg == BLACK && c.bg == GREEN) << "column " << col;
    }
    h.type(r.typed);
    h.pump(100);
    h.key(r.esc_answer ? VTERM_KEY_ESCAPE : VTERM_KEY_ENTER);
    if (!r.leaves) {
      ASSERT_TRUE(wait_for_roster(h)) << "not back at the roster";
      EXPECT_NE(h.text_at(8, 7, 1), "\u2554") << "the quit window stayed";
      EXPECT_EQ(read_file_bytes(path), before);
      // The edit is still there: the save writes it, and then leaving asks nothing.
      save_with(h, U"y");
      ASSERT_TRUE(wait_for_roster(h));
      h.pump(300);
      h.key(VTERM_KEY_ESCAPE);
    }
    EXPECT_EQ(finish(h).status, 0);
    EXPECT_FALSE(h.alt_screen());
    EXPECT_TRUE(screen_is_blank(h));
    EXPECT_EQ(read_file_bytes(path), r.leaves ? before : crew().kills(0, 120).bytes());
  }
}

// Without unsaved edits leaving is as it always was: at once, by Esc or the quit
// line, also after a save of the edits.
TEST_F(RosterE2e, LeavingWithNothingUnsavedAsksNothing) {
  struct row {
    const char* name;
    bool edit_and_save;
    way_out how;
  };
  const row rows[] = {
      {"no edits, quit line", false, way_out::quit_line},
      {"saved, Esc", true, way_out::esc},
      {"saved, quit line", true, way_out::quit_line},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
    vterm_harness h(run_on(path));
    to_roster(h);
    if (r.edit_and_save) {
      ASSERT_NO_FATAL_FAILURE(edit_kills(h));
      ASSERT_TRUE(wait_for_roster(h));
      save_with(h, U"y");
      ASSERT_TRUE(wait_for_roster(h));
      h.pump(300);
    }
    ASSERT_NO_FATAL_FAILURE(leave_roster(h, r.how));
    EXPECT_EQ(finish(h).status, 0);
    EXPECT_EQ(h.output().find("NOT SAVED"), std::string::npos) << "the quit question was asked";
    EXPECT_TRUE(screen_is_blank(h));
    EXPECT_EQ(read_file_bytes(path), r.edit_and_save ? crew().kills(0, 120).bytes() : crew().bytes());
  }
}

// /dev/zero reads as eight nameless pilots and takes every save: a device is
// neither refused nor looked at for changes.
TEST_F(RosterE2e, ZeroDeviceLoadsAndSavesQuietly) {
  vterm_harness h(run_on("/dev/zero"));
  to_roster(h);
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("pilot " + std::to_string(p + 1));
    EXPECT_EQ(h.text_at(8 + p, 23, 34), " Pilot " + std::to_string(p + 1) + ":  " + std::string(23, ' '));
  }
  save_with(h, U"y");
  ASSERT_TRUE(wait_for_roster(h));
  EXPECT_NE(h.text_at(8, 7, 1), "\u2554") << "the save window stayed";
  h.key(VTERM_KEY_ESCAPE);
  EXPECT_EQ(finish(h).status, 0);
  EXPECT_TRUE(screen_is_blank(h));
}

}  // namespace
