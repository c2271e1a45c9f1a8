// Turning what ncurses' get_wch answers into PC BIOS key codes, so that every
// terminal's keys look to the program like the keys of a DOS keyboard.
#pragma once

#include <cstdint>

// get_wch_result is get_wch's return (OK for a character, KEY_CODE_YES for a
// function key) and value what it stored. True with the DOS code in dos_key; false
// for keys the PC keyboard has no code for, and for characters that code page 437
// cannot show.
bool decode_curses_key(int get_wch_result, unsigned value, std::uint16_t& dos_key);
