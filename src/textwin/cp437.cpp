// Code page 437 as a terminal shows it: each screen byte's Unicode glyph, its
// ASCII stand-in for terminals whose locale is not UTF-8, and the way back from a
// typed character to a screen byte.
#include "textwin/cp437.h"

#include <array>
#include <cstddef>

namespace {

struct cp437_glyph {
  char32_t unicode;
  char ascii;  // printable, so no byte ever reaches the terminal as a control code
};

// Byte 0 shows as a blank; 0x01-0x1F and 0x7F are the PC's glyphs, not controls.
constexpr std::array<cp437_glyph, 256> CP437 = {{
    {0x0020, ' '}, {0x263A, 'o'}, {0x263B, 'O'}, {0x2665, 'v'},  // 00   ☺ ☻ ♥
    {0x2666, '*'}, {0x2663, '*'}, {0x2660, '*'}, {0x2022, '.'},  // 04 ♦ ♣ ♠ •
    {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, '#'}, {0x2642, 'm'},  // 08 ◘ ○ ◙ ♂
    {0x2640, 'f'}, {0x266A, 'd'}, {0x266B, 'd'}, {0x263C, '*'},  // 0C ♀ ♪ ♫ ☼
    {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'}, {0x203C, '!'},  // 10 ► ◄ ↕ ‼
    {0x00B6, 'P'}, {0x00A7, 'S'}, {0x25AC, '_'}, {0x21A8, '|'},  // 14 ¶ § ▬ ↨
    {0x2191, '^'}, {0x2193, 'v'}, {0x2192, '>'}, {0x2190, '<'},  // 18 ↑ ↓ → ←
    {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'}, {0x25BC, 'v'},  // 1C ∟ ↔ ▲ ▼
    {0x0020, ' '}, {0x0021, '!'}, {0x0022, '"'}, {0x0023, '#'},  // 20   ! " #
    {0x0024, '$'}, {0x0025, '%'}, {0x0026, '&'}, {0x0027, '\''},  // 24 $ % & '
    {0x0028, '('}, {0x0029, ')'}, {0x002A, '*'}, {0x002B, '+'},  // 28 ( ) * +
    {0x002C, ','}, {0x002D, '-'}, {0x002E, '.'}, {0x002F, '/'},  // 2C , - . /
    {0x0030, '0'}, {0x0031, '1'}, {0x0032, '2'}, {0x0033, '3'},  // 30 0 1 2 3
    {0x0034, '4'}, {0x0035, '5'}, {0x0036, '6'}, {0x0037, '7'},  // 34 4 5 6 7
    {0x0038, '8'}, {0x0039, '9'}, {0x003A, ':'}, {0x003B, ';'},  // 38 8 9 : ;
    {0x003C, '<'}, {0x003D, '='}, {0x003E, '>'}, {0x003F, '?'},  // 3C < = > ?
    {0x0040, '@'}, {0x0041, 'A'}, {0x0042, 'B'}, {0x0043, 'C'},  // 40 @ A B C
    {0x0044, 'D'}, {0x0045, 'E'}, {0x0046, 'F'}, {0x0047, 'G'},  // 44 D E F G
    {0x0048, 'H'}, {0x0049, 'I'}, {0x004A, 'J'}, {0x004B, 'K'},  // 48 H I J K
    {0x004C, 'L'}, {0x004D, 'M'}, {0x004E, 'N'}, {0x004F, 'O'},  // 4C L M N O
    {0x0050, 'P'}, {0x0051, 'Q'}, {0x0052, 'R'}, {0x0053, 'S'},  // 50 P Q R S
    {0x0054, 'T'}, {0x0055, 'U'}, {0x0056, 'V'}, {0x0057, 'W'},  // 54 T U V W
    {0x0058, 'X'}, {0x0059, 'Y'}, {0x005A, 'Z'}, {0x005B, '['},  // 58 X Y Z [
    {0x005C, '\\'}, {0x005D, ']'}, {0x005E, '^'}, {0x005F, '_'},  // 5C \ ] ^ _
    {0x0060, '`'}, {0x0061, 'a'}, {0x0062, 'b'}, {0x0063, 'c'},  // 60 ` a b c
    {0x0064, 'd'}, {0x0065, 'e'}, {0x0066, 'f'}, {0x0067, 'g'},  // 64 d e f g
    {0x0068, 'h'}, {0x0069, 'i'}, {0x006A, 'j'}, {0x006B, 'k'},  // 68 h i j k
    {0x006C, 'l'}, {0x006D, 'm'}, {0x006E, 'n'}, {0x006F, 'o'},  // 6C l m n o
    {0x0070, 'p'}, {0x0071, 'q'}, {0x0072, 'r'}, {0x0073, 's'},  // 70 p q r s
    {0x0074, 't'}, {0x0075, 'u'}, {0x0076, 'v'}, {0x0077, 'w'},  // 74 t u v w
    {0x0078, 'x'}, {0x0079, 'y'}, {0x007A, 'z'}, {0x007B, '{'},  // 78 x y z {
    {0x007C, '|'}, {0x007D, '}'}, {0x007E, '~'}, {0x2302, '^'},  // 7C | } ~ ⌂
    {0x00C7, 'C'}, {0x00FC, 'u'}, {0x00E9, 'e'}, {0x00E2, 'a'},  // 80 Ç ü é â
    {0x00E4, 'a'}, {0x00E0, 'a'}, {0x00E5, 'a'}, {0x00E7, 'c'},  // 84 ä à å ç
    {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00E8, 'e'}, {0x00EF, 'i'},  // 88 ê ë è ï
    {0x00EE, 'i'}, {0x00EC, 'i'}, {0x00C4, 'A'}, {0x00C5, 'A'},  // 8C î ì Ä Å
    {0x00C9, 'E'}, {0x00E6, 'a'}, {0x00C6, 'A'}, {0x00F4, 'o'},  // 90 É æ Æ ô
    {0x00F6, 'o'}, {0x00F2, 'o'}, {0x00FB, 'u'}, {0x00F9, 'u'},  // 94 ö ò û ù
    {0x00FF, 'y'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00A2, 'c'},  // 98 ÿ Ö Ü ¢
    {0x00A3, 'L'}, {0x00A5, 'Y'}, {0x20A7, 'P'}, {0x0192, 'f'},  // 9C £ ¥ ₧ ƒ
    {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00F3, 'o'}, {0x00FA, 'u'},  // A0 á í ó ú
    {0x00F1, 'n'}, {0x00D1, 'N'}, {0x00AA, 'a'}, {0x00BA, 'o'},  // A4 ñ Ñ ª º
    {0x00BF, '?'}, {0x2310, '-'}, {0x00AC, '-'}, {0x00BD, '/'},  // A8 ¿ ⌐ ¬ ½
    {0x00BC, '/'}, {0x00A1, '!'}, {0x00AB, '<'}, {0x00BB, '>'},  // AC ¼ ¡ « »
    {0x2591, ':'}, {0x2592, '%'}, {0x2593, '#'}, {0x2502, '|'},  // B0 ░ ▒ ▓ │
    {0x2524, '+'}, {0x2561, '+'}, {0x2562, '+'}, {0x2556, '+'},  // B4 ┤ ╡ ╢ ╖
    {0x2555, '+'}, {0x2563, '+'}, {0x2551, '|'}, {0x2557, '+'},  // B8 ╕ ╣ ║ ╗
    {0x255D, '+'}, {0x255C, '+'}, {0x255B, '+'}, {0x2510, '+'},  // BC ╝ ╜ ╛ ┐
    {0x2514, '+'}, {0x2534, '+'}, {0x252C, '+'}, {0x251C, '+'},  // C0 └ ┴ ┬ ├
    {0x2500, '-'}, {0x253C, '+'}, {0x255E, '+'}, {0x255F, '+'},  // C4 ─ ┼ ╞ ╟
    {0x255A, '+'}, {0x2554, '+'}, {0x2569, '+'}, {0x2566, '+'},  // C8 ╚ ╔ ╩ ╦
    {0x2560, '+'}, {0x2550, '='}, {0x256C, '+'}, {0x2567, '+'},  // CC ╠ ═ ╬ ╧
    {0x2568, '+'}, {0x2564, '+'}, {0x2565, '+'}, {0x2559, '+'},  // D0 ╨ ╤ ╥ ╙
    {0x2558, '+'}, {0x2552, '+'}, {0x2553, '+'}, {0x256B, '+'},  // D4 ╘ ╒ ╓ ╫
    {0x256A, '+'}, {0x2518, '+'}, {0x250C, '+'}, {0x2588, '#'},  // D8 ╪ ┘ ┌ █
    {0x2584, '_'}, {0x258C, '['}, {0x2590, ']'}, {0x2580, '~'},  // DC ▄ ▌ ▐ ▀
    {0x03B1, 'a'}, {0x00DF, 'B'}, {0x0393, 'G'}, {0x03C0, 'p'},  // E0 α ß Γ π
    {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'}, {0x03C4, 't'},  // E4 Σ σ µ τ
    {0x03A6, 'F'}, {0x0398, 'O'}, {0x03A9, 'W'}, {0x03B4, 'd'},  // E8 Φ Θ Ω δ
    {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'},  // EC ∞ φ ε ∩
    {0x2261, '='}, {0x00B1, '+'}, {0x2265, '>'}, {0x2264, '<'},  // F0 ≡ ± ≥ ≤
    {0x2320, '('}, {0x2321, ')'}, {0x00F7, '/'}, {0x2248, '~'},  // F4 ⌠ ⌡ ÷ ≈
    {0x00B0, 'o'}, {0x2219, '.'}, {0x00B7, '.'}, {0x221A, 'v'},  // F8 ° ∙ · √
    {0x207F, 'n'}, {0x00B2, '2'}, {0x25A0, '#'}, {0x00A0, ' '},  // FC ⁿ ² ■  
}};

constexpr char NO_GLYPH = '?';

// The well-formed UTF-8 character at text[i]: its code point and its length in
// bytes, or a length of 0 for a stray, overlong, surrogate or cut-short sequence.
struct utf8_char {
  char32_t code;
  std::size_t length;
};

utf8_char decode_utf8(std::string_view text, std::size_t i) {
  const utf8_lead lead = utf8_lead_of(static_cast<std::uint8_t>(text[i]));
  const auto length = static_cast<std::size_t>(lead.length);
  if (length == 0 || text.size() - i < length) return {0, 0};
  char32_t code = lead.bits;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (next & 0x3Fu);
  }
  if (!utf8_code_valid(code, lead.least)) return {0, 0};
  return {code, length};
}

}  // namespace

utf8_lead utf8_lead_of(std::uint8_t b) {
  if (b < 0x80) return {1, b, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, b & 0x1Fu, 0x80};
  if (b >= 0xE0 && b <= 0xEF) return {3, b & 0x0Fu, 0x800};
  if (b >= 0xF0 && b <= 0xF4) return {4, b & 0x07u, 0x10000};
  return {0, 0, 0};
}

char32_t cp437_to_unicode(std::uint8_t ch) { return CP437[ch].unicode; }

char cp437_to_ascii(std::uint8_t ch) { return CP437[ch].ascii; }

int cp437_from_unicode(char32_t u) {
  // Typed ASCII is the screen byte itself; control characters have no glyph.
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u < 0x20 || u == 0x7F) return -1;
  for (int b = 1; b < 256; ++b)
    if (CP437[static_cast<std::size_t>(b)].unicode == u) return b;
  return -1;
}

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string cp437_from_utf8(std::string_view text) {
  std::string screen;
  for (std::size_t i = 0; i < text.size();) {
    const utf8_char c = decode_utf8(text, i);
    const int byte = c.length == 0 ? -1 : cp437_from_unicode(c.code);
    screen += byte < 0 ? NO_GLYPH : static_cast<char>(byte);
    i += c.length == 0 ? 1 : c.length;
  }
  return screen;
}
