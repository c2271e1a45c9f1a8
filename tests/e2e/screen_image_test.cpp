// The screen picture writer: cells painted onto the harness's terminal with known
// colour sequences and glyphs must come out of the SVG at their own 9 x 16 pixel
// cells, in the VGA colours, escaped, and in a document an XML reader accepts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/screen_image.h"
#include "harness/vterm_harness.h"

namespace {

// VGA text mode: 80 x 25 cells of 9 x 16 pixels.
constexpr int CELL_W = 9, CELL_H = 16;
// 80 columns of 9 pixels give 720, 25 rows of 16 give 400. A change of cell size has to be carried
// over here by hand.
constexpr int PICTURE_W = 720, PICTURE_H = 400;

// ---- a small XML reader, strict enough to refuse what a browser would refuse ----

struct element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;  // character data directly inside, entities resolved
};

// Holds either a fault and no elements, or the elements in the order their opening tags appear, so
// a parent stands before its children and the root is at index 0.
struct svg_doc {
  std::string fault;  // empty when the document is well formed
  std::vector<element> elements;
};

// Resolves entities in character data or an attribute value; nullopt on a bare '&',
// an unknown entity or a '<'.
std::optional<std::string> unescape(const std::string& raw) {
  static const std::map<std::string, std::string> NAMED = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Character data arrives already cut at the next less-than sign, so this refusal matters for
    // attribute values.
    if (raw[i] == '<') return std::nullopt;
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // The name lies between the ampersand and the semicolon: with the ampersand at 0 and the
    // semicolon at 3, two characters are taken from position 1. An ampersand with no semicolon
    // after it is a bare one.
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string::npos) return std::nullopt;
    const std::string name = raw.substr(i + 1, semi - i - 1);
    if (NAMED.count(name) != 0) {
      out += NAMED.at(name);
    } else if (name.size() > 1 && name[0] == '#') {
      // A numeric reference: #x41 is read from its third character in base 16 and gives 65, while
      // #65 is read from its second in base 10 and gives the same.
      const bool hex = name[1] == 'x';
      char* end = nullptr;
      const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      // Conversion stops at the first character that is no digit of the base, so a leftover such
      // as the z in #6z refuses the whole text.
      if (*end != '\0') return std::nullopt;
      append_utf8(out, static_cast<char32_t>(code));
    } else {
      return std::nullopt;
    }
    // Continues from the semicolon; the loop's own increment then steps past it.
    i = semi;
  }
  return out;
}

// The cast keeps bytes above 127, as in UTF-8 glyphs, from reaching isalnum as negative values,
// for which its behaviour is undefined.
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'; }

// Reads the document in one pass. Each turn takes the character data up to the next less-than
// sign, then one tag; opening tags go on a stack and closing tags must match its top. The first
// fault ends the reading and is returned without elements.
svg_doc parse_svg(const std::string& s) {
  svg_doc doc;
  // Indices rather than pointers, because push_back may move the elements while some are still
  // open.
  std::vector<std::size_t> open;  // indices into doc.elements
  bool root_done = false;
  std::size_t i = 0;
  // The declaration is optional and is skipped without a look at its contents.
  if (s.compare(0, 5, "<?xml") == 0) {
    i = s.find("?>");
    if (i == std::string::npos) return {"unterminated XML declaration", {}};
    i += 2;
  }
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    const std::string data = s.substr(i, (lt == std::string::npos ? s.size() : lt) - i);
    const auto text = unescape(data);
    if (!text) return {"bad character data: " + data, {}};
    // Text belongs to the innermost open element only, and pieces on both sides of a child are
    // joined. Outside the root just white space may stand, such as the newline after the
    // declaration.
    if (!open.empty()) {
      doc.elements[open.back()].text += *text;
    } else if (text->find_first_not_of(" \n\r\t") != std::string::npos) {
      return {"text outside the root: " + data, {}};
    }
    if (lt == std::string::npos) break;
    i = lt + 1;
    const bool closing = i < s.size() && s[i] == '/';
    if (closing) ++i;
    const std::size_t name_start = i;
    while (i < s.size() && name_char(s[i])) ++i;
    const std::string name = s.substr(name_start, i - name_start);
    if (name.empty()) return {"tag without a name at byte " + std::to_string(lt), {}};
    if (closing) {
      // Only the innermost open element may be closed. In the crossed tags case g is closed while
      // text is on top of the stack, so the names differ. The size check comes before s[i] so that
      // a cut-off tag is not read past its end.
      if (open.empty() || doc.elements[open.back()].name != name || i >= s.size() || s[i] != '>')
        return {"unbalanced </" + name + ">", {}};
      open.pop_back();
      // Once the stack is empty the root is complete, and a further opening tag is a second root.
      root_done = open.empty();
      ++i;
      continue;
    }
    if (root_done) return {"a second root element <" + name + ">", {}};
    element e{name, {}, {}};
    for (;;) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i >= s.size()) return {"unterminated <" + name + ">", {}};
      // Leaves i on the closing character, where the code after the loop tells a self-closing tag
      // from an opening one.
      if (s[i] == '>' || s.compare(i, 2, "/>") == 0) break;
      const std::size_t attr_start = i;
      while (i < s.size() && name_char(s[i])) ++i;
      const std::string attr = s.substr(attr_start, i - attr_start);
      // The equals sign and a double quote must follow the name directly, so x=1 is refused, and
      // so is a value in single quotes.
      if (attr.empty() || s.compare(i, 2, "=\"") != 0) return {"bad attribute in <" + name + ">", {}};
      const std::size_t quote = s.find('"', i + 2);
      if (quote == std::string::npos) return {"unterminated attribute " + attr, {}};
      const auto value = unescape(s.substr(i + 2, quote - i - 2));
      // An attribute given twice is refused, as XML demands; the map could not show the repetition
      // afterwards.
      if (!value || e.attrs.count(attr) != 0) return {"bad value of " + attr + " in <" + name + ">", {}};
      e.attrs[attr] = *value;
      i = quote + 1;
    }
    const bool self_closing = s[i] == '/';
    i += self_closing ? 2 : 1;
    // Stored before its children are read, which keeps the list in document order, the order
    // background_at relies on for painting.
    doc.elements.push_back(e);
    if (self_closing) {
      // A self-closing element never enters the stack. If the stack is empty here, the element was
      // itself the root.
      root_done = open.empty();
    } else {
      open.push_back(doc.elements.size() - 1);
    }
  }
  if (!open.empty()) return {"<" + doc.elements[open.back()].name + "> never closed", {}};
  if (doc.elements.empty() || doc.elements[0].name != "svg") return {"the root is not <svg>", {}};
  return doc;
}

// ---- reading cells back from the picture ----

int number(const element& e, const char* attr) {
  // A missing attribute gives -1. As a width or height that makes a rect cover no cell, and as a
  // position it matches no expected one.
  return e.attrs.count(attr) != 0 ? std::atoi(e.attrs.at(attr).c_str()) : -1;
}

// The fill of the last rect drawn over a cell's centre, as a picture is painted.
std::string background_at(const svg_doc& doc, int row, int col) {
  // The centre avoids any doubt about shared edges: row 16, column 30 is tested at x = 30 * 9 + 4
  // = 274 and y = 16 * 16 + 8 = 264.
  const int x = col * CELL_W + CELL_W / 2, y = row * CELL_H + CELL_H / 2;
  // Stays "none" when no rect covers the cell, which differs from every expected colour, black
  // included.
  std::string fill = "none";
  for (const element& e : doc.elements) {
    if (e.name != "rect") continue;
    const int rx = number(e, "x"), ry = number(e, "y");
    if (x >= rx && x < rx + number(e, "width") && y >= ry && y < ry + number(e, "height"))
      fill = e.attrs.count("fill") != 0 ? e.attrs.at("fill") : "none";
  }
  return fill;
}

// The texts that start at a cell's left edge with their baseline inside its row.
std::vector<element> texts_at(const svg_doc& doc, int row, int col) {
  std::vector<element> out;
  for (const element& e : doc.elements) {
    if (e.name != "text") continue;
    const int y = number(e, "y");
    // For row 4 the baseline must lie strictly between 64 and 80. All matches are returned, so a
    // glyph drawn twice shows up in the caller's count.
    if (number(e, "x") == col * CELL_W && y > row * CELL_H && y < (row + 1) * CELL_H) out.push_back(e);
  }
  return out;
}

// The harness is not started here: the picture is taken of a terminal given only the earlier text.
std::string picture_of(const std::string& earlier_text) {
  vterm_harness::options o;
  o.earlier_text = earlier_text;
  vterm_harness h(o);
  return screen_svg(h);
}

// Rows and columns count from 0 in these tests but from 1 in the terminal's cursor sequence, so
// at(24, 79) asks for 25;80.
std::string at(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// For tests that look at cells alone; a visible cursor would add its own underline to the picture.
const std::string HIDE_CURSOR = "\x1b[?25l";
const std::string RESET = "\x1b[0m";

// ---- the cases ----

struct cell_case {
  const char* name;
  int row, col;
  std::string painted;  // colour sequences and one character, written at the cell
  std::string glyph;    // UTF-8; empty for a cell that shows no glyph
  // The foreground is not compared when the glyph is empty.
  std::string fg, bg;
  bool stretched;       // frame glyphs are pinned to the cell's width
};

// Each case has a row to itself, so none paints over another; a new one needs a free cell. In the
// 256-colour case, 130 is 16 + 3 * 36 + 1 * 6, a brown expected to come out as the VGA brown. The
// last cell is written without scrolling, since a terminal wraps only when another character
// follows.
const cell_case CELL_CASES[] = {
    {"default colours", 1, 3, "d", "d", "#AAAAAA", "#000000", false},
    {"red on blue", 2, 10, "\x1b[31;44mR", "R", "#AA0000", "#0000AA", false},
    {"yellow is brown", 3, 11, "\x1b[33my", "y", "#AA5500", "#000000", false},
    {"256-colour cube brown on grey", 4, 12, "\x1b[38;5;130;48;5;145mb", "b", "#AA5500", "#AAAAAA", false},
    {"bright foreground and background", 5, 40, "\x1b[92;103mg", "g", "#55FF55", "#FFFF55", false},
    {"bold lifts red", 6, 41, "\x1b[1;31mB", "B", "#FF5555", "#000000", false},
    {"bold lifts the default", 7, 42, "\x1b[1mW", "W", "#FFFFFF", "#000000", false},
    {"bold black is dark grey", 8, 43, "\x1b[1;30;47mk", "k", "#555555", "#AAAAAA", false},
    {"bold leaves the background", 9, 44, "\x1b[1;37;41mw", "w", "#FFFFFF", "#AA0000", false},
    {"bold on bright stays", 10, 45, "\x1b[1;95mm", "m", "#FF55FF", "#000000", false},
    {"double frame corner", 11, 0, "\x1b[36;44m\u2554", "\u2554", "#00AAAA", "#0000AA", true},
    {"less-than", 12, 20, "<", "<", "#AAAAAA", "#000000", false},
    {"ampersand", 13, 21, "\x1b[32m&", "&", "#00AA00", "#000000", false},
    {"greater-than", 14, 22, ">", ">", "#AAAAAA", "#000000", false},
    {"completed mark", 15, 23, "\x1b[37;45m\u2302", "\u2302", "#AAAAAA", "#AA00AA", false},
    {"blank with a background", 16, 30, "\x1b[45m ", "", "", "#AA00AA", false},
    {"never written", 17, 31, "", "", "", "#000000", false},
    {"last cell", 24, 79, "\x1b[42mZ", "Z", "#AAAAAA", "#00AA00", false},
};

TEST(ScreenImage, PaintedCellsComeBackAtTheirPixels) {
  std::string earlier;
  // The reset keeps one case's colours and bold from running into the next.
  for (const cell_case& c : CELL_CASES) earlier += at(c.row, c.col) + c.painted + RESET;
  const std::string svg = picture_of(earlier + HIDE_CURSOR);
  const svg_doc doc = parse_svg(svg);
  ASSERT_EQ(doc.fault, "") << svg;

  for (const cell_case& c : CELL_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(background_at(doc, c.row, c.col), c.bg);
    const std::vector<element> texts = texts_at(doc, c.row, c.col);
    if (c.glyph.empty()) {
      // The streamed front() is evaluated only when the check fails, that is, when there is a
      // first element.
      EXPECT_TRUE(texts.empty()) << texts.front().text;
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, c.glyph);
    // A missing attribute is compared as an empty string, so it fails the check with a readable
    // message instead of throwing from at().
    EXPECT_EQ(texts[0].attrs.count("fill") ? texts[0].attrs.at("fill") : "", c.fg);
    EXPECT_EQ(texts[0].attrs.count("textLength") ? texts[0].attrs.at("textLength") : "",
              c.stretched ? std::to_string(CELL_W) : "");
  }
}

// Searches the raw document because parse_svg hands back resolved text, and because the reader
// accepts a plain greater-than sign in character data: only this search shows that it was escaped
// too.
TEST(ScreenImage, MarkupCharactersAreEscapedInTheDocument) {
  const std::string svg = picture_of(at(3, 3) + "<&>" + HIDE_CURSOR);
  ASSERT_EQ(parse_svg(svg).fault, "") << svg;
  EXPECT_NE(svg.find(">&lt;</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">&amp;</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">&gt;</text>"), std::string::npos) << svg;
}

TEST(ScreenImage, DocumentIsTheWholeScreen) {
  const svg_doc doc = parse_svg(picture_of(HIDE_CURSOR));
  ASSERT_EQ(doc.fault, "");
  // An empty fault guarantees that the first element exists and is the svg root.
  const element& root = doc.elements[0];
  EXPECT_EQ(root.attrs.count("xmlns") ? root.attrs.at("xmlns") : "", "http://www.w3.org/2000/svg");
  EXPECT_EQ(number(root, "width"), PICTURE_W);
  EXPECT_EQ(number(root, "height"), PICTURE_H);
  // An empty screen is black everywhere and holds no glyph.
  for (int row : {0, 12, 24}) {
    for (int col : {0, 40, 79}) {
      SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
      EXPECT_EQ(background_at(doc, row, col), "#000000");
      EXPECT_TRUE(texts_at(doc, row, col).empty());
    }
  }
}

TEST(ScreenImage, RunOfOneBackgroundIsOneRect) {
  // Ten blue cells between default ones, and a red one straight after.
  const svg_doc doc = parse_svg(picture_of(at(6, 20) + "\x1b[44m          \x1b[41m " + RESET + HIDE_CURSOR));
  ASSERT_EQ(doc.fault, "");
  std::vector<element> blue, red;
  for (const element& e : doc.elements) {
    // Looks through the whole document, so a blue rect anywhere else, or a run split in two, also
    // breaks the count of one.
    if (e.name == "rect" && e.attrs.count("fill") && e.attrs.at("fill") == "#0000AA") blue.push_back(e);
    if (e.name == "rect" && e.attrs.count("fill") && e.attrs.at("fill") == "#AA0000") red.push_back(e);
  }
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(number(blue[0], "x"), 20 * CELL_W);
  EXPECT_EQ(number(blue[0], "y"), 6 * CELL_H);
  EXPECT_EQ(number(blue[0], "width"), 10 * CELL_W);
  EXPECT_EQ(number(blue[0], "height"), CELL_H);
  ASSERT_EQ(red.size(), 1u);
  // The blue run fills columns 20 to 29, x 180 to 269, so the red cell has to begin at 270 with no
  // gap or overlap.
  EXPECT_EQ(number(red[0], "x"), 30 * CELL_W);
  EXPECT_EQ(number(red[0], "width"), CELL_W);
}

struct cursor_case {
  const char* name;
  std::string earlier;
  bool drawn;
  int x, y;  // the cursor line's top left corner
  std::string fill;
};

// The line starts two pixels above the cell's bottom edge: row 4 ends at 80, giving y = 78.
// Writing q moves the cursor on, so the first case goes back to its cell; the line is then
// expected in that glyph's colour, and in the default grey on a blank cell.
const cursor_case CURSOR_CASES[] = {
    {"on a magenta glyph", at(4, 6) + "\x1b[35mq" + at(4, 6), true, 6 * CELL_W, 5 * CELL_H - 2, "#AA00AA"},
    {"on a blank cell", at(20, 70), true, 70 * CELL_W, 21 * CELL_H - 2, "#AAAAAA"},
    {"hidden", at(4, 6) + "q" + HIDE_CURSOR, false, 0, 0, ""},
};

TEST(ScreenImage, VisibleCursorIsAnUnderline) {
  for (const cursor_case& c : CURSOR_CASES) {
    SCOPED_TRACE(c.name);
    const svg_doc doc = parse_svg(picture_of(c.earlier));
    ASSERT_EQ(doc.fault, "");
    std::vector<element> cursors;
    for (const element& e : doc.elements)
      if (e.attrs.count("id") && e.attrs.at("id") == "cursor") cursors.push_back(e);
    ASSERT_EQ(cursors.size(), c.drawn ? 1u : 0u);
    // A hidden cursor leaves no element to index, and its row's position and colour are
    // placeholders.
    if (!c.drawn) continue;
    EXPECT_EQ(number(cursors[0], "x"), c.x);
    EXPECT_EQ(number(cursors[0], "y"), c.y);
    EXPECT_EQ(number(cursors[0], "width"), CELL_W);
    EXPECT_EQ(cursors[0].attrs.at("fill"), c.fill);
  }
}

// The reader itself must refuse the faults the writer could make, or the checks
// above would pass on a broken picture.
struct reader_case {
  const char* name;
  std::string document;
  bool well_formed;
};

// Every row but the first breaks one rule. In "unclosed text" the fault is found at the closing
// svg tag, which arrives while text is still open.
const reader_case READER_CASES[] = {
    {"good", "<?xml version=\"1.0\"?>\n<svg a=\"1\"><text x=\"0\">&lt;&amp;</text><rect/></svg>\n", true},
    {"raw less-than", "<svg><text><</text></svg>", false},
    {"raw ampersand", "<svg><text>&</text></svg>", false},
    {"unknown entity", "<svg><text>&nbsp;</text></svg>", false},
    {"unclosed text", "<svg><text>a</svg>", false},
    {"crossed tags", "<svg><g><text>a</g></text></svg>", false},
    {"never closed", "<svg><g>", false},
    {"unquoted attribute", "<svg><rect x=1/></svg>", false},
    {"two roots", "<svg></svg><svg></svg>", false},
    {"not svg", "<html></html>", false},
};

TEST(ScreenImage, ReaderRefusesBrokenDocuments) {
  for (const reader_case& c : READER_CASES) {
    SCOPED_TRACE(c.name);
    // Compares only whether there was a fault, not which one; the second parse supplies the
    // wording for a failure message.
    EXPECT_EQ(parse_svg(c.document).fault.empty(), c.well_formed) << parse_svg(c.document).fault;
  }
}

}  // namespace
