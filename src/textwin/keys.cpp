// The US keyboard's scan codes and the PC BIOS codes of its keys: the characters
// it types, the keys that type none with Shift, Ctrl and Alt, and Alt with a
// character's key.
#include "textwin/keys.h"

#include <array>

#include "textwin/cp437.h"

namespace {

// Scan code of each printable ASCII character (0x20..0x7E) on a US keyboard.
constexpr std::array<std::uint8_t, 95> ASCII_SCAN = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

constexpr std::uint16_t with_scan(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}

constexpr std::uint8_t scan_of(char ch) { return ASCII_SCAN[static_cast<std::size_t>(ch - 0x20)]; }

struct key_codes {
  std::uint8_t scan;  // 0: the key is known by the character it types
  std::uint16_t plain, shift, ctrl, alt;
};

// In pc_key order. On the PC, Shift leaves the cursor keys as they are. The keypad's
// Enter and Shift-Tab arrive as the characters CR and Tab, so no scan code finds them.
constexpr std::array<key_codes, 24> KEY_CODES = {{
    {0x48, KB_UP, KB_UP, 0x8D00, 0x9800},
    {0x50, KB_DOWN, KB_DOWN, 0x9100, 0xA000},
    {0x4B, KB_LEFT, KB_LEFT, 0x7300, 0x9B00},
    {0x4D, KB_RIGHT, KB_RIGHT, 0x7400, 0x9D00},
    {0x47, KB_HOME, KB_HOME, 0x7700, 0x9700},
    {0x4F, KB_END, KB_END, 0x7500, 0x9F00},
    {0x49, KB_PGUP, KB_PGUP, 0x8400, 0x9900},
    {0x51, KB_PGDN, KB_PGDN, 0x7600, 0xA100},
    {0x52, KB_INS, KB_INS, 0x9200, 0xA200},
    {0x53, KB_DEL, KB_DEL, 0x9300, 0xA300},
    {0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x40, 0x4000, 0x5900, 0x6300, 0x6D00},
    {0x41, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x42, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x43, 0x4300, 0x5C00, 0x6600, 0x7000},
    {0x44, 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x57, KB_F11, 0x8700, 0x8900, 0x8B00},  // F11 and F12: the BIOS codes differ
    {0x58, KB_F12, 0x8800, 0x8A00, 0x8C00},  // from the scan codes
    {0, KB_ENTER, KB_ENTER, 0x1C0A, 0xA600},  // the keypad's Enter
    {0, KB_SHIFT_TAB, KB_SHIFT_TAB, KB_SHIFT_TAB, KB_SHIFT_TAB},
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

// Alt with a key that types a control character, or as the enhanced keyboard's BIOS
// gives it with the punctuation keys: the key's scan code, character 0.
constexpr char_code ALT_CODES[] = {
    {0x08, 0x0E00}, {0x7F, 0x0E00},  // Backspace, either way it arrives
    {'\r', 0x1C00}, {'\n', 0x1C00},  // Enter
    {0x1B, 0x0100},                  // Esc
    {'\t', 0xA500},                  // Tab, which has a code of its own
    {'[', 0x1A00}, {']', 0x1B00}, {';', 0x2700}, {'\'', 0x2800}, {'`', 0x2900},
    {'\\', 0x2B00}, {',', 0x3300}, {'.', 0x3400}, {'/', 0x3500},
};

// The top row's Alt codes come after the function keys': Alt-1 is 0x7800 and the
// row runs on through Alt-0, Alt-- and Alt-=, each key's scan code plus this.
constexpr std::uint8_t TOP_ROW_ALT_OFFSET = 0x78 - 0x02;

}  // namespace

std::uint16_t kb_code_for_char(std::uint8_t ch) {
  switch (ch) {
    case 0x08: return KB_BACKSPACE;
    case 0x09: return KB_TAB;
    case 0x0A: return with_scan(0x1C, 0x0A);  // Ctrl-Enter
    case 0x0D: return KB_ENTER;
    case 0x1B: return KB_ESC;
    case 0x7F: return with_scan(0x0E, 0x7F);  // Ctrl-Backspace
    default: break;
  }
  if (ch >= 0x20 && ch <= 0x7E) return with_scan(ASCII_SCAN[ch - 0x20], ch);
  if (ch >= 0x01 && ch <= 0x1A) return with_scan(ASCII_SCAN['a' + ch - 1 - 0x20], ch);
  return ch;  // the rest of code page 437 has no key of its own: scan code 0
}

std::uint16_t dos_code_for_key(pc_key key, unsigned modifiers) {
  const key_codes& k = KEY_CODES[static_cast<std::size_t>(key)];
  if ((modifiers & KEY_MOD_ALT) != 0) return k.alt;
  if ((modifiers & KEY_MOD_CTRL) != 0) return k.ctrl;
  if ((modifiers & KEY_MOD_SHIFT) != 0) return k.shift;
  return k.plain;
}

bool pc_key_for_scan(unsigned scan, pc_key& key) {
  if (scan == 0) return false;
  for (std::size_t i = 0; i < KEY_CODES.size(); ++i) {
    if (KEY_CODES[i].scan == scan) {
      key = static_cast<pc_key>(i);
      return true;
    }
  }
  return false;
}

bool control_character(char32_t ch, char32_t& control) {
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < '@' || ch > '_') return false;
  control = ch & 0x1F;
  return true;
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

bool dos_alt_code_for_char(char32_t ch, std::uint16_t& dos_key) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
    dos_key = with_scan(scan_of(static_cast<char>(ch)), 0);
    return true;
  }
  if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '=') {
    dos_key = with_scan(static_cast<std::uint8_t>(scan_of(static_cast<char>(ch)) + TOP_ROW_ALT_OFFSET), 0);
    return true;
  }
  for (const char_code& c : ALT_CODES) {
    if (c.ch == ch) {
      dos_key = c.dos;
      return true;
    }
  }
  return false;
}
