// The pilot editing menu and its editors, driven through a scripted console: each
// answer is checked against the whole pilot image, so a write to any byte but the
// intended ones fails, and the screens are read back cell by cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editors/edit_pilot.h"
#include "editors/medals.h"
#include "editors/missions.h"
#include "editors/prompt.h"
#include "editors_session.h"
#include "menu/menus.h"
#include "pilot_builder.h"
#include "pilotfile/pilot_file.h"
#include "textwin/program_end.h"

namespace {

// Offsets of pilot index 2 (shown as pilot 3), straight from the file layout.
constexpr int P = 2;
// Every offset is for one pilot, so it already includes the step for index 2. The defaults show
// the pattern: one campaign byte per pilot from 384 gives 384 + 2 = 386, and ten mission bytes per
// pilot from 392 give 392 + 10 * 2 = 412. Changing P means recomputing all of these.
constexpr int P_MISSIONS_TEXT = 89;
constexpr int P_MEDAL = 118;             // + campaign
constexpr int P_DEFAULT_CAMPAIGN = 386;
constexpr int P_DEFAULT_MISSION = 412;   // + campaign
constexpr int P_MISSIONS_WON = 482;
constexpr int P_SCORE = 514;
constexpr int P_KILLS = 546;
// Each pilot has 100 flags, ten campaigns of ten missions, so pilot 2 starts at 570 + 2 * 100 =
// 770. Campaign index 4, mission index 6 is then 770 + 46 = 816.
constexpr int P_MISSION_DONE = 770;      // + 10 * campaign + mission

// These are the double-line corner characters of code page 437. Finding both at the computed cells
// pins down a window's position and its size at once.
constexpr std::uint8_t BORDER_TOP_LEFT = 0xC9;
constexpr std::uint8_t BORDER_BOTTOM_RIGHT = 0xBC;

// An expected change to the image: consecutive bytes from an absolute offset. An empty list of
// these means that the whole image must stay as it was.
struct write {
  int offset;
  std::vector<std::uint8_t> bytes;
};

// The image comes in by value, so the caller's copy is untouched and the result can serve as the
// expected image. Writes are applied in order, so a later one would win an overlap. Offsets are
// not checked and must lie inside the image.
pilot_image with_writes(pilot_image img, const std::vector<write>& writes) {
  for (const write& w : writes) {
    for (std::size_t i = 0; i < w.bytes.size(); ++i) img[w.offset + i] = w.bytes[i];
  }
  return img;
}

// Queues a script: '\r' is Enter, '\x1b' Esc, 'D' Down, 'U' Up; every other
// character is typed as its own key.
scripted_console& play(scripted_console& con, const std::string& script) {
  // Because capital D and U stand for the arrow keys, a script cannot type those two letters. Keys
  // are queued in script order, behind whatever the console already holds, which lets a test mix
  // scripts with timed looks at the screen.
  for (char ch : script) {
    switch (ch) {
      case '\r': con.key(KB_ENTER); break;
      case '\x1b': con.key(KB_ESC); break;
      case 'D': con.key(KB_DOWN); break;
      case 'U': con.key(KB_UP); break;
      default: con.keys(std::string(1, ch)); break;
    }
  }
  return con;
}

std::string cells_text(const scripted_console& con, int row, int col, int len) {
  return con.text(row, col, len);
}

// True when every cell of the run has attribute attr.
bool run_has_attr(const scripted_console& con, int row, int col, int len, int attr) {
  // The loop stops at the first cell that differs, and a run of length zero counts as a match.
  for (int i = 0; i < len; ++i) {
    if (con.at_cell(row, col + i).attr != attr) return false;
  }
  return true;
}

// Gives each test a known image in the program's own pilot_file() and clears it afterwards, so
// nothing carries over to the next test. SetUp runs once per test and not once per table row, so
// tables whose rows depend on a fresh image put the pattern back themselves.
class Editors : public ::testing::Test {
 protected:
  void SetUp() override { pilot_file() = patterned_image(); }
  void TearDown() override { pilot_file() = pilot_image{}; }
  // Numbers are stored as four bytes, least significant first: 305 is 0x131 and lies in the file
  // as 31 01 00 00.
  void put_number(int offset, std::uint32_t v) { put_u32(pilot_file(), offset, v); }
};

// ---- reading an answer ----

TEST(EditorAnswer, DecimalReadingOfAnAnswer) {
  // An empty optional in want means that the text is refused as a number, which differs from
  // reading as 0.
  struct row {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // The limits are those of a signed 32-bit number although the result is unsigned. So "-1" is
  // accepted and comes back as 0xFFFFFFFF, while 2147483648 is refused even though it would fit an
  // unsigned value. Overflow has to be reported and not wrapped, or 4294967297 would pass an
  // editor's bound as 1.
  const row rows[] = {
      {"empty reads as 0", "", 0u},
      {"plain number", "120", 120u},
      {"leading zeros", "007", 7u},
      {"leading blanks skipped", "  42", 42u},
      {"plus sign", "+12", 12u},
      {"stops at the first other character", "12-3", 12u},
      {"plus alone", "+", 0u},
      {"minus alone", "-", 0u},
      {"one sign only", "+-5", 0u},
      {"minus one as unsigned", "-1", 0xFFFFFFFFu},
      {"largest signed", "2147483647", 2147483647u},
      {"most negative", "-2147483648", 0x80000000u},
      {"one past the largest signed", "2147483648", std::nullopt},
      {"one past the most negative", "-2147483649", std::nullopt},
      {"2^32 would wrap to 0", "4294967296", std::nullopt},
      {"2^32 + 1 would wrap to 1", "4294967297", std::nullopt},
      {"negative that would wrap to 1", "-4294967295", std::nullopt},
      {"eleven digits", "12345678901", std::nullopt},
      {"twenty digits", "99999999999999999999", std::nullopt},
      {"leading zeros are no overflow", "0000000000000042", 42u},
  };
  for (const row& r : rows) {
    // The row's name is added to any failure below, which is how a failing row in a table is told
    // apart from the others.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(answer_number(r.text), r.want);
  }
}

TEST(PromptWindow, WindowThatCannotBeMadeEndsTheProgram) {
  scripted_console con(test_console());
  // The prompt needs a running window session on this console. The assertion ends the test if the
  // session did not start, since the result below would then say nothing about the window's size.
  window_session session(con);
  ASSERT_TRUE(session.started);
  // Twenty rows down, a six-row window cannot fit on the 25-row screen.
  try {
    // Height counts interior rows only, so with its two borders the window would cover rows 20 to
    // 27, while the last screen row is 24.
    open_prompt(window_box{.row = 20, .col = 5, .width = 67, .height = 6});
    FAIL() << "the program went on without its prompt window";
  } catch (const program_end& end) {
    // The end of the program arrives as an exception carrying its exit status and message, so the
    // test can catch it and go on. The status is 0 even though the message reports an error.
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.message, "ERR - BAD PTR_PROMPT_WIN = 0\n");
  }
}

// ---- the editing menu's lines ----

TEST_F(Editors, EditingLinesShowTheValuesInTheirFields) {
  // The three numbers go in together and all the lines are compared, so a wide value in one line
  // cannot disturb another unnoticed.
  struct row {
    const char* name;
    std::uint32_t score, won, kills;
    const char* line1;
    const char* line2;
    const char* line3;
  };
  const row rows[] = {
      {"zeros", 0, 0, 0,
       "1)   Edit Pilot Total SCORE - 0                  ",
       "2)   Edit Number of Victorious MISSIONS - 0      ",
       "3)   Edit Total Number of KILLS - 0              "},
      {"ordinary", 1234, 56, 120,
       "1)   Edit Pilot Total SCORE - 1234               ",
       "2)   Edit Number of Victorious MISSIONS - 56     ",
       "3)   Edit Total Number of KILLS - 120            "},
      {"each field full", 94967295, 999, 9999,
       "1)   Edit Pilot Total SCORE - 94967295           ",
       "2)   Edit Number of Victorious MISSIONS - 999    ",
       "3)   Edit Total Number of KILLS - 9999           "},
      {"one digit past each field", 123456789, 1000, 10000,
       "1)   Edit Pilot Total SCORE - 123456789          ",
       "2)   Edit Number of Victorious MISSIONS - 1000   ",
       "3)   Edit Total Number of KILLS - 10000          "},
      {"trailing blanks used up", 4294967295u, 1234567, 4294967295u,
       "1)   Edit Pilot Total SCORE - 4294967295         ",
       "2)   Edit Number of Victorious MISSIONS - 1234567",
       "3)   Edit Total Number of KILLS - 4294967295     "},
      {"the gap after the number gives way", 0, 12345678, 0,
       "1)   Edit Pilot Total SCORE - 0                  ",
       "2)  Edit Number of Victorious MISSIONS - 12345678",
       "3)   Edit Total Number of KILLS - 0              "},
      {"widest count of all", 0, 4294967295u, 0,
       "1)   Edit Pilot Total SCORE - 0                  ",
       "2)Edit Number of Victorious MISSIONS - 4294967295",
       "3)   Edit Total Number of KILLS - 0              "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    put_number(P_SCORE, r.score);
    put_number(P_MISSIONS_WON, r.won);
    put_number(P_KILLS, r.kills);
    // The lines are built in the shared editing_lines buffers, so each call overwrites what the
    // previous row left there.
    fill_editing_lines(pilot_file(), P);
    // Wrapping the buffer in a std::string compares the text up to its terminator, including the
    // trailing blanks, so a line that is too short or too long fails too.
    EXPECT_EQ(std::string(editing_lines[0]), r.line1);
    EXPECT_EQ(std::string(editing_lines[1]), r.line2);
    EXPECT_EQ(std::string(editing_lines[2]), r.line3);
    // The last three lines hold no value and must come out the same for every row.
    EXPECT_EQ(std::string(editing_lines[3]), "4)   Mark a Mission As COMPLETED/UNCOMPLETED     ");
    EXPECT_EQ(std::string(editing_lines[4]), "5)   Select a DEFAULT Campaign & Mission To Play ");
    EXPECT_EQ(std::string(editing_lines[5]), "6)   Edit Pilot's Campaign Completion MEDALS     ");
  }
}

// ---- the numeric editors ----

TEST_F(Editors, NumericAnswersChangeOnlyTheirField) {
  // The three numeric editors share one signature, so a row can name its editor by function
  // pointer and one loop can drive them all.
  struct row {
    const char* name;
    void (*editor)(pilot_image&, int);
    const char* script;
    std::vector<write> writes;
  };
  // The bounds are inclusive, and a refused answer writes nothing. "-1" fails because it reads as
  // 0xFFFFFFFF, far above any bound. Enter alone keeps the old value, but a lone "+" or "-" is an
  // answer that reads as 0 and is stored. The missions editor writes two places: the number and a
  // three-character text, right-aligned and filled with 0xFD, so 42 gives FD 34 32. In "1x2" the
  // letter never enters the field, which leaves 12.
  const row rows[] = {
      {"score at its bound", edit_score, "94967295\r", {{P_SCORE, {0xFF, 0x15, 0xA9, 0x05}}}},
      {"score one past its bound", edit_score, "94967296\r", {}},
      {"score minus one", edit_score, "-1\r", {}},
      {"score with plus sign", edit_score, "+12\r", {{P_SCORE, {12, 0, 0, 0}}}},
      {"score stops at the second sign", edit_score, "12-3\r", {{P_SCORE, {12, 0, 0, 0}}}},
      {"score plus alone", edit_score, "+\r", {{P_SCORE, {0, 0, 0, 0}}}},
      {"score minus alone", edit_score, "-\r", {{P_SCORE, {0, 0, 0, 0}}}},
      {"score eleven digits", edit_score, "12345678901\r", {}},
      {"score that would wrap to 1", edit_score, "4294967297\r", {}},
      {"score Enter alone", edit_score, "\r", {}},
      {"score Esc after typing", edit_score, "123\x1b", {}},
      {"missions 007", edit_missions_won, "007\r",
       {{P_MISSIONS_WON, {7, 0, 0, 0}}, {P_MISSIONS_TEXT, {0xFD, 0xFD, 0x37}}}},
      {"missions 0", edit_missions_won, "0\r",
       {{P_MISSIONS_WON, {0, 0, 0, 0}}, {P_MISSIONS_TEXT, {0xFD, 0xFD, 0x30}}}},
      {"missions two digits", edit_missions_won, "42\r",
       {{P_MISSIONS_WON, {42, 0, 0, 0}}, {P_MISSIONS_TEXT, {0xFD, 0x34, 0x32}}}},
      {"missions three digits", edit_missions_won, "305\r",
       {{P_MISSIONS_WON, {0x31, 0x01, 0, 0}}, {P_MISSIONS_TEXT, {0x33, 0x30, 0x35}}}},
      {"missions at its bound", edit_missions_won, "999\r",
       {{P_MISSIONS_WON, {0xE7, 0x03, 0, 0}}, {P_MISSIONS_TEXT, {0x39, 0x39, 0x39}}}},
      {"missions one past its bound", edit_missions_won, "1000\r", {}},
      {"missions minus one", edit_missions_won, "-1\r", {}},
      {"missions eleven digits", edit_missions_won, "12345678901\r", {}},
      {"missions Enter alone", edit_missions_won, "\r", {}},
      {"missions Esc after typing", edit_missions_won, "12\x1b", {}},
      {"kills at its bound", edit_kills, "9999\r", {{P_KILLS, {0x0F, 0x27, 0, 0}}}},
      {"kills one past its bound", edit_kills, "10000\r", {}},
      {"kills minus one", edit_kills, "-1\r", {}},
      {"kills eleven digits", edit_kills, "12345678901\r", {}},
      {"kills that would wrap to 0", edit_kills, "4294967296\r", {}},
      {"kills letters refused", edit_kills, "1x2\r", {{P_KILLS, {12, 0, 0, 0}}}},
      {"kills Enter alone", edit_kills, "\r", {}},
      {"kills Esc after typing", edit_kills, "120\x1b", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    // The expected image has to be taken before the editor runs, because the editor changes
    // pilot_file() in place.
    const pilot_image want = with_writes(pilot_file(), r.writes);
    scripted_console con(test_console());
    // The whole script is queued before the session starts. Once the editor is called it reads
    // from the queue, and the test gets control back only when the editor returns.
    play(con, r.script);
    window_session session(con);
    ASSERT_TRUE(session.started);
    r.editor(pilot_file(), P);
    // An empty string means that the images are equal. Comparing all of the image also catches a
    // write next to the intended field.
    EXPECT_EQ(byte_differences(want, pilot_file()), "");
  }
}

TEST_F(Editors, NumericPromptShowsTheValueAndTheQuestion) {
  // Col is the column of the left border and width counts interior cells, so text starts at col +
  // 1 and the right border stands at col + width + 1.
  struct row {
    const char* name;
    void (*editor)(pilot_image&, int);
    int value_offset;
    int col, width;
    const char* current;
    const char* question;
  };
  const row rows[] = {
      {"score", edit_score, P_SCORE, 15, 48, "  Your Pilot's SCORE is currently 1234",
       "  Enter a NEW score (<Esc> to exit):  "},
      {"missions", edit_missions_won, P_MISSIONS_WON, 12, 53,
       "  Your Pilot's number of VICTORIOUS MISSIONS is 1234",
       "  Enter a NEW number(0=>999) (<Esc> to exit):  "},
      {"kills", edit_kills, P_KILLS, 15, 48, "  Your Pilot's number of KILLS is 1234.  Enter",
       "  a NEW number(0=>9999) (<Esc> to exit):  "},
  };
  constexpr int TOP = 9, HEIGHT = 6;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    put_number(r.value_offset, 1234);
    const std::string question = r.question;
    // The typed answer begins right behind the question. For the score, the question is 38
    // characters long, so the answer starts in column 15 + 1 + 38 = 54.
    const int answer_col = r.col + 1 + static_cast<int>(question.size());
    scripted_console con(test_console());
    // The checks live in a callback that runs only if the console reaches it. Without this flag,
    // an editor that returned early would skip them all and still pass.
    bool looked = false;
    // The digits are typed at time 500 and the screen is read 500 later, while the prompt is still
    // waiting. The Esc queued afterwards closes it, so the order of these calls decides what the
    // look can see.
    con.at(500).keys("56").after(500).then([&](scripted_console& c) {
      looked = true;
      EXPECT_EQ(c.at_cell(TOP, r.col).ch, BORDER_TOP_LEFT);
      EXPECT_EQ(c.at_cell(TOP, r.col).attr, 0x34);
      EXPECT_EQ(c.at_cell(TOP + HEIGHT + 1, r.col + r.width + 1).ch, BORDER_BOTTOM_RIGHT);
      EXPECT_EQ(c.at_cell(TOP + HEIGHT + 1, r.col + r.width + 1).attr, 0x34);
      // The two newlines put the value on the third interior row, the question on the fourth.
      EXPECT_EQ(cells_text(c, TOP + 3, r.col + 1, static_cast<int>(std::string(r.current).size())),
                r.current);
      EXPECT_EQ(cells_text(c, TOP + 4, r.col + 1, static_cast<int>(question.size())), question);
      EXPECT_TRUE(run_has_attr(c, TOP + 4, r.col + 1, static_cast<int>(question.size()), 0x34));
      EXPECT_EQ(cells_text(c, TOP + 4, answer_col, 2), "56");
    });
    con.key(KB_ESC);
    window_session session(con);
    ASSERT_TRUE(session.started);
    r.editor(pilot_file(), P);
    EXPECT_TRUE(looked);
    // The "56" was on the screen, but Esc discards it and the stored 1234 must remain.
    EXPECT_EQ(get_u32(pilot_file(), r.value_offset), 1234u);
  }
}

// A value from a file written elsewhere can be wider than its field; the question
// shows every digit of it and stays inside its window, with "Enter" whole.
TEST_F(Editors, NumericPromptShowsTheWholeStoredValue) {
  struct question {
    void (*editor)(pilot_image&, int);
    int value_offset;
    int col, width;  // of the prompt window
  };
  // Each constant ties an editor to its field and its window, so the table rows need to give only
  // the value and the expected text.
  constexpr question SCORE{edit_score, P_SCORE, 15, 48};
  constexpr question MISSIONS{edit_missions_won, P_MISSIONS_WON, 12, 53};
  constexpr question KILLS{edit_kills, P_KILLS, 15, 48};
  struct row {
    const char* name;
    question q;
    std::uint32_t value;
    const char* current;  // the third interior row, up to the window's right edge
  };
  // The missions text has 48 characters before the number and 53 cells to fit in, so five digits
  // just fit. Eight digits make 56: dropping the two-blank margin leaves 54, and dropping "Your "
  // leaves 49. The kills text takes 42 characters besides its digits in 48 cells, so at seven
  // digits one of the two blanks before "Enter" goes first.
  const row rows[] = {
      {"largest score", SCORE, 94967295, "  Your Pilot's SCORE is currently 94967295"},
      {"score of ten digits", SCORE, 4294967295u, "  Your Pilot's SCORE is currently 4294967295"},
      {"largest missions", MISSIONS, 999, "  Your Pilot's number of VICTORIOUS MISSIONS is 999"},
      {"missions that just fit", MISSIONS, 12345, "  Your Pilot's number of VICTORIOUS MISSIONS is 12345"},
      {"missions one digit more", MISSIONS, 123456, " Your Pilot's number of VICTORIOUS MISSIONS is 123456"},
      {"missions of eight digits", MISSIONS, 12345678, "Pilot's number of VICTORIOUS MISSIONS is 12345678"},
      {"missions of ten digits", MISSIONS, 4294967295u, "Pilot's number of VICTORIOUS MISSIONS is 4294967295"},
      {"largest kills", KILLS, 9999, "  Your Pilot's number of KILLS is 9999.  Enter"},
      {"kills that just fit", KILLS, 999999, "  Your Pilot's number of KILLS is 999999.  Enter"},
      {"kills of seven digits", KILLS, 1234567, "  Your Pilot's number of KILLS is 1234567. Enter"},
      {"kills of nine digits", KILLS, 123456789, "Your Pilot's number of KILLS is 123456789. Enter"},
      {"kills of ten digits", KILLS, 4294967295u, "Pilot's number of KILLS is 4294967295. Enter"},
  };
  constexpr int TOP = 9;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    put_number(r.q.value_offset, r.value);
    scripted_console con(test_console());
    bool looked = false;
    con.at(500).then([&](scripted_console& c) {
      looked = true;
      std::string want = r.current;
      // Padding to the full interior width makes the comparison cover the cells to the right of
      // the text as well, so stray characters there fail.
      want.resize(static_cast<std::size_t>(r.q.width), ' ');
      EXPECT_EQ(cells_text(c, TOP + 3, r.q.col + 1, r.q.width), want);
      // The row above has to stay blank. It is the second of the two rows that the leading
      // newlines skip.
      EXPECT_EQ(cells_text(c, TOP + 2, r.q.col + 1, r.q.width), std::string(static_cast<std::size_t>(r.q.width), ' '));
      EXPECT_TRUE(wn_borders_intact());
    });
    con.key(KB_ESC);
    window_session session(con);
    ASSERT_TRUE(session.started);
    r.q.editor(pilot_file(), P);
    EXPECT_TRUE(looked);
    // Esc must leave the stored value alone even when it lies above the bound that the editor
    // would accept as an answer.
    EXPECT_EQ(get_u32(pilot_file(), r.q.value_offset), r.value);
  }
}

TEST(QuestionText, OnlyALineThatDoesNotFitChanges) {
  // Width limits each line separately, and the newlines do not count towards it.
  struct row {
    const char* name;
    const char* text;
    std::size_t width;
    const char* fitted;
  };
  // A line gives way in steps and stops as soon as it fits: runs of inner blanks shrink to one,
  // then the margin goes, then words before the number, first word first. "  Aa Bb 1234567" has 15
  // characters; without its margin it has 13, and without "Aa " the 10 allowed. Words after the
  // number are kept. Cutting the end is the last resort, and only there can digits be lost. A line
  // that fits keeps even its double blanks.
  const row rows[] = {
      {"fits", "\n\n  A  B 12\n", 9, "\n\n  A  B 12\n"},
      {"exact fit", "  A  B 123", 10, "  A  B 123"},
      {"inner blanks first", "  A   B 1234", 10, "  A B 1234"},
      {"then the margin", "  A B 12345", 9, "A B 12345"},
      {"then words before the number", "  Aa Bb 1234567", 10, "Bb 1234567"},
      {"the words after the number stay", "  A 123456.  End", 12, "123456. End"},
      {"each line on its own", "  A 1\n  B  C 123456\n", 8, "  A 1\nC 123456\n"},
      {"a line without a number is cut", "  No number here", 8, "No numbe"},
      {"a number alone that cannot fit is cut", "  1234567890", 8, "12345678"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fit_question_text(r.text, r.width), r.fitted);
  }
}

// ---- the editing menu ----

constexpr int EDIT_TOP = 6, EDIT_LEFT = 13;
// This gives row 9: the border is on row 6, the title on row 7, and row 8 lies between the title
// and the entries. The other menus in these tests use the same spacing.
constexpr int EDIT_LINE_ROW = EDIT_TOP + 1 + 2;   // screen row of the first entry
constexpr int EDIT_LINE_COL = EDIT_LEFT + 1 + 1;  // screen column of every entry

TEST_F(Editors, EditingMenuShowsItsLinesInItsColours) {
  put_number(P_SCORE, 1234);
  put_number(P_MISSIONS_WON, 56);
  put_number(P_KILLS, 78);
  const char* want[] = {
      "1)   Edit Pilot Total SCORE - 1234               ",
      "2)   Edit Number of Victorious MISSIONS - 56     ",
      "3)   Edit Total Number of KILLS - 78             ",
      "4)   Mark a Mission As COMPLETED/UNCOMPLETED     ",
      "5)   Select a DEFAULT Campaign & Mission To Play ",
      "6)   Edit Pilot's Campaign Completion MEDALS     ",
  };
  scripted_console con(test_console());
  // Set inside the timed look and checked at the end, so a menu that closed before time 1000
  // cannot pass unseen.
  bool looked = false;
  con.at(1000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(EDIT_TOP, EDIT_LEFT).ch, BORDER_TOP_LEFT);
    EXPECT_EQ(c.at_cell(EDIT_TOP, EDIT_LEFT).attr, 0x17);
    // The interior is 11 rows by 51 columns, so the far corner is 12 rows and 52 columns from the
    // near one.
    EXPECT_EQ(c.at_cell(EDIT_TOP + 12, EDIT_LEFT + 52).ch, BORDER_BOTTOM_RIGHT);
    EXPECT_EQ(cells_text(c, EDIT_TOP + 1, EDIT_LEFT + 1 + 16, 18), "PILOT EDITING MENU");
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(want[i]);
      EXPECT_EQ(cells_text(c, EDIT_LINE_ROW + i, EDIT_LINE_COL, 49), want[i]);
      // The first entry carries the highlight bar.
      const int attr = i == 0 ? 0x71 : 0x17;
      // The bar's attribute is the normal one with its two hex digits swapped, 0x17 becoming 0x71,
      // which exchanges foreground and background. It must cover all 49 cells of the entry.
      EXPECT_TRUE(run_has_attr(c, EDIT_LINE_ROW + i, EDIT_LINE_COL, 49, attr));
    }
    EXPECT_EQ(cells_text(c, EDIT_TOP + 1 + 9, EDIT_LEFT + 1 + 18, 15), " <Esc>  BACKUP ");
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  // A copy, not a reference: the editor works on pilot_file() directly, and opening and leaving
  // the menu must not alter a byte.
  const pilot_image before = pilot_file();
  // The last argument is the mouse. Null means that the menu is driven by the keyboard alone.
  edit_pilot(pilot_file(), P, nullptr);
  EXPECT_TRUE(looked);
  EXPECT_EQ(byte_differences(before, pilot_file()), "");
}

TEST_F(Editors, EditingMenuShowsTheNewValueAfterAnAcceptedAnswer) {
  put_number(P_KILLS, 78);
  scripted_console con(test_console());
  std::string kills_line;
  // "3" moves the bar to the third entry and Enter opens it. The second Enter accepts 120 and
  // returns to the menu, which must have rebuilt its line by the time of the look.
  play(con, "3\r120\r");
  con.at(3000).then([&](scripted_console& c) {
    kills_line = cells_text(c, EDIT_LINE_ROW + 2, EDIT_LINE_COL, 49);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_pilot(pilot_file(), P, nullptr);
  EXPECT_EQ(kills_line, "3)   Edit Total Number of KILLS - 120            ");
}

TEST_F(Editors, EditingMenuShowsAWideValueInFull) {
  // The largest value a field can hold, which leaves no gap after "2)". This checks the line as it
  // appears on the screen, where the earlier table checked the buffer.
  put_number(P_MISSIONS_WON, 4294967295u);
  scripted_console con(test_console());
  std::string line;
  con.at(1000).then([&](scripted_console& c) {
    line = cells_text(c, EDIT_LINE_ROW + 1, EDIT_LINE_COL, 49);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_pilot(pilot_file(), P, nullptr);
  EXPECT_EQ(line, "2)Edit Number of Victorious MISSIONS - 4294967295");
}

// What each entry of the editing menu writes for one script of keys.
struct entry_row {
  // The rows are shared by two tests, one editing the program's own image and one editing a lent
  // image. Expected writes are listed as bytes and not as a finished image, so they can be applied
  // to either.
  const char* name;
  const char* script;
  std::vector<write> writes;
};

std::vector<entry_row> editing_entry_rows() {
  // A script has to walk all the way back out, or the run does not end. Entry 4 needs three Esc:
  // mission menu, campaign menu, editing menu. Entry 5 needs two, because choosing a default
  // mission returns straight to the campaign menu. "U" from the first line wraps round to the
  // BACKUP line at the bottom.
  return {
      {"entry 1 with Enter", "\r77\r\x1b", {{P_SCORE, {77, 0, 0, 0}}}},
      {"entry 2 by its number", "2\r45\r\x1b",
       {{P_MISSIONS_WON, {45, 0, 0, 0}}, {P_MISSIONS_TEXT, {0xFD, 0x34, 0x35}}}},
      {"entry 3 with the arrows", "DD\r120\r\x1b", {{P_KILLS, {120, 0, 0, 0}}}},
      // Campaign 1, its second mission, complete; then back out level by level.
      {"entry 4", "4\r\rD\r1\r\x1b\x1b\x1b", {{P_MISSION_DONE + 1, {1}}}},
      // Campaign 3, its second mission as the default.
      {"entry 5", "5\rDD\rD\r\x1b\x1b",
       {{P_DEFAULT_MISSION + 2, {1}}, {P_DEFAULT_CAMPAIGN, {2}}}},
      {"entry 6", "6\rD\r7\r\x1b\x1b", {{P_MEDAL + 1, {7}}}},
      {"BACKUP line", "U\r", {}},
      {"Esc", "\x1b", {}},
  };
}

TEST_F(Editors, EachEditingEntryRunsItsEditor) {
  for (const entry_row& r : editing_entry_rows()) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    const pilot_image want = with_writes(pilot_file(), r.writes);
    scripted_console con(test_console());
    play(con, r.script);
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_pilot(pilot_file(), P, nullptr);
    EXPECT_EQ(byte_differences(want, pilot_file()), "");
    // All the keys must have been used. Keys left over mean that a menu closed earlier than the
    // script expected, even if the bytes happen to be right.
    EXPECT_EQ(con.pending(), 0u);
  }
}

// The editors borrow the image they change: one lent to them takes every change,
// and the program's own image, which the roster lends, stays as it was.
TEST_F(Editors, EveryEditorChangesOnlyTheImageItIsLent) {
  pilot_image lent = patterned_image();
  // The exclusive or with a non-zero value makes every byte of the lent image differ from the
  // program's own. An editor that copied a byte from the wrong image would therefore show up as a
  // difference.
  for (std::uint8_t& b : lent) b = static_cast<std::uint8_t>(b ^ 0x5A);
  for (const entry_row& r : editing_entry_rows()) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    const pilot_image own = pilot_file();
    // Each row edits a fresh copy, so the changes of one entry do not reach the next.
    pilot_image img = lent;
    const pilot_image want = with_writes(lent, r.writes);
    scripted_console con(test_console());
    play(con, r.script);
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_pilot(img, P, nullptr);
    EXPECT_EQ(byte_differences(want, img), "");
    // The second comparison catches an editor that ignores its argument and writes to pilot_file()
    // instead.
    EXPECT_EQ(byte_differences(own, pilot_file()), "");
  }
}

// ---- mission completion ----

constexpr int CAMPAIGN_TOP = 4, CAMPAIGN_LEFT = 22;
// The first campaign line is on row 4 + 1 + 2 = 7, with the lines' first character in column 24.
constexpr int CAMPAIGN_LINE_ROW = CAMPAIGN_TOP + 1 + 2;
constexpr int CAMPAIGN_LINE_COL = CAMPAIGN_LEFT + 1 + 1;
constexpr int MISSION_TOP = 4, MISSION_LEFT = 23;
// The mission lines also start on row 7, but in column 25, because this menu stands one column
// further right.
constexpr int MISSION_LINE_ROW = MISSION_TOP + 1 + 2;
constexpr int MISSION_LINE_COL = MISSION_LEFT + 1 + 1;

TEST_F(Editors, CompletionAnswersSetOnlyTheFlag) {
  // Campaign index 4, mission index 6: "Overdrive".
  constexpr int FLAG = P_MISSION_DONE + 46;
  struct row {
    const char* name;
    std::uint8_t flag;
    const char* answer;
    std::uint8_t want;
  };
  // Only an answer worth exactly 0 or 1 is stored, so leading zeros are harmless and 10 or 11
  // change nothing. The field itself takes no other characters: in "+2x1" the first three keys are
  // dropped and 1 remains, whereas the score field does accept a sign. A flag of 2 can be
  // overwritten either way.
  const row rows[] = {
      {"0 clears", 1, "0\r", 0},
      {"1 sets", 0, "1\r", 1},
      {"01 sets", 0, "01\r", 1},
      {"001 sets", 0, "001\r", 1},
      {"00 clears", 1, "00\r", 0},
      {"10 is no answer", 0, "10\r", 0},
      {"11 is no answer", 1, "11\r", 1},
      {"0 over a flag of 2", 2, "0\r", 0},
      {"1 over a flag of 2", 2, "1\r", 1},
      {"other keys are refused", 0, "+2x1\r", 1},
      {"Enter alone", 1, "\r", 1},
      {"Esc after typing", 1, "0\x1b", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    pilot_file()[FLAG] = r.flag;
    pilot_image want = pilot_file();
    want[FLAG] = r.want;
    scripted_console con(test_console());
    // Four Downs reach campaign index 4 and six reach mission index 6. The two Esc close the
    // mission and campaign menus. In the row that ends in Esc, that key has already closed the
    // prompt.
    play(con, std::string("DDDD\rDDDDDD\r") + r.answer + "\x1b\x1b");
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_mission_completion(pilot_file(), P, nullptr);
    EXPECT_EQ(byte_differences(want, pilot_file()), "");
    EXPECT_EQ(con.pending(), 0u);
  }
}

TEST_F(Editors, MissionListMarksOnlyCompletedMissions) {
  // Campaign index 3: flags 1, 0, 2, 1, then 0 but for the last.
  const std::uint8_t flags[10] = {1, 0, 2, 1, 0, 0, 0, 0, 0, 1};
  // Campaign index 3 starts 10 * 3 = 30 bytes into the pilot's flags.
  for (int k = 0; k < 10; ++k) pilot_file()[P_MISSION_DONE + 30 + k] = flags[k];
  // The list marks a flag of exactly 1. The flag of 2 on "SCUD Hunt" gets no mark here, although
  // the completion prompt calls any non-zero flag complete.
  const char* want[] = {
      "\x7F D.E.A. Sweep               ", "  Roadblock                  ",
      "  SCUD Hunt                  ",    "\x7F Penguin Peril              ",
      "  Thieve's Penalty           ",    "  Turkeys in the Snow        ",
      "  Nemesis                    ",    "  Wild Cats                  ",
      "  Strip Mining Massacre      ",    "\x7F Let's Get Dangerous        ",
  };
  scripted_console con(test_console());
  bool looked = false;
  std::string after_answer;
  play(con, "DDD\r");
  con.at(2000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(MISSION_TOP, MISSION_LEFT).ch, BORDER_TOP_LEFT);
    EXPECT_EQ(c.at_cell(MISSION_TOP, MISSION_LEFT).attr, 0x57);
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(cells_text(c, MISSION_LINE_ROW + k, MISSION_LINE_COL, 29), want[k]);
      const int attr = k == 0 ? 0x75 : 0x57;
      EXPECT_TRUE(run_has_attr(c, MISSION_LINE_ROW + k, MISSION_LINE_COL, 29, attr));
    }
  });
  // Mission 2 (the flag of 2) complete: the list comes back with its mark.
  play(con, "DD\r1\r");
  // The answer returns to the mission list and not to the campaign menu, so the same list rows can
  // be read again.
  con.at(4000).then([&](scripted_console& c) {
    after_answer = cells_text(c, MISSION_LINE_ROW + 2, MISSION_LINE_COL, 29);
  });
  play(con, "\x1b\x1b");
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_mission_completion(pilot_file(), P, nullptr);
  EXPECT_TRUE(looked);
  EXPECT_EQ(after_answer, "\x7F SCUD Hunt                  ");
  // Answering 1 replaces the old 2 with a plain 1, which is why the mark now appears.
  EXPECT_EQ(pilot_file()[P_MISSION_DONE + 32], 1);
}

TEST_F(Editors, CompletionPromptCallsEveryNonZeroFlagComplete) {
  struct row {
    const char* name;
    std::uint8_t flag;
    const char* want;
  };
  // The shorter word is padded with two blanks so that all three texts fill the same 43 cells and
  // one comparison length serves them all.
  const row rows[] = {
      {"flag 0", 0, "  Mission: Nemesis is currently INCOMPLETE."},
      {"flag 1", 1, "  Mission: Nemesis is currently COMPLETE.  "},
      {"flag 2", 2, "  Mission: Nemesis is currently COMPLETE.  "},
  };
  constexpr int TOP = 9, LEFT = 5;
  const std::string question = "  Enter <0> for INCOMPLETE, <1> for COMPLETE (<Esc> to Abort): ";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file()[P_MISSION_DONE + 36] = r.flag;
    scripted_console con(test_console());
    bool looked = false;
    play(con, "DDD\rDDDDDD\r");
    con.at(5000).then([&](scripted_console& c) {
      looked = true;
      EXPECT_EQ(c.at_cell(TOP, LEFT).ch, BORDER_TOP_LEFT);
      EXPECT_EQ(c.at_cell(TOP, LEFT).attr, 0x34);
      EXPECT_EQ(c.at_cell(TOP + 7, LEFT + 68).ch, BORDER_BOTTOM_RIGHT);
      EXPECT_EQ(cells_text(c, TOP + 3, LEFT + 1, 43), r.want);
      EXPECT_EQ(cells_text(c, TOP + 4, LEFT + 1, static_cast<int>(question.size())), question);
    });
    // Three Esc: one for the prompt, one for the mission menu and one for the campaign menu. None
    // of them may touch the flag, not even to turn the 2 into a 1.
    play(con, "\x1b\x1b\x1b");
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_mission_completion(pilot_file(), P, nullptr);
    EXPECT_TRUE(looked);
    EXPECT_EQ(pilot_file()[P_MISSION_DONE + 36], r.flag);
  }
}

TEST_F(Editors, CompletionBacksOutOneMenuAtATime) {
  scripted_console con(test_console());
  std::string after_prompt, after_missions;
  // Two Enters open the first campaign and its first mission, and the Esc closes only the prompt.
  // The further Esc keys are queued between the looks, so each look sees the screen after exactly
  // one more level was left.
  play(con, "\r\r\x1b");
  con.at(3000).then([&](scripted_console& c) {
    after_prompt = cells_text(c, MISSION_TOP + 1, MISSION_LEFT + 1 + 5, 22);
  });
  con.key(KB_ESC);
  con.at(5000).then([&](scripted_console& c) {
    // The menus are told apart by their titles, read from the first interior row of each window.
    after_missions = cells_text(c, CAMPAIGN_TOP + 1, CAMPAIGN_LEFT + 1 + 5, 23);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  const pilot_image before = pilot_file();
  edit_mission_completion(pilot_file(), P, nullptr);
  EXPECT_EQ(after_prompt, "MISSION SELECTION MENU");
  EXPECT_EQ(after_missions, "CAMPAIGN SELECTION MENU");
  EXPECT_EQ(byte_differences(before, pilot_file()), "");
}

TEST_F(Editors, CompletionReachesTheLastMissionOfTheLastCampaign) {
  constexpr int LAST_PILOT = 7;
  // Pilot 7, campaign 9, mission 9: 570 + 7 * 100 + 9 * 10 + 9 = 1369.
  constexpr int LAST_FLAG = 1369;  // the last mission_done byte of the file
  // The flag is cleared first so that setting it is a visible change whatever the pattern held
  // there.
  pilot_file()[LAST_FLAG] = 0;
  pilot_image want = pilot_file();
  want[LAST_FLAG] = 1;
  scripted_console con(test_console());
  play(con, "DDDDDDDDD\rDDDDDDDDD\r1\r\x1b\x1b");
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_mission_completion(pilot_file(), LAST_PILOT, nullptr);
  EXPECT_EQ(byte_differences(want, pilot_file()), "");
}

// ---- default campaign and mission ----

TEST_F(Editors, ChoosingADefaultMissionWritesBothDefaults) {
  struct row {
    const char* name;
    const char* script;
    std::vector<write> writes;
  };
  // Nothing is stored until a mission is chosen, so leaving the mission menu by Esc or by its
  // BACKUP line keeps the old campaign too. Each campaign has its own default mission, so two
  // choices leave two mission bytes but one campaign byte. The campaign menu reopens with its bar
  // on the first line: the second "DDD" counts from there and reaches index 3, not 4.
  const row rows[] = {
      {"mission 3 of campaign 5", "DDDDD\rDDD\r\x1b",
       {{P_DEFAULT_MISSION + 5, {3}}, {P_DEFAULT_CAMPAIGN, {5}}}},
      {"backing out of the mission menu", "DDDDD\r\x1b\x1b", {}},
      {"the mission menu's BACKUP line", "DDDDD\rU\r\x1b", {}},
      {"two choices, the last one wins the campaign", "D\rDD\rDDD\rD\r\x1b",
       {{P_DEFAULT_MISSION + 1, {2}}, {P_DEFAULT_MISSION + 3, {1}}, {P_DEFAULT_CAMPAIGN, {3}}}},
      {"backing out of the campaign menu", "\x1b", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    const pilot_image want = with_writes(pilot_file(), r.writes);
    scripted_console con(test_console());
    play(con, r.script);
    window_session session(con);
    ASSERT_TRUE(session.started);
    select_default_mission(pilot_file(), P, nullptr);
    EXPECT_EQ(byte_differences(want, pilot_file()), "");
    EXPECT_EQ(con.pending(), 0u);
  }
}

TEST_F(Editors, ChoosingTheMarkedMissionAgainMovesOnlyTheCampaign) {
  pilot_file()[P_DEFAULT_CAMPAIGN] = 4;
  // Mission index 2 is already the default of campaign 1, so choosing it again leaves this byte as
  // it is, yet the default campaign must still move from 4 to 1.
  pilot_file()[P_DEFAULT_MISSION + 1] = 2;
  pilot_image want = pilot_file();
  want[P_DEFAULT_CAMPAIGN] = 1;
  scripted_console con(test_console());
  play(con, "D\rDD\r\x1b");
  window_session session(con);
  ASSERT_TRUE(session.started);
  select_default_mission(pilot_file(), P, nullptr);
  EXPECT_EQ(byte_differences(want, pilot_file()), "");
}

// Column of the mark in a campaign line and in a mission line, on the screen.
constexpr int CAMPAIGN_MARK = CAMPAIGN_LINE_COL + 3;
// In a mission line the mark is the first character. In a campaign line it comes after the three
// characters of the number, which puts it in column 27.
constexpr int MISSION_MARK = MISSION_LINE_COL;

TEST_F(Editors, DefaultMarksStandOnTheDefaultLinesOnly) {
  pilot_file()[P_DEFAULT_CAMPAIGN] = 4;
  pilot_file()[P_DEFAULT_MISSION + 4] = 7;
  scripted_console con(test_console());
  // One flag for each look, because the three run at different stages and any of them could be
  // missed on its own.
  bool looked_campaigns = false, looked_missions = false, looked_again = false;
  con.at(1000).then([&](scripted_console& c) {
    looked_campaigns = true;
    EXPECT_EQ(cells_text(c, CAMPAIGN_LINE_ROW + 4, CAMPAIGN_LINE_COL, 32),
              "5) \xFB Operation Clean Sweep      ");
    // Checking all ten lines shows that the mark stands on the default line and on no other.
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      const int want_mark = k == 4 ? 0xFB : ' ';
      EXPECT_EQ(c.at_cell(CAMPAIGN_LINE_ROW + k, CAMPAIGN_MARK).ch, want_mark);
    }
  });
  play(con, "DDDD\r");
  con.at(3000).then([&](scripted_console& c) {
    looked_missions = true;
    EXPECT_EQ(cells_text(c, MISSION_LINE_ROW + 7, MISSION_LINE_COL, 29),
              "\xFB Fire Road                  ");
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      const int want_mark = k == 7 ? 0xFB : ' ';
      EXPECT_EQ(c.at_cell(MISSION_LINE_ROW + k, MISSION_MARK).ch, want_mark);
    }
  });
  // Esc leaves the mission menu without a choice, so the campaign list must come back with its
  // mark where it was.
  con.key(KB_ESC);
  con.at(5000).then([&](scripted_console& c) {
    looked_again = true;
    EXPECT_EQ(c.at_cell(CAMPAIGN_LINE_ROW + 4, CAMPAIGN_MARK).ch, 0xFB);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  select_default_mission(pilot_file(), P, nullptr);
  EXPECT_TRUE(looked_campaigns);
  EXPECT_TRUE(looked_missions);
  EXPECT_TRUE(looked_again);
}

TEST_F(Editors, TenthCampaignMarkFollowsItsNumber) {
  pilot_file()[P_DEFAULT_CAMPAIGN] = 9;
  scripted_console con(test_console());
  std::string line;
  con.at(1000).then([&](scripted_console& c) {
    line = cells_text(c, CAMPAIGN_LINE_ROW + 9, CAMPAIGN_LINE_COL, 32);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  select_default_mission(pilot_file(), P, nullptr);
  // A two-digit number takes the place of the blank in "5) ", so the mark touches the bracket here
  // but stays in the same column as on the other lines.
  EXPECT_EQ(line, "10)\xFB Operation Zephyr           ");
}

TEST_F(Editors, DefaultsOutsideTheCatalogueMarkNothing) {
  // The valid indexes are 0 to 9. Ten is the first one past the end and 0xFB is far outside, and
  // neither may put a mark on any line.
  pilot_file()[P_DEFAULT_CAMPAIGN] = 10;
  pilot_file()[P_DEFAULT_MISSION + 0] = 0xFB;
  scripted_console con(test_console());
  bool looked_campaigns = false, looked_missions = false;
  con.at(1000).then([&](scripted_console& c) {
    looked_campaigns = true;
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(c.at_cell(CAMPAIGN_LINE_ROW + k, CAMPAIGN_MARK).ch, ' ');
    }
  });
  con.key(KB_ENTER);
  con.at(3000).then([&](scripted_console& c) {
    looked_missions = true;
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(c.at_cell(MISSION_LINE_ROW + k, MISSION_MARK).ch, ' ');
    }
  });
  // The menus remain usable with such values: choosing mission index 2 of the first campaign
  // replaces both bytes with valid ones.
  play(con, "DD\r\x1b");
  window_session session(con);
  ASSERT_TRUE(session.started);
  pilot_image want = pilot_file();
  // The expected image is built after the script is queued but before the editor runs, so it still
  // starts from the out-of-range values.
  want[P_DEFAULT_MISSION + 0] = 2;
  want[P_DEFAULT_CAMPAIGN] = 0;
  select_default_mission(pilot_file(), P, nullptr);
  EXPECT_TRUE(looked_campaigns);
  EXPECT_TRUE(looked_missions);
  EXPECT_EQ(byte_differences(want, pilot_file()), "");
}

TEST_F(Editors, DefaultLastMissionOfTheLastCampaign) {
  constexpr int LAST_PILOT = 7;
  pilot_image want = pilot_file();
  // With ten bytes per pilot from 392, this is 392 + 7 * 10 + 9 = 471. The next line is 384 + 7 =
  // 391.
  want[471] = 9;  // default_mission of pilot 7, campaign 9: the last byte of the array
  want[391] = 9;  // default_campaign of pilot 7
  scripted_console con(test_console());
  play(con, "DDDDDDDDD\rDDDDDDDDD\r\x1b");
  window_session session(con);
  ASSERT_TRUE(session.started);
  select_default_mission(pilot_file(), LAST_PILOT, nullptr);
  EXPECT_EQ(byte_differences(want, pilot_file()), "");
}

TEST_F(Editors, MouseClicksChooseCampaignAndMission) {
  scripted_console con(test_console(true));
  // Campaign index 6, then its mission index 8, each clicked on a letter of its name.
  con.at(1000).click(CAMPAIGN_LINE_ROW + 6, CAMPAIGN_LINE_COL + 10);
  // This click goes to row 7 + 8 = 15, column 25 + 5 = 30. The times are spaced so that the first
  // click has opened the mission menu before the second arrives; otherwise it would land on the
  // campaign list.
  con.at(2000).click(MISSION_LINE_ROW + 8, MISSION_LINE_COL + 5);
  con.at(3000).key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  // The mouse is started after the session and its pointer handed to the editor. The assertion
  // ends the test if there is none, since the clicks could then choose nothing.
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  pilot_image want = pilot_file();
  want[P_DEFAULT_MISSION + 6] = 8;
  want[P_DEFAULT_CAMPAIGN] = 6;
  select_default_mission(pilot_file(), P, m);
  EXPECT_EQ(byte_differences(want, pilot_file()), "");
}

// ---- medals ----

constexpr int MEDALS_TOP = 4, MEDALS_LEFT = 18;
// The first medal line is on row 7 and starts in column 20.
constexpr int MEDAL_LINE_ROW = MEDALS_TOP + 1 + 2;
constexpr int MEDAL_LINE_COL = MEDALS_LEFT + 1 + 1;

TEST_F(Editors, MedalAnswersSetOnlyTheMedal) {
  // Campaign index 4 (listed as campaign 5): slot byte 36 of pilot 2.
  constexpr int MEDAL = P_MEDAL + 4;
  struct row {
    const char* name;
    std::uint8_t medal;
    const char* answer;
    std::uint8_t want;
  };
  // An answer of 0 is stored as NO_MEDAL and not as the byte 0, even when the byte was already 0.
  // Medals run from 1 to 10, so 11, 100 and -1 are refused, and so is 4294967297, which would
  // otherwise wrap to medal 1. Enter alone differs from 0: it keeps the medal.
  const row rows[] = {
      {"10", 3, "10\r", 10},
      {"+10", 3, "+10\r", 10},
      {"1", NO_MEDAL, "1\r", 1},
      {"11", 3, "11\r", 3},
      {"100", 3, "100\r", 3},
      {"-1", 3, "-1\r", 3},
      {"0 takes the medal away", 3, "0\r", NO_MEDAL},
      {"00 takes the medal away", 3, "00\r", NO_MEDAL},
      {"0 over a medal byte of 0", 0, "0\r", NO_MEDAL},
      {"eleven digits", 3, "12345678901\r", 3},
      {"2^32 + 1 would wrap to 1", NO_MEDAL, "4294967297\r", NO_MEDAL},
      {"Enter alone", 3, "\r", 3},
      {"Esc after typing", 3, "5\x1b", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file() = patterned_image();
    pilot_file()[MEDAL] = r.medal;
    pilot_image want = pilot_file();
    want[MEDAL] = r.want;
    scripted_console con(test_console());
    // One Esc is enough at the end, because the answer has already closed the prompt and only the
    // medals menu is left.
    play(con, std::string("DDDD\r") + r.answer + "\x1b");
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_medals(pilot_file(), P, nullptr);
    EXPECT_EQ(byte_differences(want, pilot_file()), "");
    EXPECT_EQ(con.pending(), 0u);
  }
}

TEST_F(Editors, MedalsMenuListsEveryCampaignWithItsMedal) {
  // The list shows 0 both for NO_MEDAL and for a stored byte of 0. Ten is included because it
  // takes one more cell than the others.
  const std::uint8_t medals[10] = {3, NO_MEDAL, 0, 10, 1, 2, 9, 5, 7, NO_MEDAL};
  for (int c = 0; c < 10; ++c) pilot_file()[P_MEDAL + c] = medals[c];
  const char* want[] = {
      "1 )   Campaign  1  Completion Medal - 3  ", "2 )   Campaign  2  Completion Medal - 0  ",
      "3 )   Campaign  3  Completion Medal - 0  ", "4 )   Campaign  4  Completion Medal - 10 ",
      "5 )   Campaign  5  Completion Medal - 1  ", "6 )   Campaign  6  Completion Medal - 2  ",
      "7 )   Campaign  7  Completion Medal - 9  ", "8 )   Campaign  8  Completion Medal - 5  ",
      "9 )   Campaign  9  Completion Medal - 7  ", "10)   Campaign 10  Completion Medal - 0  ",
  };
  scripted_console con(test_console());
  bool looked = false;
  con.at(1000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(MEDALS_TOP, MEDALS_LEFT).ch, BORDER_TOP_LEFT);
    EXPECT_EQ(c.at_cell(MEDALS_TOP, MEDALS_LEFT).attr, 0x60);
    EXPECT_EQ(cells_text(c, MEDALS_TOP + 1, MEDALS_LEFT + 1 + 11, 21), "MEDALS SELECTION MENU");
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(cells_text(c, MEDAL_LINE_ROW + k, MEDAL_LINE_COL, 41), want[k]);
      // As in the other menus, the bar swaps the two hex digits of the normal attribute.
      const int attr = k == 0 ? 0x06 : 0x60;
      EXPECT_TRUE(run_has_attr(c, MEDAL_LINE_ROW + k, MEDAL_LINE_COL, 41, attr));
    }
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_medals(pilot_file(), P, nullptr);
  EXPECT_TRUE(looked);
}

TEST_F(Editors, MedalLinesKeepTheirLength) {
  struct row {
    const char* name;
    std::uint8_t medal;
    const char* want;
  };
  // The medal number has a field of three characters, filled from the left: "0  ", "10 ", "100". A
  // byte has at most three digits, so even 255 fits and the line stays at 41 characters.
  const row rows[] = {
      {"no medal", NO_MEDAL, "1 )   Campaign  1  Completion Medal - 0  "},
      {"medal byte 0", 0, "1 )   Campaign  1  Completion Medal - 0  "},
      {"two digits", 10, "1 )   Campaign  1  Completion Medal - 10 "},
      {"three digits in full", 100, "1 )   Campaign  1  Completion Medal - 100"},
      {"largest byte in full", 255, "1 )   Campaign  1  Completion Medal - 255"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file()[P_MEDAL] = r.medal;
    // The lines are filled directly, without a console or a session, since this test reads the
    // buffer and not the screen.
    fill_medal_lines(pilot_file(), P);
    EXPECT_EQ(std::string(medal_lines[0]), r.want);
    EXPECT_EQ(std::strlen(medal_lines[0]), 41u);
  }
}

TEST_F(Editors, MedalsMenuShowsTheChangedLineAfterAnAnswer) {
  pilot_file()[P_MEDAL + 2] = NO_MEDAL;
  scripted_console con(test_console());
  std::string line;
  // "3" puts the bar on the third campaign, Enter opens its prompt, and "8" with Enter sets the
  // medal and returns to the list.
  play(con, "3\r8\r");
  con.at(3000).then([&](scripted_console& c) {
    line = cells_text(c, MEDAL_LINE_ROW + 2, MEDAL_LINE_COL, 41);
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  edit_medals(pilot_file(), P, nullptr);
  EXPECT_EQ(line, "3 )   Campaign  3  Completion Medal - 8  ");
}

TEST_F(Editors, MedalPromptSaysWhetherThePilotHasAMedal) {
  struct row {
    const char* name;
    std::uint8_t medal;
    const char* want;
  };
  // A stored byte of 0 counts as a medal here and is shown as #0. Only NO_MEDAL gives the other
  // sentence, so the prompt separates two cases that the list shows alike. The HAVE texts are
  // padded to the same 54 cells.
  const row rows[] = {
      {"medal 7", 7, "  You currently HAVE a MEDAL #7 for this campaign.    "},
      {"medal byte 0 is a medal", 0, "  You currently HAVE a MEDAL #0 for this campaign.    "},
      {"no medal", NO_MEDAL, "  You currently DO NOT HAVE a MEDAL for this campaign."},
  };
  const char* texts[] = {
      "  There are TEN types of medals, numbered 1=>10, with 1 as",
      "  the first type and 10 as the last type. Enter a value of",
      "  <1-10> to select a medal, <0> to select NO medal, or <Esc>",
      "  to ABORT with no changes:   ",
  };
  constexpr int TOP = 6, LEFT = 4;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_file()[P_MEDAL] = r.medal;
    scripted_console con(test_console());
    bool looked = false;
    con.key(KB_ENTER);
    // Enter has opened the first campaign's prompt well before time 2000. The digit is typed there
    // and the screen read 500 later, while the answer is still unconfirmed.
    con.at(2000).keys("4").after(500).then([&](scripted_console& c) {
      looked = true;
      EXPECT_EQ(c.at_cell(TOP, LEFT).ch, BORDER_TOP_LEFT);
      EXPECT_EQ(c.at_cell(TOP, LEFT).attr, 0x34);
      EXPECT_EQ(c.at_cell(TOP + 12, LEFT + 71).ch, BORDER_BOTTOM_RIGHT);
      EXPECT_EQ(cells_text(c, TOP + 3, LEFT + 1, 54), r.want);
      for (int i = 0; i < 4; ++i) {
        const std::string text = texts[i];
        // These texts fill the fifth to eighth interior rows. The last one is 30 characters long,
        // which puts the first typed character in column 4 + 1 + 30 = 35.
        EXPECT_EQ(cells_text(c, TOP + 5 + i, LEFT + 1, static_cast<int>(text.size())), text);
      }
      // The answer follows the last text on the eighth interior row.
      EXPECT_EQ(c.at_cell(TOP + 8, LEFT + 1 + 30).ch, '4');
    });
    // The first Esc drops the typed 4 and closes the prompt, and the second leaves the menu. The
    // medal byte must therefore still be the one set above.
    play(con, "\x1b\x1b");
    window_session session(con);
    ASSERT_TRUE(session.started);
    edit_medals(pilot_file(), P, nullptr);
    EXPECT_TRUE(looked);
    EXPECT_EQ(pilot_file()[P_MEDAL], r.medal);
  }
}

}  // namespace
