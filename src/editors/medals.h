// The campaign medals editor: the ten campaigns with the pilot's completion medal
// for each, and a question for the new medal type (1..10) or none (0).
#pragma once

#include "pilotfile/pilot_file.h"  // pilot_image

struct mouse;

// Formats the ten medal_lines from pilot p's medal bytes; no medal lists as 0.
void fill_medal_lines(const pilot_image& img, int p);
// Runs the medals menu until the user backs out of it; the medals change in img.
void edit_medals(pilot_image& img, int p, mouse* m);
