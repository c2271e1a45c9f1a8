// The pilot editing menu: one pilot's score, victorious missions and kills, and the
// editors for mission completion, the default campaign and mission, and medals.
#pragma once

#include <cstdint>

#include "pilotfile/pilot_file.h"  // pilot_image

struct mouse;

// Largest values the numeric editors store; each lower bound is 0.
constexpr std::uint32_t MAX_SCORE = 94'967'295;
constexpr std::uint32_t MAX_MISSIONS_WON = 999;
constexpr std::uint32_t MAX_KILLS = 9'999;

// Runs the editing menu for pilot index p (0..7) until the user backs out; every
// change is made in img, the image the roster lent.
void edit_pilot(pilot_image& img, int p, mouse* m);

// Formats the six editing_lines from pilot p's current values.
void fill_editing_lines(const pilot_image& img, int p);

// One question each in the prompt window; an empty or out-of-range answer changes
// nothing. edit_missions_won writes missions_text along with the count.
void edit_score(pilot_image& img, int p);
void edit_missions_won(pilot_image& img, int p);
void edit_kills(pilot_image& img, int p);
