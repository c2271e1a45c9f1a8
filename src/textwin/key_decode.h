// The one table from the keys a terminal or a console reports to the PC BIOS key
// codes, so that every keyboard looks to the program like the keys of a DOS one.
// Nothing here knows where the key came from: the terminal's byte decoder and any
// other console name keys in these terms.
#pragma once

#include <cstdint>

// The keys that type no character of their own.
enum class pc_key : std::uint8_t {
  up, down, left, right, home, end, page_up, page_down, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  keypad_enter, back_tab,
};

// Modifier bits, as xterm counts them in its key reports (its parameter minus 1,
// with Meta taken as Alt).
constexpr unsigned KEY_MOD_SHIFT = 1;
constexpr unsigned KEY_MOD_ALT = 2;
constexpr unsigned KEY_MOD_CTRL = 4;

// The BIOS code of a key held with modifiers: Alt wins over Ctrl, Ctrl over Shift,
// as the PC keyboard gives them.
std::uint16_t dos_code_for_key(pc_key key, unsigned modifiers);
// The BIOS code of a typed character (control characters included). False for
// characters that code page 437 cannot show, which no PC key types.
bool dos_code_for_char(char32_t ch, std::uint16_t& dos_key);
