// ncurses' key reports to PC BIOS codes: its function keys through a table of its
// KEY_ codes, typed characters through the DOS key table.
#include "textwin/key_decode.h"

#include <curses.h>

#include "textwin/keys.h"

namespace {

struct key_mapping {
  unsigned code;  // the KEY_ code
  std::uint16_t dos;
};

// ncurses' codes for the keys that type no character, and the keypad Enter and
// Backspace that terminfo may report as keys of their own. Characters go through
// the DOS key table.
constexpr key_mapping KEY_MAP[] = {
    {KEY_ENTER, KB_ENTER},
    {KEY_BTAB, KB_SHIFT_TAB},
    {KEY_BACKSPACE, KB_BACKSPACE},
    {KEY_UP, KB_UP},
    {KEY_DOWN, KB_DOWN},
    {KEY_LEFT, KB_LEFT},
    {KEY_RIGHT, KB_RIGHT},
    {KEY_HOME, KB_HOME},
    {KEY_END, KB_END},
    {KEY_PPAGE, KB_PGUP},
    {KEY_NPAGE, KB_PGDN},
    {KEY_IC, KB_INS},
    {KEY_DC, KB_DEL},
    {KEY_F(1), KB_F1},
    {KEY_F(2), KB_F1 + 0x0100},
    {KEY_F(3), KB_F1 + 0x0200},
    {KEY_F(4), KB_F1 + 0x0300},
    {KEY_F(5), KB_F1 + 0x0400},
    {KEY_F(6), KB_F1 + 0x0500},
    {KEY_F(7), KB_F1 + 0x0600},
    {KEY_F(8), KB_F1 + 0x0700},
    {KEY_F(9), KB_F1 + 0x0800},
    {KEY_F(10), KB_F1 + 0x0900},
    {KEY_F(11), KB_F11},
    {KEY_F(12), KB_F12},
    // The keypad's corner keys, on terminals that report them apart.
    {KEY_A1, KB_HOME},
    {KEY_A3, KB_PGUP},
    {KEY_C1, KB_END},
    {KEY_C3, KB_PGDN},
};

}  // namespace

bool decode_curses_key(int get_wch_result, unsigned value, std::uint16_t& dos_key) {
  if (get_wch_result == OK) return kb_code_for_typed(static_cast<char32_t>(value), dos_key);
  if (get_wch_result != KEY_CODE_YES) return false;
  for (const key_mapping& m : KEY_MAP) {
    if (m.code == value) {
      dos_key = m.dos;
      return true;
    }
  }
  return false;
}
