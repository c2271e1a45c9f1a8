// The DOS key table: the US keyboard's scan codes and the BIOS codes of the keys,
// for turning what any console reports into the codes the program works in.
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

constexpr std::uint16_t KB_CTRL_AT = 0x0300;  // Ctrl-2, which types NUL
constexpr std::uint16_t KB_CTRL_BACKSLASH = 0x2B1C;
constexpr std::uint16_t KB_CTRL_RIGHT_BRACKET = 0x1B1D;
constexpr std::uint16_t KB_CTRL_CARET = 0x071E;
constexpr std::uint16_t KB_CTRL_UNDERSCORE = 0x0C1F;

struct typed_key {
  char32_t ch;
  std::uint16_t dos;
};

// Characters whose code is not simply their US-keyboard key.
constexpr typed_key TYPED_KEYS[] = {
    // Enter arrives as CR, or as LF when typed as Ctrl-J.
    {'\r', KB_ENTER},
    {'\n', KB_ENTER},
    {0x1B, KB_ESC},
    {'\t', KB_TAB},
    {' ', KB_SPACE},
    // Terminals disagree on Backspace: DEL or Ctrl-H.
    {0x7F, KB_BACKSPACE},
    {0x08, KB_BACKSPACE},
    {0x00, KB_CTRL_AT},
    {0x1C, KB_CTRL_BACKSLASH},
    {0x1D, KB_CTRL_RIGHT_BRACKET},
    {0x1E, KB_CTRL_CARET},
    {0x1F, KB_CTRL_UNDERSCORE},
};

// The keys that type nothing. Their BIOS code is the scan code times 256, except
// F11 and F12, which the BIOS gives codes of their own.
constexpr std::uint16_t SCAN_KEYS[] = {
    KB_UP, KB_DOWN, KB_LEFT, KB_RIGHT, KB_HOME, KB_END, KB_PGUP, KB_PGDN, KB_INS, KB_DEL,
    KB_F1, KB_F1 + 0x0100, KB_F1 + 0x0200, KB_F1 + 0x0300, KB_F1 + 0x0400,
    KB_F1 + 0x0500, KB_F1 + 0x0600, KB_F1 + 0x0700, KB_F1 + 0x0800, KB_F1 + 0x0900,
};
constexpr std::uint8_t SCAN_F11 = 0x57;
constexpr std::uint8_t SCAN_F12 = 0x58;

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

bool kb_code_for_typed(char32_t ch, std::uint16_t& dos_key) {
  for (const typed_key& k : TYPED_KEYS) {
    if (k.ch == ch) {
      dos_key = k.dos;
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

bool kb_code_for_scan(std::uint8_t scan, std::uint16_t& dos_key) {
  if (scan == SCAN_F11 || scan == SCAN_F12) {
    dos_key = scan == SCAN_F11 ? KB_F11 : KB_F12;
    return true;
  }
  for (std::uint16_t code : SCAN_KEYS) {
    if (code >> 8 == scan) {
      dos_key = code;
      return true;
    }
  }
  return false;
}
