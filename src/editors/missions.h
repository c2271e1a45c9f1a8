// The two editors that go through the campaign and mission catalogue: marking a
// mission complete or not, and choosing the default campaign and mission. Both
// change pilot p in the image they are given.
#pragma once

#include <cstdint>

#include "pilotfile/pilot_file.h"  // pilot_image

struct mouse;

// Marks a completed mission in column 0 of its mission line (the house glyph).
constexpr std::uint8_t COMPLETED_MARK = 0x7F;
// Marks the default campaign (column 3) and its default mission (column 0).
constexpr std::uint8_t DEFAULT_MARK = 0xFB;

// Picks campaign, mission, then asks 0 or 1 for the mission's completion flag, until
// the user backs out of the campaign menu.
void edit_mission_completion(pilot_image& img, int p, mouse* m);
// Picks campaign, then mission: the mission becomes the campaign's default and the
// campaign the pilot's default. Runs until the user backs out of the campaign menu.
void select_default_mission(pilot_image& img, int p, mouse* m);
