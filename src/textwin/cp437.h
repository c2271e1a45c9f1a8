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

// How a UTF-8 character begins with byte b: its length in bytes (0 when b never
// leads one: 0x80-0xC1, 0xF5-0xFF), the code point's bits in b, and the smallest
// code point that needs that length.
struct utf8_lead {
  int length;
  char32_t bits;
  char32_t least;
};
utf8_lead utf8_lead_of(std::uint8_t b);
// Whether a code point decoded after that lead is a character: not encoded too
// long, not a surrogate, not past U+10FFFF.
constexpr bool utf8_code_valid(char32_t code, char32_t least) {
  return code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}
// A UTF-8 text as screen bytes, one per character: its code page 437 byte, or '?'
// for a control character, a character code page 437 has no glyph for, and each
// byte that is not part of a well-formed UTF-8 character.
std::string cp437_from_utf8(std::string_view text);
