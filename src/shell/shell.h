// Start-up, the command line and shutdown: the program's entry and its last word.
// kestrel_main runs one whole session on whatever console the text-window layer
// was given, and answers the exit status instead of exiting.
#pragma once

#include <cstdio>

struct kestrel_result {
  int status = 0;
  int signal = 0;         // the termination signal that ended the run, or 0
  bool printed = false;   // the run printed text (the help, a message) on out
};

// One run of the program: help text, or the whole editing session. Messages and
// the help text go to out.
kestrel_result kestrel_main(int argc, const char* const* argv, std::FILE* out);

// True for the arguments that ask for the help text instead of naming a file.
bool is_help_switch(const char* arg);
