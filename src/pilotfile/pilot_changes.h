// What the edits change in the pilot file, in the player's words: the list the web
// page shows beside the screen, so that a player sees what a save will write.
#pragma once

#include <string>
#include <vector>

#include "pilotfile/pilot_file.h"

// One line per field that differs between the file as last read or saved (before)
// and the image (after): by pilot, in the order of the pilot editing menu, e.g.
// "Pilot 2, kills: 31 → 120". Bytes no field explains are counted in one last line.
// Empty when the two agree.
std::vector<std::string> pilot_changes(const pilot_image& before, const pilot_image& after);
