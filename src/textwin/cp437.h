// Code page 437, the PC text screen's character set, and how its bytes look on a
// terminal: as Unicode glyphs, or as readable ASCII where the locale is not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The glyph of a screen byte; 0 shows as a blank. Never a control character.
char32_t cp437_to_unicode(std::uint8_t ch);
// A printable ASCII stand-in for a screen byte.
char cp437_to_ascii(std::uint8_t ch);
// The screen byte for a typed character, or -1 when code page 437 has none.
int cp437_from_unicode(char32_t u);
// Appends the UTF-8 bytes of one character.
void append_utf8(std::string& out, char32_t u);
// A UTF-8 text as screen bytes, one per character: its code page 437 byte, or '?'
// for a control character, a character code page 437 has no glyph for, and each
// byte that is not part of a well-formed UTF-8 character.
std::string cp437_from_utf8(std::string_view text);
