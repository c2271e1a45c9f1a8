// What ncurses reports for a key, turned into the PC BIOS code the program expects.
#include "textwin/key_decode.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

struct key_case {
  const char* name;
  int result;  // OK for a character, KEY_CODE_YES for a function key
  // A character's code point or a curses KEY_ number; the two ranges overlap, so it means nothing
  // without result.
  unsigned value;
  bool decoded;
  // Compared only when decoded is true; in the refused rows the 0 is a filler.
  std::uint16_t dos;
};

constexpr int CH = OK;
constexpr int FN = KEY_CODE_YES;

// Codes as a US PC keyboard's BIOS gives them.
constexpr key_case KEYS[] = {
    {"Enter as CR", CH, '\r', true, 0x1C0D},
    {"Enter as LF", CH, '\n', true, 0x1C0D},
    {"keypad Enter", FN, KEY_ENTER, true, 0x1C0D},
    {"Esc", CH, 0x1B, true, 0x011B},
    {"Up", FN, KEY_UP, true, 0x4800},
    {"Down", FN, KEY_DOWN, true, 0x5000},
    {"Left", FN, KEY_LEFT, true, 0x4B00},
    {"Right", FN, KEY_RIGHT, true, 0x4D00},
    {"Delete", FN, KEY_DC, true, 0x5300},
    {"Insert", FN, KEY_IC, true, 0x5200},
    {"Home", FN, KEY_HOME, true, 0x4700},
    {"End", FN, KEY_END, true, 0x4F00},
    {"Page Up", FN, KEY_PPAGE, true, 0x4900},
    {"Page Down", FN, KEY_NPAGE, true, 0x5100},
    {"Backspace from terminfo", FN, KEY_BACKSPACE, true, 0x0E08},
    {"Backspace as DEL", CH, 0x7F, true, 0x0E08},
    {"Backspace as Ctrl-H", CH, 0x08, true, 0x0E08},
    {"Space", CH, ' ', true, 0x3920},
    {"Tab", CH, '\t', true, 0x0F09},
    {"Shift-Tab", FN, KEY_BTAB, true, 0x0F00},
    {"F1", FN, KEY_F(1), true, 0x3B00},
    {"F2", FN, KEY_F(2), true, 0x3C00},
    {"F5", FN, KEY_F(5), true, 0x3F00},
    {"F10", FN, KEY_F(10), true, 0x4400},
    {"F11", FN, KEY_F(11), true, 0x8500},
    {"F12", FN, KEY_F(12), true, 0x8600},
    {"Ctrl-C", CH, 0x03, true, 0x2E03},
    {"Ctrl-U", CH, 0x15, true, 0x1615},
    {"Ctrl-X", CH, 0x18, true, 0x2D18},
    {"Ctrl-A", CH, 0x01, true, 0x1E01},
    {"Ctrl-Z", CH, 0x1A, true, 0x2C1A},
    {"a", CH, 'a', true, 0x1E61},
    {"A", CH, 'A', true, 0x1E41},
    {"z", CH, 'z', true, 0x2C7A},
    {"y", CH, 'y', true, 0x1579},
    {"n", CH, 'n', true, 0x316E},
    {"0", CH, '0', true, 0x0B30},
    {"1", CH, '1', true, 0x0231},
    {"9", CH, '9', true, 0x0A39},
    {"minus", CH, '-', true, 0x0C2D},
    {"plus", CH, '+', true, 0x0D2B},
    {"full stop", CH, '.', true, 0x342E},
    {"slash", CH, '/', true, 0x352F},
    {"question mark", CH, '?', true, 0x353F},
    {"hash", CH, '#', true, 0x0423},
    {"e acute", CH, 0xE9, true, 0x0082},
    {"u umlaut", CH, 0xFC, true, 0x0081},
    {"pound sign", CH, 0xA3, true, 0x009C},
    {"euro sign has no screen byte", CH, 0x20AC, false, 0},
    {"CJK has no screen byte", CH, 0x6F22, false, 0},
    {"C1 control", CH, 0x85, false, 0},
    {"mouse is no key", FN, KEY_MOUSE, false, 0},
    {"resize is no key", FN, KEY_RESIZE, false, 0},
    {"F13 has no PC key", FN, KEY_F(13), false, 0},
    {"nothing read", ERR, 0, false, 0},
    // The two kinds of report must not be confused.
    {"character with Up's number", CH, KEY_UP, false, 0},
    {"function key with a's number", FN, 'a', false, 0},
};

}  // namespace

// The rows go straight to decode_curses_key() as the pair that a wide-character read in curses
// gives, its result and its value, so no screen has to be set up. The result has to tell the two
// kinds apart: KEY_UP is 259 in ncurses, which as a character is U+0103, so the same number is Up
// as a function key and nothing as a character.
TEST(KeyDecode, CursesKeysBecomePcKeyCodes) {
  for (const key_case& c : KEYS) {
    SCOPED_TRACE(c.name);
    // No code in the table is 0xFFFF, so a call that returned true without writing dos would fail
    // below. It is set anew for each row, so the code before it can't stand in.
    std::uint16_t dos = 0xFFFF;
    EXPECT_EQ(decode_curses_key(c.result, c.value, dos), c.decoded);
    if (c.decoded) {
      // gtest prints the two numbers in decimal, 0x4800 as 18432, so the message adds the value
      // got in the hex form the table uses.
      EXPECT_EQ(dos, c.dos) << std::hex << "got 0x" << dos;
    }
  }
}
