// Whether a locale's name asks for UTF-8, read as the C library reads the name:
// for a run whose C library cannot load the user's locale (a static binary on a
// system whose locale files are not its own), so that it writes to the terminal in
// the character set the user chose all the same.
#pragma once

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides, as it
// does for ncurses: UTF-8 when its character set, after the '.' and before any
// '@', is UTF-8 in any spelling ("UTF-8", "utf8", "UTF8"). Null stands for unset.
bool locale_name_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
