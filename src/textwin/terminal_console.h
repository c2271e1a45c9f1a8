// The console on the user's terminal, in the strings of its terminfo entry: the
// screen as code page 437 glyphs in VGA colours, keys decoded to DOS codes, the mouse
// through xterm tracking, and the terminal given back as it was on every way out.
#pragma once

#include "textwin/console.h"

// The process's one terminal console.
console& the_terminal();
