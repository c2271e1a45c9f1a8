// The screen a harness holds, written as an SVG picture of the DOS text screen: the
// 16 VGA colours, one 9 x 16 pixel cell per character, glyphs as monospace text
// stretched to their cells so that columns and frames line up, and the cursor as DOS
// draws it when the terminal shows it. Blinking is not drawn.
#pragma once

#include <string>

#include "harness/vterm_harness.h"

// A cell's size in pixels, as in VGA text mode (80 x 25 cells make 720 x 400).
inline constexpr int SCREEN_CELL_WIDTH = 9;
inline constexpr int SCREEN_CELL_HEIGHT = 16;

// The CGA colours a cell shows in: the terminal's default foreground is light grey
// and its default background black; bold lifts colours 0-7 (and the default) to
// their bright halves, as an 8-colour terminal shows them.
int shown_fg(const vterm_harness::screen_cell& cell);
int shown_bg(const vterm_harness::screen_cell& cell);

// The whole screen as an SVG document.
std::string screen_svg(vterm_harness& h);

// Writes screen_svg(h) to path; false when the file cannot be written.
bool write_screen_svg(vterm_harness& h, const std::string& path);
