// One table from ncurses' key reports to the PC BIOS codes; everything it does not
// list follows from the character itself.
#include "textwin/key_decode.h"

#include <curses.h>

#include "textwin/cp437.h"
#include "textwin/keys.h"

namespace {

enum class key_source : std::uint8_t { character, function_key };

struct key_mapping {
  key_source source;
  unsigned code;  // the character or the KEY_ code
  std::uint16_t dos;
};

constexpr std::uint16_t KB_CTRL_AT = 0x0300;  // Ctrl-2, which types NUL
constexpr std::uint16_t KB_CTRL_BACKSLASH = 0x2B1C;
constexpr std::uint16_t KB_CTRL_RIGHT_BRACKET = 0x1B1D;
constexpr std::uint16_t KB_CTRL_CARET = 0x071E;
constexpr std::uint16_t KB_CTRL_UNDERSCORE = 0x0C1F;

// Keys whose code is not simply their character's US-keyboard key. Printable ASCII
// and Ctrl-letters not listed here go through kb_code_for_char.
constexpr key_mapping KEY_MAP[] = {
    // Enter arrives as \r under nonl(), as \n when typed as Ctrl-J, and as KEY_ENTER
    // from the keypad.
    {key_source::character, '\r', KB_ENTER},
    {key_source::character, '\n', KB_ENTER},
    {key_source::function_key, KEY_ENTER, KB_ENTER},
    {key_source::character, 0x1B, KB_ESC},
    {key_source::character, '\t', KB_TAB},
    {key_source::function_key, KEY_BTAB, KB_SHIFT_TAB},
    {key_source::character, ' ', KB_SPACE},
    // Terminals disagree on Backspace: DEL, Ctrl-H or terminfo's kbs.
    {key_source::character, 0x7F, KB_BACKSPACE},
    {key_source::character, 0x08, KB_BACKSPACE},
    {key_source::function_key, KEY_BACKSPACE, KB_BACKSPACE},
    {key_source::character, 0x00, KB_CTRL_AT},
    {key_source::character, 0x1C, KB_CTRL_BACKSLASH},
    {key_source::character, 0x1D, KB_CTRL_RIGHT_BRACKET},
    {key_source::character, 0x1E, KB_CTRL_CARET},
    {key_source::character, 0x1F, KB_CTRL_UNDERSCORE},
    {key_source::function_key, KEY_UP, KB_UP},
    {key_source::function_key, KEY_DOWN, KB_DOWN},
    {key_source::function_key, KEY_LEFT, KB_LEFT},
    {key_source::function_key, KEY_RIGHT, KB_RIGHT},
    {key_source::function_key, KEY_HOME, KB_HOME},
    {key_source::function_key, KEY_END, KB_END},
    {key_source::function_key, KEY_PPAGE, KB_PGUP},
    {key_source::function_key, KEY_NPAGE, KB_PGDN},
    {key_source::function_key, KEY_IC, KB_INS},
    {key_source::function_key, KEY_DC, KB_DEL},
    {key_source::function_key, KEY_F(1), KB_F1},
    {key_source::function_key, KEY_F(2), KB_F1 + 0x0100},
    {key_source::function_key, KEY_F(3), KB_F1 + 0x0200},
    {key_source::function_key, KEY_F(4), KB_F1 + 0x0300},
    {key_source::function_key, KEY_F(5), KB_F1 + 0x0400},
    {key_source::function_key, KEY_F(6), KB_F1 + 0x0500},
    {key_source::function_key, KEY_F(7), KB_F1 + 0x0600},
    {key_source::function_key, KEY_F(8), KB_F1 + 0x0700},
    {key_source::function_key, KEY_F(9), KB_F1 + 0x0800},
    {key_source::function_key, KEY_F(10), KB_F1 + 0x0900},
    {key_source::function_key, KEY_F(11), KB_F11},
    {key_source::function_key, KEY_F(12), KB_F12},
    // The keypad's corner keys, on terminals that report them apart.
    {key_source::function_key, KEY_A1, KB_HOME},
    {key_source::function_key, KEY_A3, KB_PGUP},
    {key_source::function_key, KEY_C1, KB_END},
    {key_source::function_key, KEY_C3, KB_PGDN},
};

}  // namespace

bool decode_curses_key(int get_wch_result, unsigned value, std::uint16_t& dos_key) {
  const bool function_key = get_wch_result == KEY_CODE_YES;
  if (!function_key && get_wch_result != OK) return false;
  const key_source source = function_key ? key_source::function_key : key_source::character;
  for (const key_mapping& m : KEY_MAP) {
    if (m.source == source && m.code == value) {
      dos_key = m.dos;
      return true;
    }
  }
  if (function_key) return false;
  if (value < 0x80) {  // letters, digits, punctuation and Ctrl-letters
    dos_key = kb_code_for_char(static_cast<std::uint8_t>(value));
    return true;
  }
  // Any other character is typed as its screen byte, with no key of its own.
  const int byte = cp437_from_unicode(static_cast<char32_t>(value));
  if (byte < 0) return false;
  dos_key = static_cast<std::uint16_t>(byte);
  return true;
}
