// The Win32 console under the text-window layer: its own 80 x 25 screen buffer of
// code page 437 glyphs in PC attributes, keys and mouse from the console's input
// records, and the console given back as it was on every way out. Windows only.
#pragma once

#include <windows.h>

#include <memory>

#include "textwin/console.h"

// A console on these handles: input must be a console input handle, and output
// names the console whose screen buffers are swapped (any handle to one of its
// buffers). The caller keeps both handles open while the console lives.
// the_console() is the one on standard input and output.
std::unique_ptr<console> make_win32_console(HANDLE input, HANDLE output);
