// The console on the user's screen: on POSIX the terminal, in the strings of its
// terminfo entry (the screen as code page 437 glyphs in VGA colours, keys decoded to
// DOS codes, the mouse through xterm tracking); on Windows the Win32 console
// (win32_console_windows.h); on the web page the page's own screen and keys
// (web_console_web.h). The terminal and the Win32 console are given back as they were
// on every way out. The few other things the program's entry needs from the system
// are here too.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "textwin/console.h"

// The process's one console on the user's screen.
console& the_console();

// The command-line arguments, the program's name first, in UTF-8 whatever the
// system's own encoding of them: a pilot file's name may hold any character.
std::vector<std::string> command_line(int argc, char** argv);

// Ends the process as the termination signal sig ends a program on this system.
// The console must already be given back.
[[noreturn]] void die_of_signal(int sig);

// Hands the run's exit status to whoever started the program, and answers it for
// main to return: a page, where main's return reaches no one once the program has
// waited for the browser, hears it here.
int program_exit_status(int status);

// Clears the user's screen, cursor to the top left, before text is printed on out.
// Nothing happens when out is not a screen (a file or a pipe gets clean text).
void clear_text_screen(std::FILE* out);
