// The pilot roster: loads the pilot file named on the command line, lists the eight
// pilots, hands a chosen one to the editing menu and saves after a y/n question.
#pragma once

#include <cstddef>
#include <string>

#include "pilotfile/pilot_file.h"  // close_pilot_stream, for the shutdown

struct mouse;

// Remembers the command-line argument: the path the file is opened by, and its
// base name (after the last '/', '\' or drive "X:") that the save question shows.
void set_pilot_path(const std::string& arg);
const std::string& pilot_path();
const std::string& pilot_file_name();

// The file name as the save question shows it in at most room cells: each UTF-8
// character as its code page 437 glyph ('?' where there is none, for a byte that
// is not printable and for the glyphs whose bytes would break the line), and a
// name too long for the room shortened in the middle with "...", so that its
// start and its end (the extension) both show.
std::string shown_file_name(const std::string& name, std::size_t room);

// Loads the file and runs the pilot selection menu until the user leaves it; with
// edits not saved, only after a y to the quit question. Answers the file message
// that ended it, or an empty text.
std::string pilot_roster(mouse* m);

// Asks for confirmation, with a warning when the file changed since it was read,
// and writes the whole image back over the file; asks again when the file changed
// between the question and the y. Answers the write-failure message, or an empty
// text.
std::string save_pilot_file();

// Fills roster_text from the image: " Pilot N:  " and the name, or the empty-slot
// text, padded with spaces to 34 characters.
void build_roster_text(const pilot_image& img);
