// The pilot editing menu: one pilot's score, victorious missions and kills, and the
// editors for mission completion, the default campaign and mission, and medals.
#pragma once

struct mouse;

// Runs the editing menu for pilot index p (0..7) until the user backs out; every
// change is made in the pilot file image.
void edit_pilot(int p, mouse* m);
