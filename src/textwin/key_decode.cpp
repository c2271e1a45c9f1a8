// The PC BIOS codes of the keys that type no character, with Shift, Ctrl and Alt, and
// the characters whose key is not simply their US-keyboard key.
#include "textwin/key_decode.h"

#include <array>

#include "textwin/cp437.h"
#include "textwin/keys.h"

namespace {

struct key_codes {
  std::uint16_t plain, shift, ctrl, alt;
};

// In pc_key order. On the PC, Shift leaves the cursor keys as they are.
constexpr std::array<key_codes, 24> KEY_CODES = {{
    {KB_UP, KB_UP, 0x8D00, 0x9800},
    {KB_DOWN, KB_DOWN, 0x9100, 0xA000},
    {KB_LEFT, KB_LEFT, 0x7300, 0x9B00},
    {KB_RIGHT, KB_RIGHT, 0x7400, 0x9D00},
    {KB_HOME, KB_HOME, 0x7700, 0x9700},
    {KB_END, KB_END, 0x7500, 0x9F00},
    {KB_PGUP, KB_PGUP, 0x8400, 0x9900},
    {KB_PGDN, KB_PGDN, 0x7600, 0xA100},
    {KB_INS, KB_INS, 0x9200, 0xA200},
    {KB_DEL, KB_DEL, 0x9300, 0xA300},
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {KB_F11, 0x8700, 0x8900, 0x8B00},
    {KB_F12, 0x8800, 0x8A00, 0x8C00},
    {KB_ENTER, KB_ENTER, 0x1C0A, 0xA600},  // the keypad's Enter
    {KB_SHIFT_TAB, KB_SHIFT_TAB, KB_SHIFT_TAB, KB_SHIFT_TAB},
}};

struct char_code {
  char32_t ch;
  std::uint16_t dos;
};

constexpr std::uint16_t KB_CTRL_AT = 0x0300;  // Ctrl-2, which types NUL

// Characters whose code is not their own key's. Printable ASCII and Ctrl-letters
// not listed go through kb_code_for_char.
constexpr char_code CHAR_CODES[] = {
    // Enter arrives as CR, or as LF when typed as Ctrl-J.
    {'\r', KB_ENTER},
    {'\n', KB_ENTER},
    // Terminals disagree on Backspace: DEL or Ctrl-H.
    {0x7F, KB_BACKSPACE},
    {0x08, KB_BACKSPACE},
    {0x00, KB_CTRL_AT},
    {0x1C, 0x2B1C},  // Ctrl-backslash
    {0x1D, 0x1B1D},  // Ctrl-]
    {0x1E, 0x071E},  // Ctrl-^
    {0x1F, 0x0C1F},  // Ctrl-_
};

}  // namespace

std::uint16_t dos_code_for_key(pc_key key, unsigned modifiers) {
  const key_codes& k = KEY_CODES[static_cast<std::size_t>(key)];
  if ((modifiers & KEY_MOD_ALT) != 0) return k.alt;
  if ((modifiers & KEY_MOD_CTRL) != 0) return k.ctrl;
  if ((modifiers & KEY_MOD_SHIFT) != 0) return k.shift;
  return k.plain;
}

bool dos_code_for_char(char32_t ch, std::uint16_t& dos_key) {
  for (const char_code& c : CHAR_CODES) {
    if (c.ch == ch) {
      dos_key = c.dos;
      return true;
    }
  }
  if (ch < 0x80) {  // letters, digits, punctuation and Ctrl-letters
    dos_key = kb_code_for_char(static_cast<std::uint8_t>(ch));
    return true;
  }
  // Any other character is typed as its screen byte, with no key of its own.
  const int byte = cp437_from_unicode(ch);
  if (byte < 0) return false;
  dos_key = static_cast<std::uint16_t>(byte);
  return true;
}
