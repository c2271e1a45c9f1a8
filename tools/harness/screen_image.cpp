#include "harness/screen_image.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int DEFAULT_FG = 7;  // light grey
constexpr int DEFAULT_BG = 0;  // black
constexpr int BRIGHT = 8;

// DejaVu Sans Mono advances 0.602 em, so at 15 px a glyph is about one 9-pixel cell
// wide before any stretching; a baseline 12 px below the cell's top lets its box
// glyphs reach both edges of the cell, so frames join from row to row.
constexpr int FONT_SIZE = 15;
constexpr int BASELINE = 12;
constexpr char FONT_FAMILY[] = "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace";

// The DOS text cursor: a line over the bottom pixel rows of its cell.
constexpr int CURSOR_HEIGHT = 2;

using cell_row = std::vector<vterm_harness::screen_cell>;

std::string hex_colour(int cga) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(VGA_PALETTE[static_cast<std::size_t>(cga)]));
  return buf;
}

bool blank(char32_t ch) { return ch == U' ' || ch == U'\u00A0' || ch == 0; }

// XML 1.0 has no place for control characters or lone surrogates; they show as the
// replacement glyph, so a run still holds exactly one character per cell.
void append_escaped(std::string& out, char32_t ch) {
  switch (ch) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    default: break;
  }
  if (ch < 0x20 || (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFFFE || ch == 0xFFFF || ch > 0x10FFFF)
    ch = U'\uFFFD';
  append_utf8(out, ch);
}

// One rect for each run of cells in a row that share a background other than black,
// which the picture's first rect already covers.
void append_backgrounds(std::string& out, const cell_row& cells, int row) {
  const int cols = static_cast<int>(cells.size());
  for (int start = 0; start < cols;) {
    const int bg = shown_bg(cells[static_cast<std::size_t>(start)]);
    int end = start + 1;
    while (end < cols && shown_bg(cells[static_cast<std::size_t>(end)]) == bg) ++end;
    if (bg != DEFAULT_BG) {
      out += "<rect x=\"" + std::to_string(start * SCREEN_CELL_WIDTH) + "\" y=\"" +
             std::to_string(row * SCREEN_CELL_HEIGHT) + "\" width=\"" +
             std::to_string((end - start) * SCREEN_CELL_WIDTH) + "\" height=\"" +
             std::to_string(SCREEN_CELL_HEIGHT) + "\" fill=\"" + hex_colour(bg) + "\"/>\n";
    }
    start = end;
  }
}

// Frame and block glyphs must meet their neighbours; in a font narrower than the
// cell they are stretched to it.
bool joins_neighbours(char32_t ch) { return ch >= U'\u2500' && ch <= U'\u259F'; }

// One text for each non-blank cell, placed at the cell itself: renderers that ignore
// per-glyph positions or stretching (librsvg does) then still keep every column.
void append_texts(std::string& out, const cell_row& cells, int row) {
  const std::string y = std::to_string(row * SCREEN_CELL_HEIGHT + BASELINE);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const auto& cell = cells[c];
    if (blank(cell.ch)) continue;
    out += "<text x=\"" + std::to_string(static_cast<int>(c) * SCREEN_CELL_WIDTH) + "\" y=\"" + y + "\"";
    if (joins_neighbours(cell.ch))
      out += " textLength=\"" + std::to_string(SCREEN_CELL_WIDTH) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    out += " fill=\"" + hex_colour(shown_fg(cell)) + "\">";
    append_escaped(out, cell.ch);
    out += "</text>\n";
  }
}

// The visible cursor, in its cell's foreground colour and drawn over the glyph as the
// hardware cursor is.
void append_cursor(std::string& out, vterm_harness& h) {
  if (!h.cursor_visible()) return;
  const auto [row, col] = h.cursor_position();
  if (row < 0 || row >= h.rows() || col < 0 || col >= h.cols()) return;
  out += "<rect id=\"cursor\" x=\"" + std::to_string(col * SCREEN_CELL_WIDTH) + "\" y=\"" +
         std::to_string((row + 1) * SCREEN_CELL_HEIGHT - CURSOR_HEIGHT) + "\" width=\"" +
         std::to_string(SCREEN_CELL_WIDTH) + "\" height=\"" + std::to_string(CURSOR_HEIGHT) +
         "\" fill=\"" + hex_colour(shown_fg(h.cell_at(row, col))) + "\"/>\n";
}

}  // namespace

int shown_fg(const vterm_harness::screen_cell& cell) {
  const int fg = cell.fg < 0 ? DEFAULT_FG : cell.fg;
  return cell.bold && fg < BRIGHT ? fg + BRIGHT : fg;
}

int shown_bg(const vterm_harness::screen_cell& cell) { return cell.bg < 0 ? DEFAULT_BG : cell.bg; }

std::string screen_svg(vterm_harness& h) {
  const int width = h.cols() * SCREEN_CELL_WIDTH;
  const int height = h.rows() * SCREEN_CELL_HEIGHT;
  std::vector<cell_row> rows(static_cast<std::size_t>(h.rows()));
  for (int r = 0; r < h.rows(); ++r)
    for (int c = 0; c < h.cols(); ++c) rows[static_cast<std::size_t>(r)].push_back(h.cell_at(r, c));

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  // Crisp edges keep anti-aliased seams from showing between rows of one colour.
  out += "<g shape-rendering=\"crispEdges\">\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" fill=\"" + hex_colour(DEFAULT_BG) + "\"/>\n";
  for (int r = 0; r < h.rows(); ++r) append_backgrounds(out, rows[static_cast<std::size_t>(r)], r);
  out += "</g>\n";
  out += "<g font-family=\"" + std::string(FONT_FAMILY) + "\" font-size=\"" +
         std::to_string(FONT_SIZE) + "\">\n";
  for (int r = 0; r < h.rows(); ++r) append_texts(out, rows[static_cast<std::size_t>(r)], r);
  out += "</g>\n";
  append_cursor(out, h);
  out += "</svg>\n";
  return out;
}

bool write_screen_svg(vterm_harness& h, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << screen_svg(h);
  file.close();
  return !file.fail();
}
