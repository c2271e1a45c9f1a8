// The text-window layer on the scripted console: the window stack, clipping,
// formatted output, line input, the keyboard buffer, waits and the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "textwin/keys.h"
#include "textwin/program_end.h"
#include "textwin/textwin.h"

namespace {

// Code page 437 codes of the double-line frame: the four corners, then the horizontal and vertical
// bars. The border checks and stack_model::create both build on them.
constexpr std::uint8_t TL = 0xC9, TR = 0xBB, BL = 0xC8, BR = 0xBC, HZ = 0xCD, VT = 0xBA;

using TextWin = screen_test;

// The position given is the frame's top-left corner, while width and height count the interior
// alone. A 4 by 2 window at row 2, column 3 therefore covers rows 2..5 and columns 3..8, six cells
// by four.
TEST_F(TextWin, CreateDrawsDoubleBorderAndBlankInterior) {
  window* w = wn_create(0, 2, 3, 4, 2, 0x17, 0x1E);
  ASSERT_NE(w, nullptr);
  const std::vector<std::vector<std::uint8_t>> expected = {
      {TL, HZ, HZ, HZ, HZ, TR},
      {VT, ' ', ' ', ' ', ' ', VT},
      {VT, ' ', ' ', ' ', ' ', VT},
      {BL, HZ, HZ, HZ, HZ, BR},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      const cell got = vid_cell(2 + r, 3 + c);
      // The border takes the second attribute passed to wn_create, the interior the first, so a
      // swap of the two would show here.
      const bool border = r == 0 || r == 3 || c == 0 || c == 5;
      EXPECT_EQ(got.ch, expected[r][c]);
      EXPECT_EQ(got.attr, border ? 0x1E : 0x17);
    }
  EXPECT_EQ(vid_cell(2, 2), (cell{' ', 0x07}));  // the cell left of it is untouched
  // Row 6 is the first row below the frame: 2 + 2 interior rows + 2 border rows.
  EXPECT_EQ(vid_cell(6, 3), (cell{' ', 0x07}));
}

// The text starts at screen row 6, column 11, inside the rows 4..10 and columns 8..29 that the
// second window covers. Closing that window has to bring the text back along with the frame and
// blanks around it.
TEST_F(TextWin, CloseRestoresWhatLayBeneath) {
  window* below = wn_create(0, 0, 0, 78, 23, 0x10, 0x10);
  wn_putsa(below, 5, 10, "UNDERNEATH", 0x1F);
  const screen_cells before = vid_screen();
  window* w = wn_create(0, 4, 8, 20, 5, 0x30, 0x30);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(vid_screen(), before);
  wn_close(w);
  EXPECT_EQ(vid_screen(), before);
}

// The two frames overlap, and the window closed first is the lower one. Putting back a plain copy
// of what lay under it would wipe out part of the upper window, so the text at that window's first
// interior cell, row 5, column 11, is checked after the close.
TEST_F(TextWin, ClosingALowerWindowKeepsTheUpperOne) {
  window* a = wn_create(0, 2, 2, 20, 5, 0x10, 0x10);
  window* b = wn_create(0, 4, 10, 20, 5, 0x20, 0x20);
  wn_putsa(b, 0, 0, "TOP", 0x2F);
  wn_close(a);
  EXPECT_EQ(text_at(5, 11, 3), "TOP");
  EXPECT_EQ(vid_cell(3, 3), (cell{' ', 0x07}));  // a's interior is the bare screen again
  wn_close(b);
  EXPECT_EQ(text_at(5, 11, 3), "   ");
}

// Both windows occupy the same cells, so the attribute of a single cell tells which is on top.
// Writing one character to the lower window must bring up all of it, not just the cell written.
TEST_F(TextWin, UsingALowerWindowRaisesIt) {
  window* a = wn_create(0, 2, 2, 20, 5, 0x10, 0x10);
  window* b = wn_create(0, 2, 2, 20, 5, 0x20, 0x20);
  EXPECT_EQ(vid_cell(3, 3).attr, 0x20);
  wn_putsa(a, 0, 0, "A", 0x1F);
  EXPECT_EQ(vid_cell(3, 3), (cell{'A', 0x1F}));
  EXPECT_EQ(vid_cell(3, 4).attr, 0x10);  // the whole of a is on top now
  wn_close(a);
  EXPECT_EQ(vid_cell(3, 3).attr, 0x20);
  wn_close(b);
}

// A window fits when row + height + 2 is at most 25, column + width + 2 is at most 80, neither
// position is negative and there is an interior. The corner case sits exactly on both limits: 22 +
// 1 + 2 = 25 and 77 + 1 + 2 = 80.
TEST_F(TextWin, CreateRefusesWindowsThatDoNotFit) {
  struct geometry {
    const char* name;
    int row, col, width, height;
    bool fits;
  };
  const geometry cases[] = {
      {"whole screen", 0, 0, 78, 23, true},
      {"one row too tall", 0, 0, 78, 24, false},
      {"one column too wide", 0, 0, 79, 23, false},
      {"bottom-right corner exactly", 22, 77, 1, 1, true},
      {"pushed off the bottom", 23, 0, 1, 1, false},
      {"pushed off the right", 0, 78, 1, 1, false},
      {"negative row", -1, 0, 5, 5, false},
      {"negative column", 0, -1, 5, 5, false},
      {"no interior", 2, 2, 0, 3, false},
  };
  for (const geometry& g : cases) {
    SCOPED_TRACE(g.name);
    // Taken before the call, so that a refused window can be shown to have drawn nothing at all.
    const screen_cells before = vid_screen();
    window* w = wn_create(0, g.row, g.col, g.width, g.height, 0x30, 0x30);
    EXPECT_EQ(w != nullptr, g.fits);
    // A window that opened is closed again, which gives the next case the bare screen to start
    // from.
    if (w != nullptr)
      wn_close(w);
    else
      EXPECT_EQ(vid_screen(), before);
  }
}

// From column 2 of a five-cell interior three cells remain, so ABC lands and DEF is dropped, with
// the border intact in the sixth cell read. Interior rows 2 and -1 would fall on the bottom and
// top borders, screen rows 3 and 0, which is where the checks look.
TEST_F(TextWin, PutsaIsCutAtTheRightEdgeAndIgnoresRowsOutside) {
  window* w = wn_create(0, 0, 0, 5, 2, 0x07, 0x07);
  wn_putsa(w, 0, 2, "ABCDEF", 0x0E);
  EXPECT_EQ(text_at(1, 1, 6), "  ABC" + std::string(1, static_cast<char>(VT)));
  wn_putsa(w, 2, 0, "XX", 0x0E);
  wn_putsa(w, -1, 0, "XX", 0x0E);
  EXPECT_EQ(vid_cell(0, 1).ch, HZ);
  EXPECT_EQ(vid_cell(3, 1).ch, HZ);
  EXPECT_TRUE(wn_borders_intact());
}

// Text past the right edge is dropped, not wrapped. The second line is two blanks and twelve
// characters for ten cells, so it ends at 7, and the 42 after the newline still lands on the very
// next row.
TEST_F(TextWin, PrintfFollowsNewlinesAndDropsTextBeyondTheEdge) {
  window* w = wn_create(0, 0, 0, 10, 3, 0x34, 0x34);
  wn_printf(w, "\n  %s\n%d", "0123456789AB", 42);
  EXPECT_EQ(text_at(1, 1, 10), "          ");
  EXPECT_EQ(text_at(2, 1, 10), "  01234567");
  EXPECT_EQ(vid_cell(2, 11).ch, VT);
  EXPECT_EQ(text_at(3, 1, 10), "42        ");
  EXPECT_EQ(vid_cell(3, 1).attr, 0x34);
  EXPECT_TRUE(wn_borders_intact());
}

// Three newlines in a three-row window: the first two move down, the third finds no row left and
// scrolls, which loses the first line.
TEST_F(TextWin, PrintfScrollsUpPastTheLastRow) {
  window* w = wn_create(0, 0, 0, 10, 3, 0x34, 0x34);
  wn_printf(w, "one\ntwo\nthree\nfour");
  EXPECT_EQ(text_at(1, 1, 5), "two  ");
  EXPECT_EQ(text_at(2, 1, 5), "three");
  EXPECT_EQ(text_at(3, 1, 5), "four ");
}

// The return value is the number of characters formatted, and it stops at 255 for a text of 300.
TEST_F(TextWin, PrintfFormatsAtMost255Characters) {
  window* w = wn_create(0, 0, 0, 78, 23, 0x07, 0x07);
  const std::string long_text(300, 'x');
  EXPECT_EQ(wn_printf(w, "%s", long_text.c_str()), 255);
}

// The last check is for the cursor: Z must land on the first interior cell and not after the def
// printed before the clear.
TEST_F(TextWin, ClrBlanksTheInteriorAndHomesTheCursor) {
  window* w = wn_create(0, 0, 0, 10, 3, 0x20, 0x20);
  wn_printf(w, "abc\ndef");
  wn_clr(w);
  EXPECT_EQ(text_at(1, 1, 10), std::string(10, ' '));
  EXPECT_EQ(text_at(2, 1, 10), std::string(10, ' '));
  wn_printf(w, "Z");
  EXPECT_EQ(vid_cell(1, 1).ch, 'Z');
}

// One line of input: the keys fed, the text wn_gets must leave in the buffer, and how many keys it
// refuses with a beep. The valid set is null for the rows that use mode 2.
struct gets_case {
  const char* name;
  int mode;
  const char* valid;
  std::vector<std::uint16_t> keys;
  const char* result;
  int beeps;
};

// Refused characters beep, but editing keys with nothing to erase and keys that carry no character
// stay silent. Esc ends the input with an empty result, whereas Ctrl-X, Ctrl-U and Ctrl-C empty
// the line and let typing go on, as the 7 and the 8 typed afterwards show.
TEST_F(TextWin, GetsEditsValidatesAndEnds) {
  const auto k = [](char ch) { return kb_code_for_char(static_cast<std::uint8_t>(ch)); };
  const gets_case cases[] = {
      {"digits and signs in mode 2", 2, nullptr, {k('+'), k('1'), k('-'), k('9'), KB_ENTER}, "+1-9", 0},
      {"letters refused in mode 2", 2, nullptr, {k('1'), k('a'), k(' '), k('2'), KB_ENTER}, "12", 2},
      {"only the valid set in mode 6", 6, "ynYN", {k('x'), k('Y'), k('1'), k('n'), KB_ENTER}, "Yn", 2},
      {"Enter alone is empty", 2, nullptr, {KB_ENTER}, "", 0},
      {"Esc empties what was typed", 2, nullptr, {k('1'), k('2'), KB_ESC}, "", 0},
      {"Backspace erases one", 2, nullptr, {k('1'), k('2'), KB_BACKSPACE, k('3'), KB_ENTER}, "13", 0},
      {"Delete erases one", 2, nullptr, {k('1'), k('2'), KB_DEL, KB_ENTER}, "1", 0},
      {"Backspace on nothing", 2, nullptr, {KB_BACKSPACE, k('5'), KB_ENTER}, "5", 0},
      {"Ctrl-X erases all", 2, nullptr, {k('1'), k('2'), KB_CTRL_X, k('7'), KB_ENTER}, "7", 0},
      {"Ctrl-U erases all", 2, nullptr, {k('1'), k('2'), KB_CTRL_U, KB_ENTER}, "", 0},
      {"Ctrl-C erases all", 2, nullptr, {k('1'), KB_CTRL_C, k('8'), KB_ENTER}, "8", 0},
      {"arrows and function keys are ignored", 2, nullptr, {KB_UP, KB_F1, k('4'), KB_HOME, KB_ENTER}, "4", 0},
  };
  for (const gets_case& c : cases) {
    SCOPED_TRACE(c.name);
    window* w = wn_create(0, 5, 5, 30, 3, 0x34, 0x34);
    // The whole input is queued before wn_gets runs, since the call does not return until Enter or
    // Esc.
    for (std::uint16_t key : c.keys) con.key(key);
    // The console counts beeps over all the cases, so each case compares the difference.
    const int beeps_before = con.beeps();
    // Filled beforehand, so that an empty result proves wn_gets wrote the terminator itself.
    char buf[WN_GETS_MAX + 1] = "garbage";
    EXPECT_EQ(wn_gets(w, buf, c.mode, c.valid), buf);
    EXPECT_STREQ(buf, c.result);
    EXPECT_EQ(con.beeps() - beeps_before, c.beeps);
    // The key that ended the input must have been taken too; left waiting, it would end the next
    // case's input early.
    EXPECT_FALSE(kb_hit());
    wn_close(w);
  }
}

// The interior starts at row 6, column 6. The prompt takes seven cells, so the digits stand in
// columns 13 and 14 and the cursor waits in column 15.
TEST_F(TextWin, GetsEchoesAtTheCursorAndMovesToTheNextRow) {
  window* w = wn_create(0, 5, 5, 30, 3, 0x34, 0x34);
  wn_printf(w, "Enter: ");
  // The check runs once the program waits for the next key, after echoing these.
  con.keys("12").after(10).then([](scripted_console& c) {
    EXPECT_EQ(c.text(6, 6, 9), "Enter: 12");
    EXPECT_TRUE(c.cursor().visible);
    EXPECT_EQ(c.cursor().row, 6);
    EXPECT_EQ(c.cursor().col, 15);
  });
  // Enter is scripted after the check, so the check sees the line while wn_gets is still waiting
  // inside it.
  con.after(10).key(KB_ENTER);
  char buf[WN_GETS_MAX + 1];
  wn_gets(w, buf, 2, nullptr);
  wn_printf(w, "next");
  EXPECT_EQ(text_at(7, 6, 4), "next");
  // Column 14 holds the echoed 2, which must have the window's own attribute.
  EXPECT_EQ(vid_cell(6, 14).attr, 0x34);
}

// The limit is the end of the row, counted from where the prompt left the cursor. Ten cells less
// four leave six, so of nine digits 7, 8 and 9 each beep, and Enter still ends the input.
TEST_F(TextWin, GetsStopsAtTheEndOfTheRowWithABeep) {
  window* w = wn_create(0, 5, 5, 10, 3, 0x34, 0x34);
  wn_printf(w, "ab: ");  // six cells left on the row
  con.keys("123456789").key(KB_ENTER);
  char buf[WN_GETS_MAX + 1];
  wn_gets(w, buf, 2, nullptr);
  EXPECT_STREQ(buf, "123456");
  EXPECT_EQ(con.beeps(), 3);
  EXPECT_TRUE(wn_borders_intact());
}

// The row holds 78 cells, so the other 42 keys beep. The buffer has to take a full row plus its
// terminator, which needs WN_GETS_MAX to be at least 78.
TEST_F(TextWin, GetsOnAFullWidthRowStopsAtItsEnd) {
  window* w = wn_create(0, 0, 0, 78, 23, 0x34, 0x34);
  con.keys(std::string(120, '7')).key(KB_ENTER);
  char buf[WN_GETS_MAX + 1];
  wn_gets(w, buf, 2, nullptr);
  EXPECT_EQ(std::string(buf).size(), 78u);
  EXPECT_EQ(con.beeps(), 120 - 78);
}

// A code holds the key's scan code in the high byte and the character in the low byte. Shifted and
// plain characters share the key: 1 is 0x0231 and ! is 0x0221. Characters with no key on the US
// layout, such as 0x82, get a high byte of zero.
TEST(Keys, CharactersHaveTheirUsKeyboardCodes) {
  struct key_case {
    std::uint8_t ch;
    std::uint16_t code;
  };
  const key_case cases[] = {
      {'a', 0x1E61}, {'A', 0x1E41}, {'z', 0x2C7A}, {'1', 0x0231}, {'0', 0x0B30},
      {'!', 0x0221}, {'-', 0x0C2D}, {'+', 0x0D2B}, {' ', KB_SPACE}, {'\r', KB_ENTER},
      {0x1B, KB_ESC}, {0x08, KB_BACKSPACE}, {'\t', KB_TAB}, {0x03, KB_CTRL_C},
      {0x15, KB_CTRL_U}, {0x18, KB_CTRL_X}, {'/', 0x352F}, {'?', 0x353F},
      {'~', 0x297E}, {'|', 0x2B7C}, {0x82, 0x0082}, {0xFB, 0x00FB},
  };
  for (const key_case& c : cases) {
    // The character is widened to int because a stream would print a std::uint8_t as a character
    // and not as a number.
    SCOPED_TRACE(testing::Message() << "char 0x" << std::hex << int{c.ch});
    EXPECT_EQ(kb_code_for_char(c.ch), c.code);
  }
}

// The low three bits of each half trade places, while bit 3 (intensity) and bit 7 (blink) stay
// where they are. 0x1F is colour 7 with intensity on 1, so it becomes colour 1 with intensity on
// 7, 0x79; 0x9E keeps its blink and becomes 0xE9.
TEST(AttrReverse, SwapsColoursKeepsIntensityAndBlink) {
  struct attr_case {
    int attr, reversed;
  };
  const attr_case cases[] = {{0x30, 0x03}, {0x17, 0x71}, {0x57, 0x75}, {0x60, 0x06},
                             {0x34, 0x43}, {0x1F, 0x79}, {0x9E, 0xE9}, {0x00, 0x00}};
  for (const attr_case& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(attr_reverse(c.attr), c.reversed);
  }
}

// ---- keyboard buffer and waiting ----

TEST_F(TextWin, KeysWaitInOrder) {
  con.key(KB_DOWN).key(KB_UP);
  EXPECT_TRUE(kb_hit());
  EXPECT_EQ(kb_getkey(), KB_DOWN);
  // kb_hit looks without taking: the first key was still there for kb_getkey, and the second one
  // waits now.
  EXPECT_TRUE(kb_hit());
  EXPECT_EQ(kb_getkey(), KB_UP);
  EXPECT_FALSE(kb_hit());
}

TEST_F(TextWin, LongPasteArrivesWholeAndInOrder) {
  // The x at the end marks the last key, so a loss or a swap anywhere in the 601 keys shows in the
  // comparison. If keys were lost, the reading loop would end in script_exhausted rather than
  // hang.
  const std::string paste(600, '7');
  con.keys(paste + "x");
  std::string got;
  while (got.size() < paste.size() + 1) got += static_cast<char>(kb_char(kb_getkey()));
  EXPECT_EQ(got, paste + "x");
  EXPECT_EQ(con.beeps(), 0);
}

TEST_F(TextWin, DelayLastsItsFullTimeWithoutInput) {
  // Time here is the scripted console's clock, which moves as the program waits, so the exact
  // figure can be expected.
  kb_delay(500);
  EXPECT_EQ(con.now_ms(), 500u);
}

TEST_F(TextWin, DelayEndsAtOnceForAKey) {
  con.at(120).key(KB_ENTER);
  kb_delay(500);
  EXPECT_EQ(con.now_ms(), 120u);
  kb_delay(500);  // the key still waits, so no time passes
  EXPECT_EQ(con.now_ms(), 120u);
}

// The times given to at() count from the start of the script. Motion at 50, the right button at
// 100 and the left press at 150 all leave the wait running; the left release at 300 ends it, well
// before the 1000 asked for.
TEST_F(TextWin, DelayEndsForALeftReleaseButNotForMotionOrOtherButtons) {
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  con.at(50).move(3, 3).at(100).press(mouse_button::right).release(mouse_button::right);
  con.at(150).press().at(300).release();
  kb_delay(1000);
  EXPECT_EQ(con.now_ms(), 300u);
}

TEST_F(TextWin, ScriptThatRunsOutWhileWaitingForAKeyFails) {
  EXPECT_THROW(kb_getkey(), script_exhausted);
}

// ---- mouse ----

TEST_F(TextWin, ReleasesAreCountedWithTheCellOfTheLast) {
  mouse* m = mo_startup();
  con.click(3, 4).click(7, 9);
  kb_delay(10);
  // The starting values differ from the expected ones, so each result must have been written by
  // mo_release.
  int buttons = -1, count = 0, row = 0, col = 0;
  mo_release(m, 0, &buttons, &count, &row, &col);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 9);
  // The button state is the one at the time of the call: both clicks are over, so no button is
  // down although two releases are counted.
  EXPECT_EQ(buttons, 0);
  mo_release(m, 0, &buttons, &count, &row, &col);
  EXPECT_EQ(count, 0);  // each request clears the count
}

// The left button is held throughout and reads as 1. Pressing and releasing the right one must
// neither add to that state nor count as a release.
TEST_F(TextWin, PressedButtonShowsInTheStateAndRightButtonIsIgnored) {
  mouse* m = mo_startup();
  con.move(2, 2).press().press(mouse_button::right).release(mouse_button::right);
  kb_delay(10);
  int buttons = 0, row = 0, col = 0;
  mo_rcpos(m, &buttons, &row, &col);
  EXPECT_EQ(buttons, 1);
  int count = -1;
  mo_release(m, 0, &buttons, &count, &row, &col);
  EXPECT_EQ(count, 0);
}

TEST_F(TextWin, PointerIsConfinedToItsRegion) {
  mouse* m = mo_startup();
  // The arguments are top row, left column, width and height, in that order: the last row is 6 +
  // 14 - 1 = 19 and the last column 21 + 38 - 1 = 58.
  mo_reigon(m, 6, 21, 38, 14);  // rows 6..19, columns 21..58
  con.move(0, 0).then([m](scripted_console&) {
    int b, r, c;
    mo_rcpos(m, &b, &r, &c);
    EXPECT_EQ(r, 6);
    EXPECT_EQ(c, 21);
  });
  con.after(10).move(24, 79).then([m](scripted_console&) {
    int b, r, c;
    mo_rcpos(m, &b, &r, &c);
    EXPECT_EQ(r, 19);
    EXPECT_EQ(c, 58);
  });
  // A release is counted even with no press before it, and it carries the confined position, not
  // the 24, 79 the pointer was sent to.
  con.after(10).release();
  kb_delay(1000);
  int b, count, r, c;
  mo_release(m, 0, &b, &count, &r, &c);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(r, 19);
  EXPECT_EQ(c, 58);
}

TEST_F(TextWin, ShownPointerReplacesTheCellOnTheConsoleOnly) {
  window* w = wn_create(0, 0, 0, 78, 23, 0x30, 0x30);
  wn_putsa(w, 4, 4, "X", 0x30);
  mouse* m = mo_startup();
  mo_setptr(m, 0x0F, 0x30);
  // Interior cell 4, 4 is screen cell 5, 5, so the pointer stands exactly on the X.
  mo_cmove(m, 5, 5);
  mo_show(m);
  // Changes reach the console during a wait, so a short delay comes before each look at it.
  kb_delay(1);
  EXPECT_EQ(con.at_cell(5, 5), (cell{0x0F, 0x30}));
  EXPECT_EQ(vid_cell(5, 5), (cell{'X', 0x30}));  // the screen itself keeps its cell
  mo_hide(m);
  kb_delay(1);
  EXPECT_EQ(con.at_cell(5, 5), (cell{'X', 0x30}));
}

namespace {

// The window stack as the user sees it, kept the plain way: every window's cells,
// laid over the blank screen bottom to top whenever the screen is looked at.
class stack_model {
 public:
  struct win {
    window* handle;
    int row, col, width, height, attr;
    int cur_row = 0, cur_col = 0;
    std::vector<cell> cells;  // (height + 2) x (width + 2), border included
    // Turns interior coordinates into an index past the border. With width 4 a row takes six
    // cells, so interior 0, 0 is cell 7: one full border row and one left border cell. Nothing is
    // checked here; callers keep within the interior.
    cell& inside(int r, int c) { return cells[static_cast<std::size_t>((r + 1) * (width + 2) + c + 1)]; }
  };

  // Builds the window's cells row by row, corners before edges because a corner meets both edge
  // tests, and puts it at the end of the stack, which is the top.
  void create(window* handle, int row, int col, int width, int height, int attr, int battr) {
    win w{handle, row, col, width, height, attr, 0, 0, {}};
    const auto b = static_cast<std::uint8_t>(battr);
    for (int r = 0; r < height + 2; ++r)
      for (int c = 0; c < width + 2; ++c) {
        const bool top = r == 0, bottom = r == height + 1, left = c == 0, right = c == width + 1;
        cell x{' ', static_cast<std::uint8_t>(attr)};
        if ((top || bottom) && (left || right)) x = cell{top ? (left ? TL : TR) : (left ? BL : BR), b};
        else if (top || bottom) x = cell{HZ, b};
        else if (left || right) x = cell{VT, b};
        w.cells.push_back(x);
      }
    stack_.push_back(w);
  }
  void close(std::size_t i) { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i)); }
  // Using a window raises it.
  win& use(std::size_t i) {
    // The window moves to the end while the others keep their order: with A, B, C and index 0 the
    // stack becomes B, C, A. The reference returned holds until the stack next changes.
    std::rotate(stack_.begin() + static_cast<std::ptrdiff_t>(i), stack_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                stack_.end());
    return stack_.back();
  }
  std::size_t size() const { return stack_.size(); }
  window* handle(std::size_t i) const { return stack_[i].handle; }

  // Paints from the bottom up, so a later window overwrites an earlier one. There is no clipping:
  // every window must lie wholly on the screen, which the ranges picked when one is created
  // ensure.
  screen_cells screen() const {
    screen_cells s;
    s.fill(cell{' ', 0x07});
    for (const win& w : stack_)
      for (int r = 0; r < w.height + 2; ++r)
        for (int c = 0; c < w.width + 2; ++c)
          s[static_cast<std::size_t>((w.row + r) * SCREEN_COLS + w.col + c)] =
              w.cells[static_cast<std::size_t>(r * (w.width + 2) + c)];
    return s;
  }

 private:
  std::vector<win> stack_;
};

void model_newline(stack_model::win& w) {
  w.cur_col = 0;
  if (++w.cur_row < w.height) return;
  // The cursor stays on the last row, and the contents move up instead. In a window one row high
  // this simply blanks that row.
  w.cur_row = w.height - 1;
  // Scrolled: each interior row takes the one below it, and the last one is blank.
  const std::vector<cell> blank(static_cast<std::size_t>(w.width), cell{' ', static_cast<std::uint8_t>(w.attr)});
  // Rows are copied from the top down, so each source row is read before it is overwritten. From
  // the bottom up the blank last row would spread through the whole window.
  for (int r = 0; r < w.height; ++r)
    std::copy_n(r + 1 < w.height ? &w.inside(r + 1, 0) : blank.data(), w.width, &w.inside(r, 0));
}

}  // namespace

// Windows opened, closed, written, cleared and printed to in a random order, the
// pointer moving over them: the screen and what the console shows must always be
// the windows laid over each other afresh, however little of it each change redraws.
TEST_F(TextWin, RandomWindowWorkShowsTheStackLaidAfresh) {
  // The fixed seed makes a failing step come out the same on the next run with the same standard
  // library.
  std::mt19937 rng(1992);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const TEXTS[] = {"Pilot 2:  MAVERICK", "SAVE Your Edits", "x", "", "120", "a much longer line of text"};
  stack_model model;
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  bool pointer_shown = false;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    // With no window open the other operations have no handle to work on, so a window is created
    // first.
    const int op = model.size() == 0 ? 0 : pick(0, 7);
    const std::size_t i = model.size() == 0 ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(model.size()) - 1));
    const auto attr = static_cast<std::uint8_t>(pick(0, 255));
    const char* text = TEXTS[pick(0, 5)];
    switch (op) {
      case 0: {
        if (model.size() >= 6) break;
        const int height = pick(1, 10), width = pick(1, 40);
        // The largest start still leaves room for the frame: a height of 10 allows rows 0 to 13,
        // and 13 + 12 = 25. Creation can therefore be required to succeed.
        const int row = pick(0, SCREEN_ROWS - height - 2), col = pick(0, SCREEN_COLS - width - 2);
        const int battr = pick(0, 255);
        window* w = wn_create(0, row, col, width, height, attr, battr);
        ASSERT_NE(w, nullptr);
        model.create(w, row, col, width, height, attr, battr);
        break;
      }
      case 1:
        // The handle is read from the model before the model drops the window.
        wn_close(model.handle(i));
        model.close(i);
        break;
      case 2:
      case 3: {  // the bar's kind of write, the commonest
        // The ranges run past the interior on all sides on purpose, so clipping is exercised
        // together with overlapping windows.
        const int row = pick(-1, 10), col = pick(-3, 40);
        wn_putsa(model.handle(i), row, col, text, attr);
        // The window is raised before the row is tested, since a write that falls outside the
        // interior must still bring it to the top.
        stack_model::win& w = model.use(i);
        if (row < 0 || row >= w.height) break;
        // Characters left of the interior are skipped, not shifted: at column -3 the text SAVE
        // Your Edits starts with its E in column 0.
        for (int c = col, k = 0; text[k] != '\0' && c < w.width; ++c, ++k)
          if (c >= 0) w.inside(row, c) = cell{static_cast<std::uint8_t>(text[k]), attr};
        break;
      }
      case 4: {
        wn_clr(model.handle(i));
        stack_model::win& w = model.use(i);
        // Clearing uses the attribute the window was created with, not the one picked for this
        // step, and homes the print cursor.
        for (int r = 0; r < w.height; ++r)
          for (int c = 0; c < w.width; ++c) w.inside(r, c) = cell{' ', static_cast<std::uint8_t>(w.attr)};
        w.cur_row = w.cur_col = 0;
        break;
      }
      case 5: {
        const bool newline_first = pick(0, 1) == 1;
        wn_printf(model.handle(i), "%s%s", newline_first ? "\n" : "", text);
        stack_model::win& w = model.use(i);
        if (newline_first) model_newline(w);
        // The column keeps counting beyond the edge, so later prints stay invisible until a
        // newline brings it back to 0. An empty text prints nothing but has already raised the
        // window.
        for (int k = 0; text[k] != '\0'; ++k, ++w.cur_col)
          if (w.cur_col < w.width) w.inside(w.cur_row, w.cur_col) = cell{static_cast<std::uint8_t>(text[k]), static_cast<std::uint8_t>(w.attr)};
        break;
      }
      case 6:
        wn_sync(model.handle(i), 0);
        model.use(i);
        break;
      default:
        mo_cmove(m, pick(0, SCREEN_ROWS - 1), pick(0, SCREEN_COLS - 1));
        // The pointer is shown three times in four, and its state carries over to the steps that
        // follow.
        pointer_shown = pick(0, 3) != 0;
        if (pointer_shown) mo_show(m);
        else mo_hide(m);
    }
    const screen_cells expected = model.screen();
    ASSERT_EQ(vid_screen(), expected);
    kb_delay(0);  // shown, as on every wait
    // What the user should see is the stack plus the pointer. No pointer shape was set, so it
    // appears as the cell beneath with its colours reversed.
    screen_cells seen = expected;
    int b = 0, r = 0, c = 0;
    mo_rcpos(m, &b, &r, &c);
    cell& under = seen[static_cast<std::size_t>(r * SCREEN_COLS + c)];
    if (pointer_shown) under.attr = static_cast<std::uint8_t>(attr_reverse(under.attr));
    ASSERT_EQ(con.screen(), seen);
    ASSERT_EQ(vid_screen(), expected) << "the pointer stayed on the screen itself";
  }
}

TEST_F(TextWin, MouseCallsAreLogged) {
  mouse* m = mo_startup();
  int b, r, c;
  mo_rcpos(m, &b, &r, &c);
  EXPECT_EQ(mo_call_log(), (std::vector<std::string>{"mo_startup", "mo_rcpos"}));
}

class TextWinWithoutMouse : public screen_test {
 protected:
  TextWinWithoutMouse() : screen_test(scripted_console::settings{.has_mouse = false}) {}
};

// With a mouse the left release at 10 would end the delay; without one the full 500 must pass.
TEST_F(TextWinWithoutMouse, NoMouseGivesANullHandleAndIgnoresPointerInput) {
  EXPECT_EQ(mo_startup(), nullptr);
  con.at(10).click(3, 3);
  kb_delay(500);
  EXPECT_EQ(con.now_ms(), 500u);
}

// ---- windows the run cannot go on without ----

TEST_F(TextWin, WindowThatMustOpenEndsTheRunWithItsNameWhenItCannot) {
  window* w = wn_create_or_end(0, 2, 3, 10, 4, 0x1F, 0x1E, "PTR_SOME_WIN");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(vid_cell(2, 3), (cell{TL, 0x1E}));
  EXPECT_EQ(vid_cell(3, 4), (cell{' ', 0x1F}));
  wn_close(w);
  try {
    // Row 20 with four interior rows and two borders needs 26 rows, so the window cannot open. The
    // end arrives as an exception carrying the status and the text with the window's name.
    wn_create_or_end(0, 20, 0, 10, 4, 0x1F, 0x1E, "PTR_SOME_WIN");
    FAIL() << "the run went on without its window";
  } catch (const program_end& end) {
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.message, "ERR - BAD PTR_SOME_WIN = 0\n");
  }
}

// ---- bad handles ----

TEST_F(TextWin, BadWindowHandleEndsWithStatus1) {
  window* w = wn_create(0, 0, 0, 5, 5, 0x07, 0x07);
  wn_close(w);
  try {
    // The variable still holds the old pointer value, which the layer must recognise as no longer
    // one of its windows. Unlike a window that fails to open, this ends with status 1.
    wn_close(w);
    FAIL() << "a closed window was accepted";
  } catch (const program_end& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "wn_close called with a bad handle!!\n");
  }
}

TEST_F(TextWin, BadMouseHandleEndsWithStatus1) {
  // The address is real and not null, so a test for null alone would not catch it.
  mouse* bogus = reinterpret_cast<mouse*>(&con);
  try {
    mo_show(bogus);
    FAIL() << "a bad mouse handle was accepted";
  } catch (const program_end& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "mo_show called with a bad mouse handle\n");
  }
}

TEST_F(TextWin, ShutdownRestoresTheScreenStartupFound) {
  // The fixture has already started the layer, so it is released first and started again by hand
  // to see both return values: 1 for a start, 0 when it is running.
  wn_release_console();
  vid_setmode(3);
  ASSERT_EQ(wn_startup(), 1);
  EXPECT_EQ(wn_startup(), 0);  // already started
  // The window is left open, so shutdown itself has to remove it from what the console shows.
  wn_create(0, 0, 0, 78, 23, 0x10, 0x10);
  wn_shutdown();
  EXPECT_FALSE(con.is_open());
  for (int r = 0; r < SCREEN_ROWS; ++r) EXPECT_EQ(con.row_text(r), std::string(SCREEN_COLS, ' '));
}

}  // namespace

// ---- what the layer tells a console with more room than the screen ----

namespace {

// A scripted console that shows a side list and reads the pointer's place, as the
// web page does; it keeps what it was told.
class roomy_console : public scripted_console {
 public:
  bool shows_side_list() const override { return true; }
  void show_side_list(const std::vector<std::string>& lines) override { lists.push_back(lines); }
  // Keeps each report in order, so the last one tells where the console believes the pointer to
  // be; row -1 stands for no pointer.
  void pointer_over(int row, int col, const cell& beneath) override {
    pointers.push_back({row, col, beneath});
  }
  struct pointer_report {
    int row, col;
    cell beneath;
  };
  // One entry for each call, so the size counts how often a list was sent.
  std::vector<std::vector<std::string>> lists;
  std::vector<pointer_report> pointers;
};

class RoomyConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    wn_set_console(&con);
    vid_setmode(3);
    ASSERT_EQ(wn_startup(), 1);
  }
  void TearDown() override {
    // The list function captures a test's local variables by reference, and those are gone by now.
    // It is removed here even when a failed assertion ended the test early.
    wn_set_side_list({});
    wn_release_console();
  }
  roomy_console con;
};

}  // namespace

TEST_F(RoomyConsole, SideListGoesToTheConsoleOnlyWhenItChanges) {
  std::vector<std::string> lines = {"Pilot 2, kills: 31 \u2192 120"};
  int asked = 0;
  wn_set_side_list([&] {
    ++asked;
    return lines;
  });
  window* w = wn_create(0, 2, 2, 20, 3, 0x17, 0x17);
  kb_delay(10);
  ASSERT_EQ(con.lists, (std::vector<std::vector<std::string>>{lines}));
  // The screen changes, the list does not: nothing more is sent.
  wn_putsa(w, 0, 0, "A", 0x17);
  kb_delay(10);
  EXPECT_EQ(con.lists.size(), 1u);
  // The function was asked again after the screen changed, so it is the layer that compares the
  // lists and holds back an unchanged one.
  EXPECT_GT(asked, 1);
  lines.push_back("Pilot 1, medal 3: 0 \u2192 1");
  wn_putsa(w, 0, 0, "B", 0x17);
  kb_delay(10);
  ASSERT_EQ(con.lists.size(), 2u);
  EXPECT_EQ(con.lists.back(), lines);
  // No list any more: the console is told so once.
  wn_set_side_list({});
  kb_delay(10);
  wn_putsa(w, 0, 0, "C", 0x17);
  kb_delay(10);
  ASSERT_EQ(con.lists.size(), 3u);
  // The third and last list is empty: the change to C made afterwards sent nothing more.
  EXPECT_EQ(con.lists.back(), std::vector<std::string>{});
}

TEST_F(TextWin, SideListIsNeverAskedForByAConsoleWithoutRoom) {
  int asked = 0;
  wn_set_side_list([&] {
    ++asked;
    return std::vector<std::string>{"a change"};
  });
  wn_putsa(wn_create(0, 2, 2, 20, 3, 0x17, 0x17), 0, 0, "A", 0x17);
  kb_delay(10);
  // Removed before the test returns, because the function refers to the local counter.
  wn_set_side_list({});
  EXPECT_EQ(asked, 0);
}

TEST_F(RoomyConsole, PointerIsReportedWithTheCellBeneathIt) {
  window* w = wn_create(0, 3, 4, 20, 3, 0x1E, 0x1E);
  wn_putsa(w, 0, 0, "X", 0x1F);  // the cell at row 4, column 5
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  mo_setptr(m, 0x0F, 0x4F);  // the DOS pointer glyph, white on red
  mo_cmove(m, 4, 5);
  mo_show(m);
  kb_delay(10);
  ASSERT_FALSE(con.pointers.empty());
  EXPECT_EQ(con.pointers.back().row, 4);
  EXPECT_EQ(con.pointers.back().col, 5);
  // The report carries the window's own cell, while the console's screen has the pointer glyph in
  // that place.
  EXPECT_EQ(con.pointers.back().beneath, (cell{'X', 0x1F}));
  EXPECT_EQ(con.screen()[4 * SCREEN_COLS + 5], (cell{0x0F, 0x4F}));  // the screen shows the pointer
  mo_hide(m);
  kb_delay(10);
  EXPECT_EQ(con.pointers.back().row, -1);
}
