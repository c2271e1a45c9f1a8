// The screen's code page 437 as glyphs, as ASCII stand-ins, and back from typed
// characters.
#include "textwin/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct glyph_case {
  const char* name;
  std::uint8_t byte;
  char32_t glyph;
  char ascii;
};

// The glyphs the program draws with, and a sample from each part of the code page.
constexpr glyph_case GLYPHS[] = {
    {"border top left", 0xC9, U'╔', '+'},
    {"border top right", 0xBB, U'╗', '+'},
    {"border bottom left", 0xC8, U'╚', '+'},
    {"border bottom right", 0xBC, U'╝', '+'},
    {"border horizontal", 0xCD, U'═', '='},
    {"border vertical", 0xBA, U'║', '|'},
    {"single horizontal", 0xC4, U'─', '-'},
    {"single vertical", 0xB3, U'│', '|'},
    {"single cross", 0xC5, U'┼', '+'},
    {"check mark", 0xFB, U'√', 'v'},
    {"mouse pointer", 0x0F, U'☼', '*'},
    {"house", 0x7F, U'⌂', '^'},
    {"null shows blank", 0x00, U' ', ' '},
    {"smiley", 0x01, U'☺', 'o'},
    {"down triangle", 0x1F, U'▼', 'v'},
    {"right arrow", 0x1A, U'→', '>'},
    {"light shade", 0xB0, U'░', ':'},
    {"medium shade", 0xB1, U'▒', '%'},
    {"dark shade", 0xB2, U'▓', '#'},
    {"full block", 0xDB, U'█', '#'},
    {"e acute", 0x82, U'é', 'e'},
    {"C cedilla", 0x80, U'Ç', 'C'},
    {"sharp s", 0xE1, U'ß', 'B'},
    {"pound", 0x9C, U'£', 'L'},
    {"no-break space", 0xFF, U'\u00A0', ' '},
    {"letter", 'A', U'A', 'A'},
    {"space", ' ', U' ', ' '},
    {"tilde", '~', U'~', '~'},
};

}  // namespace

TEST(Cp437, GlyphsAndStandInsOfKnownBytes) {
  for (const glyph_case& c : GLYPHS) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph);
    EXPECT_EQ(cp437_to_ascii(c.byte), c.ascii);
  }
}

TEST(Cp437, NoByteShowsAsAControlCode) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(u, U' ');
    // The upper limit leaves out 0xA0 because byte 0xFF maps to that no-break space, which is
    // allowed.
    EXPECT_FALSE(u >= 0x7F && u < 0xA0) << "C1 control or DEL";
    const char a = cp437_to_ascii(static_cast<std::uint8_t>(b));
    EXPECT_GE(a, ' ');
    EXPECT_LE(a, '~');
  }
}

TEST(Cp437, PrintableAsciiStandsForItself) {
  // Stops at 0x7E, since byte 0x7F draws the house and not a character of its own number.
  for (int b = 0x20; b < 0x7F; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
    EXPECT_EQ(cp437_to_ascii(static_cast<std::uint8_t>(b)), static_cast<char>(b));
  }
}

// Only byte 0 shares its glyph (the blank) with another byte.
TEST(Cp437, EveryByteButNullHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> glyphs;
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(b));
    glyphs.insert(u);
    EXPECT_EQ(cp437_from_unicode(u), b);
  }
  // A set drops duplicates, so 255 entries mean that no two of these bytes share a glyph.
  EXPECT_EQ(glyphs.size(), 255u);
  EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(0)), ' ');
}

// A file name is UTF-8 text: each glyph of the code page, written so, shows as its
// own byte again.
TEST(Cp437, EveryGlyphInUtf8ReadsBackAsItsByte) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string utf8;
    // One screen byte can become several here: 0x82 is é, written as C3 A9, and must come back as
    // the single byte 0x82.
    append_utf8(utf8, cp437_to_unicode(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(cp437_from_utf8(utf8), std::string(1, static_cast<char>(b)));
  }
}

TEST(Cp437, TypedCharactersWithoutAScreenByteAreRefused) {
  struct from_case {
    const char* name;
    char32_t u;
    int byte;
  };
  // The lookup goes by glyph and not by number: byte 0x7F has a picture, yet the typed character
  // U+007F is refused. In the same way è, U+00E8, gives 0x8A.
  const from_case cases[] = {
      {"euro sign", U'€', -1},
      {"CJK", U'漢', -1},
      {"bell control", U'\a', -1},
      {"escape control", U'\x1B', -1},
      {"delete control", U'\x7F', -1},
      {"C1 control", U'\u0085', -1},
      {"e grave", U'è', 0x8A},
      {"pi", U'π', 0xE3},
      {"digit", U'7', '7'},
  };
  for (const from_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp437_from_unicode(c.u), c.byte);
  }
}
