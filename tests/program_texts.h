// The program's console texts as a user reads them, for the tests that compare
// what kestrel prints byte for byte.
#pragma once

// Holds the expected help text and the start-up failure message as constants. The blank lines,
// tabs and closing newlines are part of the strings, so a byte-for-byte comparison fails on a
// change of spacing alone.
inline constexpr const char* HELP_TEXT =
    "\n\n"
    "                                KESTREL VER 1.1\n"
    "                           (by Dade Ravur Dadivuviz)\n"
    "\n"
    "\tKESTREL is a Pilot File EDITOR for use with Novalogic's COMANCHE\n"
    "\tMAXIMUM OVERKILL Helicopter Simulator.  This version edits pilot\n"
    "\tdata from the ORIGINAL, MISSION DISK SET #1, OVER THE EDGE, and\n"
    "\tCDROM packages.  You can change pilot total scores, kills, and the\n"
    "\tnumber of missions completed; campaign completion medals; mission\n"
    "\tcompletion flagging for all missions; and it sets default campaigns\n"
    "\tand missions for each pilot (for ease of replayability).\n"
    "\n\n"
    "                  USAGE:  kestrel [pilot filename],\n"
    "                        where pilot filename is COMANCHE.NAM or\n"
    "                        the name of any renamed pilot file.\n";

// The text begins and ends with a newline, and its second line starts with a real tab, not with
// spaces.
inline constexpr const char* INIT_FAILURE_TEXT =
    "\nERR - Unable to INIT the WINDOWING SYSTEM.\n"
    "\tThis routine needs an 80x25 color text screen.\n";
