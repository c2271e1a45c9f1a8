// The pilot roster on the scripted console: its lines for every kind of name, the
// selection loop, the save question and what each answer does to the file on disk.
#include "scratch_dir.h"
#include "roster/roster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "menu/menus.h"
#include "pilot_builder.h"
#include "pilotfile/pilot_file.h"
#include "posix_only.h"
#include "screen_fixture.h"
#include "textwin/keys.h"
#include "textwin/textwin.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The cast to an unsigned byte comes first, so a character above 0x7F reaches the key table as 128
// to 255 and not as a negative number.
std::uint16_t k(char ch) { return kb_code_for_char(static_cast<std::uint8_t>(ch)); }

// ---- the file name ----

TEST(PilotPath, BaseNameIsEverythingAfterTheLastSeparatorOrDrive) {
  // The name labels the case in a failure, arg is the path as a user would give it, and file_name
  // is what must be left after the cut.
  struct row {
    const char* name;
    std::string arg;
    std::string file_name;
  };
  // The name part alone is 154 characters and the whole path 455, so a fixed-size buffer anywhere
  // on the way would show up as a cut name.
  const std::string long_path = std::string(300, 'd') + "/" + std::string(150, 'N') + ".NAM";
  const row rows[] = {
      {"plain name", "COMANCHE.NAM", "COMANCHE.NAM"},
      {"DOS path", "C:\\GAMES\\COMANCHE.NAM", "COMANCHE.NAM"},
      {"long name, no 8.3 cut", "dir/VERYLONGNAME.NAMX", "VERYLONGNAME.NAMX"},
      {"drive only", "C:PILOT.NAM", "PILOT.NAM"},
      {"mixed separators", "a/b\\c/d.nam", "d.nam"},
      {"colon later is part of the name", "dir/a:b", "a:b"},
      {"absolute", "/home/pilot/DEMO.NAM", "DEMO.NAM"},
      {"ends in a separator", "games/", ""},
      {"empty", "", ""},
      {"very long", long_path, std::string(150, 'N') + ".NAM"},
  };
  // One loop tests all the paths in turn, so each call must fully replace the path set before it;
  // the empty row near the end would otherwise show the name left over from "games/" or an older
  // one.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_pilot_path(r.arg);
    // The path itself must come back untouched, because it is what opens the file; the cut is made
    // for display alone.
    EXPECT_EQ(pilot_path(), r.arg);
    EXPECT_EQ(pilot_file_name(), r.file_name);
  }
}

// The save question's line has 31 cells for the name: 63 less
// "  You are about to OVERWRITE " and " !!".
constexpr std::size_t NAME_ROOM = 31;

// The count constructor of std::string repeats a single char, which cannot build a run of a glyph
// that takes two bytes in UTF-8.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A name is turned into one byte per screen cell first and shortened afterwards. With 31 cells,
// three go to the dots and 28 are shared as 14 from the front and 14 from the back, so the
// extension stays visible. Forty two-byte letters therefore count as 40 cells, not 80, and come
// out as 14, dots, 14.
TEST(ShownFileName, EveryNameFitsItsRoomReadably) {
  struct row {
    const char* name;
    std::string file;
    std::string shown;
  };
  // A valid character that cannot be shown costs one question mark, so six bytes of two such
  // characters give two. Bytes that form no valid character cost one each: the five bytes of the
  // overlong and surrogate row give five, and the two bytes cut short at the end give two. A
  // letter after a broken lead byte is kept.
  const row rows[] = {
      {"31 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1.NAM", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1.NAM"},
      {"32 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12.NAM", "ABCDEFGHIJKLMN...STUVWXYZ12.NAM"},
      {"34 characters", "PILOTS-BEFORE-THE-LAST-FLIGHT1.NAM", "PILOTS-BEFORE-...ST-FLIGHT1.NAM"},
      {"200 characters", "COMANCHE" + std::string(188, '-') + ".NAM",
       "COMANCHE------..." + std::string(10, '-') + ".NAM"},
      {"4000 characters", "PILOTS" + std::string(3989, '~') + "1.NAM",
       "PILOTS~~~~~~~~..." + std::string(9, '~') + "1.NAM"},
      {"a newline", "PILOT\nONE.NAM", "PILOT?ONE.NAM"},
      {"control characters", "A\tB\x1b[1mC\x7f.NAM", "A?B?[1mC?.NAM"},
      {"UTF-8 with glyphs", "pil\xc3\xb6t \xc3\x91" "and\xc3\xba.NAM", "pil\x94t \xa5" "and\xa3.NAM"},
      {"UTF-8 without glyphs", "\xe6\x97\xa5\xe6\x9c\xac.NAM", "??.NAM"},
      {"glyphs whose bytes break a line", "\xe2\x97\x99\xe2\x99\xaa\xe2\x98\xba.NAM", "??\x01.NAM"},
      {"long UTF-8", repeated("\xc3\xb6", 40), std::string(14, '\x94') + "..." + std::string(14, '\x94')},
      {"invalid UTF-8", "pil\xc3t\xf6.NAM", "pil?t?.NAM"},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80.NAM", "?????.NAM"},
      {"cut short at the end", "NAME\xe2\x82", "NAME??"},
      {"a stray continuation byte", "\x80" "ABC", "?ABC"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The room is an argument and not built into the function, since the quit question has one
    // cell less to give than the save question.
    const std::string shown = shown_file_name(r.file, NAME_ROOM);
    EXPECT_EQ(shown, r.shown);
    EXPECT_LE(shown.size(), NAME_ROOM);
  }
}

// ---- roster lines ----

TEST(RosterText, EveryKindOfNameBecomesA34CharacterLine) {
  // Each slot tries another way for a name to end or be blank. 0xFC ends a name early, a zero byte
  // shows as a space, and 22 bytes without an end mark fill the field. An empty name gives a blank
  // line, while a name of one space reads as an empty slot.
  const pilot_image img = pilot_builder()
                              .pattern()
                              .name(0, "ACE")
                              .name_bytes(1, "ABCDEFGHIJKLMNOPQRSTUV")
                              .byte(43 * 1 + 31, 'Z')  // byte 31 never shows
                              .name(2, "")
                              .empty_slot(3)
                              .name_bytes(4, std::string("AB\0CD\xFC", 6))
                              .name_bytes(5, "\x01\x1B\x7F\xFC")
                              .name_bytes(6, std::string(22, '\0'))
                              .name(7, " ")
                              .image();
  // Every line is 11 cells of label, 22 of name and one closing space, 34 in all. Control
  // characters such as 0x1B are expected unchanged here, unlike in the file name of the save
  // question.
  const char* expected[8] = {
      " Pilot 1:  ACE                    ",
      " Pilot 2:  ABCDEFGHIJKLMNOPQRSTUV ",
      " Pilot 3:                         ",
      " Pilot 4:  EMPTY PILOT SLOT       ",
      " Pilot 5:  AB CD                  ",
      " Pilot 6:  \x01\x1B\x7F                    ",
      " Pilot 7:                         ",
      " Pilot 8:  EMPTY PILOT SLOT       ",
  };
  // Filling the buffer with a letter first makes padding or a terminator that was not written
  // stand out; zeros left from the start would hide a forgotten terminator.
  std::memset(roster_text, 'x', sizeof roster_text);
  build_roster_text(img);
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("pilot " + std::to_string(p + 1));
    // The length is given outright so that a terminator set too early is compared as a wrong
    // character. The closing zero at index 34 is then checked by itself.
    EXPECT_EQ(std::string(roster_text[p], 34), expected[p]);
    EXPECT_EQ(roster_text[p][34], '\0');
  }
}

// ---- the roster on the screen ----

constexpr int BORDER_TL = 0xC9, BORDER_BR = 0xBC;
// The two attributes are each other with the halves swapped, so a highlighted line exchanges its
// text and background colours.
constexpr int ROSTER_ATTR = 0x30, HIGHLIGHT_ATTR = 0x03;
constexpr int SAVE_ATTR = 0x20;

// A test first queues keys and callbacks on the console, then calls pilot_roster, which plays them
// while it waits for input and returns once the roster is left. Screen checks made while a window
// is up must sit in callbacks, and a script has to end with keys that leave the roster, or the
// wait runs past its end and throws.
class Roster : public screen_test {
 protected:
  // The base fixture is set up before the menus are reset. A failed scratch directory is fatal
  // here, which keeps googletest from running the test body with a path at the root of the disk.
  void SetUp() override {
    screen_test::SetUp();
    reset_menus();
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    path = dir + "/COMANCHE.NAM";
    set_pilot_path(path);
  }
  // This runs even when a test stopped early at an ASSERT, so a stream left open or a replaced I/O
  // function does not reach the next test. The base fixture is taken down last.
  void TearDown() override {
    close_pilot_stream();
    set_pilot_io(system_pilot_io());
    screen_test::TearDown();
  }

  // Each call returns a new builder with the same contents, so a test can write crew() to disk and
  // later build the expected file as crew() plus its edits. Slots count from 0 here: the empty
  // ones, 1, 4 and 7, are pilots 2, 5 and 8 on the screen.
  static pilot_builder crew() {
    return pilot_builder()
        .pattern()
        .name(0, "ACE")
        .empty_slot(1)
        .name(2, "")
        .name(3, "RED BARON")
        .empty_slot(4)
        .name(5, "VIPER")
        .name(6, "GHOST")
        .empty_slot(7)
        .missions_won(0, 12)
        .score(0, 50000)
        .kills(0, 33);
  }

  // Starts a new stretch of script a little after the present moment.
  scripted_console& soon() { return con.at(con.now_ms() + 100); }

  // Queues the keys that go from pilot 1 to the save line and choose it.
  void choose_save() { con.key(KB_UP).key(KB_UP).key(KB_ENTER); }

  // Answers the quit question that leaving with unsaved edits asks: y.
  void quit_anyway_then() { con.after(100).key(k('y')).key(KB_ENTER); }

  // Marks the image in memory as edited, as an editor would, at the script's time.
  void edit_kills_then() {
    // The edit has to happen in a callback, because the roster loads the file when it starts and
    // would replace a change made before. The new value, 120, differs from the crew's 33, so the
    // image really differs from the file.
    con.then([](scripted_console&) { put_u32(pilot_file(), kills_offset(0), 120); });
  }

  // Members are initialised in the order they are declared, and dir takes its value from scratch,
  // so scratch must stay first.
  scratch_dir scratch{"roster_test"};
  std::string dir = scratch.path();
  std::string path;
};

// The window's border runs from row 5, column 20 to row 20, column 59. Inside it the pilots take
// rows 8 to 15, the save line row 16, the quit line row 18 and the key hint row 19; the other
// tests rely on these positions.
TEST_F(Roster, MenuShowsEveryPilotInBlackOnCyanWithPilotOneHighlighted) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  bool looked = false;
  // The flag is set inside the callback and checked after the roster returns. Without it, a script
  // that never got this far would leave the checks unrun and the test would pass.
  soon().then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(5, 20).ch, BORDER_TL);
    EXPECT_EQ(c.at_cell(20, 59).ch, BORDER_BR);
    EXPECT_EQ(c.at_cell(5, 20).attr, ROSTER_ATTR);
    EXPECT_EQ(c.text(6, 27, 25), "PILOT SELECTION/SAVE MENU");
    const char* lines[8] = {
        " Pilot 1:  ACE                    ", " Pilot 2:  EMPTY PILOT SLOT       ",
        " Pilot 3:                         ", " Pilot 4:  RED BARON              ",
        " Pilot 5:  EMPTY PILOT SLOT       ", " Pilot 6:  VIPER                  ",
        " Pilot 7:  GHOST                  ", " Pilot 8:  EMPTY PILOT SLOT       ",
    };
    for (int p = 0; p < 8; ++p) {
      SCOPED_TRACE("pilot " + std::to_string(p + 1));
      EXPECT_EQ(c.text(8 + p, 23, 34), lines[p]);
      const int attr = p == 0 ? HIGHLIGHT_ATTR : ROSTER_ATTR;
      // Columns 23 and 56 are the first and last cells of the 34-character line (23 + 34 - 1 =
      // 56), so the highlight must span the whole line.
      EXPECT_EQ(c.at_cell(8 + p, 23).attr, attr);
      EXPECT_EQ(c.at_cell(8 + p, 56).attr, attr);
    }
    EXPECT_EQ(c.text(16, 23, 34), " SAVE Your Edits                  ");
    EXPECT_EQ(c.text(18, 29, 21), " <Esc>  QUIT -- BYE! ");
    EXPECT_EQ(c.text(19, 29, 21), "<Arrows+Enter>-SELECT");
  });
  // Letters and digits find no line: every selectable line begins with a space.
  con.after(100).keys("PS1a").after(1000).then([](scripted_console& c) {
    EXPECT_EQ(c.at_cell(8, 23).attr, HIGHLIGHT_ATTR);
  });
  con.after(100).key(KB_ESC);
  // An empty string means the roster ended without an error message, and a null mouse runs it from
  // the keyboard alone.
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
  // The script is over by now, so the screen is read directly to see that the window was taken
  // down.
  EXPECT_NE(vid_cell(5, 20).ch, BORDER_TL) << "the menu stayed on the screen";
}

// Without unsaved edits, Esc and the quit line leave at once; with them, only a y
// to the quit question does, and any other answer goes back to the roster with the
// edits kept. Either way nothing is written.
TEST_F(Roster, LeavingAsksOnlyWhenEditsAreNotSaved) {
  struct row {
    const char* name;
    bool edited;
    std::vector<std::uint16_t> leave;
    std::vector<std::uint16_t> answer;  // to the quit question, when it is asked
    bool leaves;
  };
  // One step up from pilot 1 wraps round to the last line, the quit line. A second step would
  // reach the save line, which is how choose_save gets there.
  const std::vector<std::uint16_t> ESC = {KB_ESC}, QUIT_LINE = {KB_UP, KB_ENTER};
  // The first accepted letter decides: y followed by n still leaves. Esc in the question means no,
  // even after a y was typed.
  const row rows[] = {
      {"no edits, Esc", false, ESC, {}, true},
      {"no edits, quit line", false, QUIT_LINE, {}, true},
      {"no edits, Esc after moving", false, {KB_DOWN, KB_DOWN, KB_ESC}, {}, true},
      {"edits, Esc, y", true, ESC, {k('y'), KB_ENTER}, true},
      {"edits, quit line, Y", true, QUIT_LINE, {k('Y'), KB_ENTER}, true},
      {"edits, Esc, y then n", true, ESC, {k('y'), k('n'), KB_ENTER}, true},
      {"edits, Esc, n", true, ESC, {k('n'), KB_ENTER}, false},
      {"edits, quit line, N", true, QUIT_LINE, {k('N'), KB_ENTER}, false},
      {"edits, Esc, Enter alone", true, ESC, {KB_ENTER}, false},
      {"edits, quit line, Esc", true, QUIT_LINE, {KB_ESC}, false},
      {"edits, Esc, Esc after y", true, ESC, {k('y'), KB_ESC}, false},
  };
  const bytes before = crew().bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, before));
    soon();
    // The edit is queued ahead of the leaving keys, so it is in memory when the roster decides
    // whether to ask.
    if (r.edited) edit_kills_then();
    for (std::uint16_t key : r.leave) con.key(key);
    con.after(100);
    for (std::uint16_t key : r.answer) con.key(key);
    bool back = false;
    // Rows whose answer keeps the roster open need a second way out, so after the checks they
    // press Esc again and answer y. Otherwise the script would run dry with the menu still
    // waiting.
    if (!r.leaves) {
      con.after(500).then([&](scripted_console& c) {
        back = true;
        EXPECT_NE(c.at_cell(8, 7).ch, BORDER_TL) << "the quit window stayed open";
        EXPECT_EQ(c.text(6, 27, 25), "PILOT SELECTION/SAVE MENU");
        EXPECT_EQ(get_u32(pilot_file(), kills_offset(0)), 120u) << "the edit was dropped";
      });
      con.after(100).key(KB_ESC);
      quit_anyway_then();
    }
    EXPECT_EQ(pilot_roster(nullptr), "");
    // The callback is queued just for the rows that stay, so a roster that left too early would
    // skip it and fail here.
    EXPECT_EQ(back, !r.leaves);
    // Leaving the roster does not close the pilot file; that is the caller's job. Closing it here
    // also lets the next row start with a newly written file.
    EXPECT_TRUE(pilot_stream_is_open());
    EXPECT_EQ(close_pilot_stream(), 0);
    EXPECT_EQ(read_file_bytes(path), before) << "leaving wrote the edit";
  }
}

// The quit question stands where the save question does, in its colours; the name
// is shortened to its room as there.
TEST_F(Roster, QuitQuestionAsThePlayerSeesIt) {
  struct row {
    const char* name;
    std::string file;
    std::string line;  // interior row 1, all 63 cells
  };
  // This question has 63 - 16 - 17 = 30 cells for the name, one less than the save question. Three
  // dots leave 27, an odd number, and the extra cell goes to the end: 13 characters, dots, 14
  // characters.
  const row rows[] = {
      {"plain name", "COMANCHE.NAM", "  Your edits to COMANCHE.NAM are NOT SAVED !!" + std::string(18, ' ')},
      {"a name too long for its room", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12.NAM",
       "  Your edits to ABCDEFGHIJKLM...STUVWXYZ12.NAM are NOT SAVED !!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = dir + "/" + r.file;
    ASSERT_TRUE(write_image_file(file, crew().image()));
    set_pilot_path(file);
    soon();
    edit_kills_then();
    con.key(KB_ESC);
    bool looked = false;
    con.after(100).then([&](scripted_console& c) {
      looked = true;
      // The frame covers rows 8 to 16 and columns 7 to 71, which leaves 7 interior rows of 63
      // cells, starting at row 9, column 8.
      EXPECT_EQ(c.at_cell(8, 7).ch, BORDER_TL);
      EXPECT_EQ(c.at_cell(16, 71).ch, BORDER_BR);
      EXPECT_NE(c.at_cell(5, 20).ch, BORDER_TL) << "the roster lies under the quit window";
      EXPECT_EQ(c.text(9, 8, 63), std::string(63, ' '));
      EXPECT_EQ(c.text(10, 8, 63), r.line);
      for (int row = 11; row <= 12; ++row) EXPECT_EQ(c.text(row, 8, 63), std::string(63, ' ')) << row;
      // The prompt is 48 cells long with its trailing spaces, so the answer is typed at column 8 +
      // 48 = 56, where the cursor is expected.
      EXPECT_EQ(c.text(13, 8, 63), "           Do you really want to QUIT? (y|n)    " + std::string(15, ' '));
      EXPECT_EQ(c.cursor().row, 13);
      EXPECT_EQ(c.cursor().col, 56);
      // ASSERT leaves the callback at the first wrong cell, so a wrong colour gives one failure
      // and not one for each of the 585 cells.
      for (int row = 8; row <= 16; ++row)
        for (int col = 7; col <= 71; ++col) ASSERT_EQ(c.at_cell(row, col).attr, SAVE_ATTR) << row << "," << col;
    });
    int beeps_before = 0;
    // The rows share one console whose beep count keeps growing, so the count is noted just before
    // the refused keys and the difference is compared.
    con.after(100).then([&](scripted_console& c) { beeps_before = c.beeps(); }).keys("x1").key(k('y'));
    con.after(100).then([&](scripted_console& c) {
      EXPECT_EQ(c.beeps() - beeps_before, 2) << "only y, n, Y and N are taken";
      EXPECT_EQ(c.at_cell(13, 56).ch, 'y');
    });
    con.key(KB_ENTER);
    EXPECT_EQ(pilot_roster(nullptr), "");
    EXPECT_TRUE(looked);
    close_pilot_stream();
  }
}

TEST_F(Roster, EmptySlotCannotBeChosen) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  // The highlight does stop on an empty slot; it is Enter that has no effect there.
  soon().key(KB_DOWN).key(KB_ENTER);  // pilot 2, an empty slot
  bool looked = false;
  con.after(1000).then([&](scripted_console& c) {
    looked = true;
    // The roster is back, on its first line again, and no editing menu opened.
    EXPECT_EQ(c.text(6, 27, 25), "PILOT SELECTION/SAVE MENU");
    // The menu starts afresh after the refused choice, so the highlight is on pilot 1 and not on
    // the slot that was tried.
    EXPECT_EQ(c.at_cell(8, 23).attr, HIGHLIGHT_ATTR);
    EXPECT_EQ(c.at_cell(9, 23).attr, ROSTER_ATTR);
    EXPECT_EQ(c.row_text(7).find("PILOT EDITING MENU"), std::string::npos);
  });
  con.after(100).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
}

TEST_F(Roster, SlotWithAnEmptyNameOpensTheEditingMenu) {
  ASSERT_TRUE(write_image_file(path, crew().image()));
  // Pilot 2 is an empty slot but still takes one step of the highlight, so pilot 3 is two steps
  // down.
  soon().key(KB_DOWN).key(KB_DOWN).key(KB_ENTER);  // pilot 3: 0xFC in the first name byte
  bool looked = false;
  con.after(1000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_NE(c.row_text(7).find("PILOT EDITING MENU"), std::string::npos);
  });
  // The first Esc closes the editing menu and the second leaves the roster. Nothing was changed,
  // so no quit question comes between.
  con.after(100).key(KB_ESC).after(1000).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
}

TEST_F(Roster, SaveQuestionNamesTheFileWithoutItsDirectory) {
#ifdef _WIN32
  // A real one there: drive, directories and backslashes.
  ASSERT_TRUE(std::filesystem::create_directory(dir + "\\GAMES"));
  const std::string dos_path = dir + "\\GAMES\\COMANCHE.NAM";
#else
  // On a POSIX system a colon and a backslash are ordinary characters, so this is one file with a
  // long name directly in the scratch directory. The question must still cut it after the last
  // backslash.
  const std::string dos_path = dir + "/C:\\GAMES\\COMANCHE.NAM";
#endif
  ASSERT_TRUE(write_image_file(dos_path, crew().image()));
  set_pilot_path(dos_path);
  soon();
  choose_save();
  bool looked = false;
  con.after(100).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(8, 7).ch, BORDER_TL);
    EXPECT_EQ(c.at_cell(16, 71).ch, BORDER_BR);
    EXPECT_EQ(c.at_cell(8, 7).attr, SAVE_ATTR);
    EXPECT_EQ(c.at_cell(9, 8).attr, SAVE_ATTR);
    // The text takes 29 + 12 + 3 = 44 cells, and 19 blanks fill the row to 63.
    EXPECT_EQ(c.text(10, 8, 63), "  You are about to OVERWRITE COMANCHE.NAM !!" + std::string(19, ' '));
    EXPECT_EQ(c.text(13, 8, 51), "           Do you really want to do this? (y|n)    ");
    EXPECT_EQ(c.cursor().row, 13);
    // The prompt with its trailing spaces is 51 cells from column 8, so the answer goes to column
    // 59. Columns 59 to 70, the last 12 of the interior, must be blank.
    EXPECT_EQ(c.cursor().col, 59);
    EXPECT_NE(c.at_cell(5, 20).ch, BORDER_TL) << "the roster lies under the save window";
    // Every other interior row is blank, the warning's row among them.
    for (int row : {9, 11, 12, 14, 15}) EXPECT_EQ(c.text(row, 8, 63), std::string(63, ' ')) << "row " << row;
    EXPECT_EQ(c.text(13, 59, 12), std::string(12, ' '));
    for (int row = 9; row <= 15; ++row)
      for (int col = 8; col <= 70; ++col) ASSERT_EQ(c.at_cell(row, col).attr, SAVE_ATTR) << row << "," << col;
  });
  // After the n the roster is back, and since nothing was edited, a single Esc leaves it without a
  // question.
  con.after(100).key(k('n')).key(KB_ENTER).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
}

// Whatever the name, its line keeps " !!" inside the window and the question stays
// on its row, with the answer typed after it.
TEST_F(Roster, SaveQuestionShowsAnyNameOnItsOwnLine) {
  struct row {
    const char* name;
    std::string file;
    std::string line;  // interior row 1, all 63 cells
  };
  const row rows[] = {
      {"plain name that fits", "PILOTS.NAM",
       "  You are about to OVERWRITE PILOTS.NAM !!" + std::string(21, ' ')},
      {"a name one too long", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12.NAM",
       "  You are about to OVERWRITE ABCDEFGHIJKLMN...STUVWXYZ12.NAM !!"},
      {"200 characters", "COMANCHE" + std::string(188, '-') + ".NAM",
       "  You are about to OVERWRITE COMANCHE------..." + std::string(10, '-') + ".NAM !!"},
#ifndef _WIN32  // Windows takes no control character in a name
      {"a newline", "PILOT\nONE.NAM", "  You are about to OVERWRITE PILOT?ONE.NAM !!" + std::string(18, ' ')},
#endif
      {"UTF-8", "pil\xc3\xb6t.NAM", "  You are about to OVERWRITE pil\x94t.NAM !!" + std::string(22, ' ')},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = dir + "/" + r.file;
    ASSERT_TRUE(write_image_file(file, crew().image()));
    set_pilot_path(file);
    // The save question is called on its own below, without the roster that normally loads the
    // file, so the load has to be done here.
    ASSERT_EQ(load_pilot_file(pilot_path()), "");
    bool looked = false;
    soon().then([&](scripted_console& c) {
      looked = true;
      EXPECT_EQ(c.text(9, 8, 63), std::string(63, ' '));
      EXPECT_EQ(c.text(10, 8, 63), r.line);
      EXPECT_EQ(c.text(11, 8, 63), std::string(63, ' ')) << "no warning: the file is as it was read";
      EXPECT_EQ(c.text(13, 8, 51), "           Do you really want to do this? (y|n)    ");
      EXPECT_EQ(c.cursor().row, 13);
      EXPECT_EQ(c.cursor().col, 59);
      EXPECT_TRUE(wn_borders_intact());
    });
    con.after(100).key(k('n')).key(KB_ENTER);
    // Declining to save is not an error, so an n gives the same empty message as a successful
    // save.
    EXPECT_EQ(save_pilot_file(), "");
    EXPECT_TRUE(looked);
    close_pilot_stream();
  }
}

// Another program wrote the file while the roster was up: the save window says so
// on the row between the name and the question, and the answer works as always.
TEST_F(Roster, SaveWindowWarnsOfAFileChangedSinceItWasRead) {
  // The kinds differ in what the path leads to afterwards: the same file with other contents, a
  // different file, or none. The window has one warning for the first and shares another between
  // the last two.
  enum class change : std::uint8_t { in_place, replaced, deleted };
  struct row {
    const char* name;
    change what;
    char answer;
    const char* warning;
    const char* result;  // what the roster answers
  };
  const char* CHANGED = "  WARNING: The file has CHANGED since it was read!";
  const char* REPLACED = "  WARNING: The file was REPLACED or DELETED!";
  const row rows[] = {
      {"changed in place, y", change::in_place, 'y', CHANGED, ""},
      {"changed in place, n", change::in_place, 'n', CHANGED, ""},
      {"replaced, y", change::replaced, 'y', REPLACED, ""},
      {"replaced, n", change::replaced, 'n', REPLACED, ""},
      {"deleted, y", change::deleted, 'y', REPLACED, MSG_WRITE_FAILED},
      {"deleted, n", change::deleted, 'n', REPLACED, ""},
  };
  // This differs from the crew in pilot 6's name, which the edited image does not touch, so the
  // final bytes tell which writer won.
  const bytes other = crew().name(5, "INTRUDER").bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
    soon();
    edit_kills_then();
    // The order of the script matters: the other program's change must come after the roster has
    // read the file and before the save line is chosen, since the warning compares the file with
    // what was read.
    con.then([&](scripted_console&) {
      switch (r.what) {
        case change::in_place: ASSERT_TRUE(write_bytes_at(path, 0, other)); break;
        case change::replaced: ASSERT_TRUE(replace_file(path, other)); break;
        case change::deleted: ASSERT_TRUE(remove_file(path)); break;
      }
    });
    choose_save();
    bool looked = false;
    con.after(100).then([&](scripted_console& c) {
      looked = true;
      EXPECT_EQ(c.text(10, 8, 44), "  You are about to OVERWRITE COMANCHE.NAM !!");
      EXPECT_EQ(c.text(11, 8, 63), r.warning + std::string(63 - std::strlen(r.warning), ' '));
      for (int col = 8; col <= 70; ++col) EXPECT_EQ(c.at_cell(11, col).attr, SAVE_ATTR) << col;
      EXPECT_EQ(c.text(12, 8, 63), std::string(63, ' '));
      EXPECT_EQ(c.text(13, 8, 51), "           Do you really want to do this? (y|n)    ");
      EXPECT_EQ(c.cursor().row, 13);
      EXPECT_EQ(c.cursor().col, 59);
    });
    con.after(100).key(k(r.answer)).key(KB_ENTER);
    // A failed save ends the roster at once; otherwise it is left, the edits unsaved after an n.
    if (*r.result == '\0') con.after(1000).key(KB_ESC);
    if (r.answer == 'n') quit_anyway_then();
    // Saving over a deleted file is the one case that ends in a message. A replaced file is
    // written successfully.
    EXPECT_EQ(pilot_roster(nullptr), r.result);
    EXPECT_TRUE(looked);
    close_pilot_stream();
    if (r.what == change::deleted) {
      // The failed save must not bring the deleted file back, not even as an empty one.
      EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the save made a new file";
    } else {
      // A y overwrites the whole of the other program's image, its pilot name included; an n
      // leaves its bytes as they are and the edit is never written.
      EXPECT_EQ(read_file_bytes(path), r.answer == 'y' ? crew().kills(0, 120).bytes() : other);
    }
  }
}

TEST_F(Roster, OnlyAnAnswerBeginningWithYSaves) {
  struct row {
    const char* name;
    std::vector<std::uint16_t> answer;
    bool written;
  };
  // As in the quit question, the first letter decides, and Esc cancels even after a y.
  const row rows[] = {
      {"y", {k('y'), KB_ENTER}, true},
      {"Y", {k('Y'), KB_ENTER}, true},
      {"y then n", {k('y'), k('n'), KB_ENTER}, true},
      {"n", {k('n'), KB_ENTER}, false},
      {"N", {k('N'), KB_ENTER}, false},
      {"n then y", {k('n'), k('y'), KB_ENTER}, false},
      {"Enter alone", {KB_ENTER}, false},
      {"Esc", {KB_ESC}, false},
      {"Esc after y", {k('y'), KB_ESC}, false},
  };
  const bytes before = crew().bytes();
  const bytes edited = crew().kills(0, 120).bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, before));
    soon();
    edit_kills_then();
    choose_save();
    for (std::uint16_t key : r.answer) con.key(key);
    con.after(1000).then([](scripted_console& c) {
      EXPECT_NE(c.at_cell(8, 7).ch, BORDER_TL) << "the save window stayed open";
      EXPECT_EQ(c.text(6, 27, 25), "PILOT SELECTION/SAVE MENU");
    });
    con.after(100).key(KB_ESC);
    // A save settles the edits, so Esc then leaves at once. After any other answer they are still
    // unsaved and the quit question has to be answered too.
    if (!r.written) quit_anyway_then();
    EXPECT_EQ(pilot_roster(nullptr), "");
    EXPECT_EQ(close_pilot_stream(), 0);
    EXPECT_EQ(read_file_bytes(path), r.written ? edited : before);
  }
}

TEST_F(Roster, KeysOutsideTheAnswersBeepAndDoNotShow) {
  ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
  soon();
  edit_kills_then();
  choose_save();
  con.after(100).keys("x1 q?");
  bool looked = false;
  con.after(100).then([&](scripted_console& c) {
    looked = true;
    // Five keys were refused, the space among them, and each gives one beep. The console is new
    // for this test, so the total can be compared directly.
    EXPECT_EQ(c.beeps(), 5);
    EXPECT_EQ(c.text(13, 59, 5), "     ");
    EXPECT_EQ(c.cursor().col, 59);
  });
  con.after(100).key(k('Y')).then([](scripted_console& c) { EXPECT_EQ(c.at_cell(13, 59).ch, 'Y'); });
  con.after(100).key(KB_ENTER).after(500).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(path), crew().kills(0, 120).bytes());
}

// The console the write below looks at: the test's own.
const scripted_console* console_during_write = nullptr;
// Holds the window's row as the write function last saw it, for the test to compare after the
// roster has returned.
std::string shown_during_write;

// Takes the place of the system's write during one test. It has no parameter for the console, so
// it reaches it through the pointer above, which must be set before the roster runs.
std::int64_t write_looking_at_the_screen(os_file f, const void* data, std::size_t size,
                                         std::uint64_t offset) {
  shown_during_write = console_during_write->text(12, 8, 63);
  // The real write still follows, so the save succeeds and the roster carries on.
  return system_pilot_io().write_at(f, data, size, offset);
}

TEST_F(Roster, SavingTextIsOnTheScreenWhileTheFileIsWritten) {
  ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
  // This is a copy of the system's functions with one exchanged; the rest of the file access stays
  // real.
  pilot_io io = system_pilot_io();
  io.write_at = write_looking_at_the_screen;
  set_pilot_io(io);
  console_during_write = &con;
  soon();
  choose_save();
  con.key(k('y')).key(KB_ENTER).after(500).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_EQ(shown_during_write, "                    S  A  V  I  N  G  !!!!" + std::string(21, ' '));
}

TEST_F(Roster, SaveWithoutEditsKeepsEveryByteAndTheTail) {
  bytes tail;
  // The values count down from 255 and wrap at 256, so a tail that was shifted, cut or zeroed
  // would differ from the original.
  for (int i = 0; i < 600; ++i) tail.push_back(static_cast<std::uint8_t>(255 - i % 256));
  ASSERT_TRUE(write_image_file(path, crew().image(), tail));
  // The expected bytes are read back from disk because they must include the tail, which the
  // crew's image alone does not have.
  const bytes before = read_file_bytes(path);
  soon();
  choose_save();
  con.key(k('y')).key(KB_ENTER).after(500).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(path), before);
}

TEST_F(Roster, EverySaveWritesTheImageAsItIsThen) {
  ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
  soon();
  edit_kills_then();
  choose_save();
  con.key(k('y')).key(KB_ENTER);
  bool looked = false;
  con.after(1000).then([&](scripted_console&) {
    looked = true;
    // The file is read while the roster still has it open, so the first save must have reached the
    // file by itself, without waiting for the close.
    EXPECT_EQ(read_file_bytes(path), crew().kills(0, 120).bytes()) << "first save";
    put_u32(pilot_file(), score_offset(3), 94967295);
  });
  // The same keys work a second time because the highlight is on pilot 1 again after a save.
  choose_save();
  con.key(k('y')).key(KB_ENTER).after(500).key(KB_ESC);
  EXPECT_EQ(pilot_roster(nullptr), "");
  EXPECT_TRUE(looked);
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(path), crew().kills(0, 120).score(3, 94967295).bytes());
}

TEST_F(Roster, ClickOnTheSaveLineAsksAndSaves) {
  ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  soon();
  edit_kills_then();
  // Row 16 is the save line and column 40 lies within its cells, 23 to 56. No arrow key is
  // scripted, so the click alone must choose the line.
  con.after(300).click(16, 40);
  con.after(300).key(k('y')).key(KB_ENTER).after(500).key(KB_ESC);
  EXPECT_EQ(pilot_roster(m), "");
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(path), crew().kills(0, 120).bytes());
}

// A file that opens but is too short leaves the stream open behind the read error, while a path
// that cannot be opened leaves none. The row of 1449 bytes is one short of the 1450 the image
// needs.
TEST_F(Roster, FileThatCannotBeLoadedShowsNoMenu) {
  struct row {
    const char* name;
    int size;  // bytes of the file; -1 for no file at all
    const char* message;
    bool stream_open;
  };
  const row rows[] = {
      {"missing", -1, MSG_OPEN_FAILED, false},
      {"empty", 0, MSG_READ_FAILED, true},
      {"one byte short", 1449, MSG_READ_FAILED, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink(path.c_str());
    if (r.size >= 0) {
      bytes content = crew().bytes();
      content.resize(static_cast<std::size_t>(r.size));
      ASSERT_TRUE(write_file_bytes(path, content));
    }
    const int shows_before = con.shows();
    // With no script at all, a menu would wait until the script runs out and throw.
    EXPECT_EQ(pilot_roster(nullptr), r.message);
    // Comparing the count of screen updates shows that the menu was not even drawn briefly and
    // taken away again.
    EXPECT_EQ(con.shows(), shows_before);
    EXPECT_NE(vid_cell(5, 20).ch, BORDER_TL);
    EXPECT_EQ(pilot_stream_is_open(), r.stream_open);
    // Closing gives 0 when a stream was open and 255 when there was nothing to close.
    EXPECT_EQ(close_pilot_stream(), r.stream_open ? 0 : 255);
  }
}

TEST_F(Roster, DirectoryIsNotAPilotFile) {
  set_pilot_path(dir);
  // The refusal must come at the open and not later as a read error, so the message is the same as
  // for a path with no file.
  EXPECT_EQ(pilot_roster(nullptr), MSG_OPEN_FAILED);
}

// Behaves like a failing sync of the system: it returns -1 and sets errno, though the data itself
// was written.
int sync_fails(os_file) {
  errno = EIO;
  return -1;
}

TEST_F(Roster, FailedWriteEndsTheRosterWithItsMessage) {
  struct row {
    const char* name;
    bool full_device;  // /dev/full as the pilot file, or a sync made to fail
  };
  // The device last: where there is none, the sync row has run before the skip.
  const row rows[] = {{"sync fails", false}, {"full device", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.full_device) {
      // Where there is no such device this returns from the whole test and marks it skipped; on a
      // POSIX system it does nothing.
      KESTREL_POSIX_ONLY("/dev/full");
      // Reading this device gives zero bytes without end, so the load succeeds, while every write
      // to it fails for lack of space.
      set_pilot_path("/dev/full");
    } else {
      ASSERT_TRUE(write_file_bytes(path, crew().bytes()));
      set_pilot_path(path);
      pilot_io io = system_pilot_io();
      io.sync = sync_fails;
      set_pilot_io(io);
    }
    soon();
    choose_save();
    con.key(k('y')).key(KB_ENTER);
    // Nothing more is scripted: the roster must return at once, not ask again.
    EXPECT_EQ(pilot_roster(nullptr), MSG_WRITE_FAILED);
    EXPECT_NE(vid_cell(8, 7).ch, BORDER_TL) << "the save window stayed open";
    EXPECT_NE(vid_cell(5, 20).ch, BORDER_TL) << "the roster stayed open";
    // The failed save leaves the file open, so the test closes it before the next row.
    EXPECT_TRUE(pilot_stream_is_open());
    // The system's functions must be back before the device row runs, or the sync made to fail
    // would produce the expected message there and the full device would prove nothing.
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

}  // namespace
