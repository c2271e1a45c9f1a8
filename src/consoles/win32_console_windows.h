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

// The text the program printed is kept readable where its window would close with
// it: when this process is the only one on its console (processes_on_console is
// GetConsoleProcessList's count, 0 where that failed), as after a double click, and
// input and output are both the console's, writes "Press any key to close this
// window." on output and waits for a key on input (a lone Shift, Ctrl or Alt is no
// key; Ctrl-C and Ctrl-Break are); answers whether it waited. Started from cmd or
// PowerShell, whose console stays, or redirected, nothing happens. Keys typed
// before the question are not its answer.
bool hold_window_for_key(HANDLE input, HANDLE output, DWORD processes_on_console);
