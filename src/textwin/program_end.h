// Ending the program from deep inside a screen: the end travels up to the entry
// point as an exception, which gives the console back, prints the message and
// returns the status, so every way out restores the terminal.
#pragma once

#include <string>

struct program_end {
  int status = 0;
  std::string message;  // printed as it stands after the console is given back
  int signal = 0;       // the termination signal that ended the run, or 0
};

[[noreturn]] void end_program(int status, std::string message = {});
[[noreturn]] void end_program_by_signal(int signal);

// "%s"-style formatting into a std::string, for the messages above.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
