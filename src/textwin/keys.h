// Keystrokes as the PC BIOS gives them: scan code * 256 + character. Everything
// above the console works in these codes, whatever terminal the keys came from.
// Here too is the one table from the keys a terminal or a console reports to those
// codes, so that every keyboard looks to the program like the keys of a DOS one.
// Nothing here knows where a key came from: the terminal's byte decoder and every
// other console name keys in these terms.
#pragma once

#include <cstdint>

constexpr std::uint16_t KB_ENTER = 0x1C0D;
constexpr std::uint16_t KB_ESC = 0x011B;
constexpr std::uint16_t KB_BACKSPACE = 0x0E08;
constexpr std::uint16_t KB_TAB = 0x0F09;
constexpr std::uint16_t KB_SHIFT_TAB = 0x0F00;
constexpr std::uint16_t KB_SPACE = 0x3920;
constexpr std::uint16_t KB_UP = 0x4800;
constexpr std::uint16_t KB_DOWN = 0x5000;
constexpr std::uint16_t KB_LEFT = 0x4B00;
constexpr std::uint16_t KB_RIGHT = 0x4D00;
constexpr std::uint16_t KB_HOME = 0x4700;
constexpr std::uint16_t KB_END = 0x4F00;
constexpr std::uint16_t KB_PGUP = 0x4900;
constexpr std::uint16_t KB_PGDN = 0x5100;
constexpr std::uint16_t KB_INS = 0x5200;
constexpr std::uint16_t KB_DEL = 0x5300;
constexpr std::uint16_t KB_F1 = 0x3B00;  // F1..F10 run 0x3B00..0x4400
constexpr std::uint16_t KB_F11 = 0x8500;
constexpr std::uint16_t KB_F12 = 0x8600;
constexpr std::uint16_t KB_CTRL_C = 0x2E03;
constexpr std::uint16_t KB_CTRL_U = 0x1615;
constexpr std::uint16_t KB_CTRL_X = 0x2D18;

// The character half of a key code.
constexpr std::uint8_t kb_char(std::uint16_t key) { return key & 0xFF; }

// The key code a US keyboard gives for a code page 437 character: its scan code
// for the ASCII keys, control characters as Ctrl-letter, other bytes with scan 0.
std::uint16_t kb_code_for_char(std::uint8_t ch);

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

// The control character Ctrl types with ch, as on a terminal: with a letter (either
// case) or one of @[\]^_. False for every other character.
bool control_character(char32_t ch, char32_t& control);

// The BIOS code of a key held with modifiers: Alt wins over Ctrl, Ctrl over Shift,
// as the PC keyboard gives them.
std::uint16_t dos_code_for_key(pc_key key, unsigned modifiers);
// The key that types no character whose PC scan code (the keyboard's make code, as
// a console reports it) is scan. False for every other scan code.
bool pc_key_for_scan(unsigned scan, pc_key& key);
// The BIOS code of a typed character (control characters included). False for
// characters that code page 437 cannot show, which no PC key types.
bool dos_code_for_char(char32_t ch, std::uint16_t& dos_key);
// The BIOS code of a character's key held with Alt: a letter's or punctuation key's
// scan code with character 0, the top row's digits, '-' and '=' at 0x7800..0x8300,
// and Alt with Backspace, Enter, Esc and Tab. False for characters whose key gives
// no Alt code.
bool dos_alt_code_for_char(char32_t ch, std::uint16_t& dos_key);
