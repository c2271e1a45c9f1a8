// Whether a terminal cell, as libvterm holds it, shows what a screen cell of the
// program holds: the glyph (Unicode, or the ASCII stand-in), the colours, blink. A
// blank shows no bold or blink, and on eight colours bold is the intensity. And how
// many repeats (REP) bytes sent to a terminal hold.
#pragma once

#include <string>

#include "harness/vterm_harness.h"
#include "textwin/console.h"
#include "textwin/cp437.h"

// Empty when got shows want; otherwise what it shows instead.
inline std::string cell_mismatch(const vterm_harness::screen_cell& got, const cell& want, bool unicode,
                                 bool eight_colours) {
  const char32_t glyph = unicode ? cp437_to_unicode(want.ch) : static_cast<char32_t>(cp437_to_ascii(want.ch));
  const int want_fg = want.attr & 0x0F;
  const int want_bg = (want.attr >> 4) & 0x07;
  const bool blink = (want.attr & 0x80) != 0;
  const bool blank = glyph == U' ';
  const int fg = eight_colours && got.bold && got.fg >= 0 && got.fg < 8 ? got.fg + 8 : got.fg;
  // An erased blank keeps no bold: only its colour without the intensity shows.
  const bool same_fg = blank && eight_colours ? (got.fg & 7) == (want_fg & 7) : fg == want_fg;
  const bool same = got.ch == glyph && got.bg == want_bg && same_fg && !got.reverse &&
                    (blank || (got.blink == blink && (eight_colours || !got.bold)));
  if (same) return {};
  std::string text;
  append_utf8(text, got.ch);
  return "wanted byte " + std::to_string(want.ch) + " attr " + std::to_string(want.attr) + ", shows \"" + text +
         "\" fg " + std::to_string(got.fg) + " bg " + std::to_string(got.bg) + (got.bold ? " bold" : "") +
         (got.blink ? " blink" : "") + (got.reverse ? " reverse" : "");
}

// The repeats (REP, CSI n b) among bytes.
inline int repeats_in(const std::string& bytes) {
  int n = 0;
  for (std::size_t at = bytes.find("\033["); at != std::string::npos; at = bytes.find("\033[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end > at + 2 && end < bytes.size() && bytes[end] == 'b') ++n;
  }
  return n;
}
