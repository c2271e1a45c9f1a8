// The campaign medals editor: the ten campaigns with the pilot's completion medal
// for each, and a question for the new medal type (1..10) or none (0).
#pragma once

struct mouse;

// Formats the ten medal_lines from pilot p's medal bytes; no medal lists as 0.
void fill_medal_lines(int p);
// Runs the medals menu until the user backs out of it.
void edit_medals(int p, mouse* m);
