// Keystrokes as the PC BIOS gives them: scan code * 256 + character. Everything
// above the console works in these codes, whatever terminal the keys came from.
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
