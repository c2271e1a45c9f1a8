// The colours of the program's windows, one pair of PC text attributes per kind of
// window: the interior (and the normal menu line) and the border.
#pragma once

struct colour_entry {
  int win_attr;
  int border_attr;
};

inline constexpr colour_entry CLR_BACKGND{0x00, 0x00};  // black on black
inline constexpr colour_entry CLR_LOGO{0x01, 0x00};     // blue on black, border invisible
inline constexpr colour_entry CLR_ROSTER{0x30, 0x30};   // black on cyan
inline constexpr colour_entry CLR_EDITING{0x17, 0x17};  // light grey on blue
inline constexpr colour_entry CLR_PROMPT{0x34, 0x34};   // red on cyan
inline constexpr colour_entry CLR_CAMPAIGN{0x57, 0x57}; // light grey on magenta
inline constexpr colour_entry CLR_MEDALS{0x60, 0x60};   // black on brown
inline constexpr colour_entry CLR_MISSION{0x57, 0x57};  // light grey on magenta
inline constexpr colour_entry CLR_SAVE{0x20, 0x20};     // black on green
