// kestrel: the pilot file editor. Everything lives in the library; this only hands
// it the console and the command line and turns its answer into the process's exit.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "consoles/system_console.h"
#include "textwin/textwin.h"

int main(int argc, char** argv) {
#ifdef KESTREL_STATIC
  search_terminfo_everywhere();
#endif
  wn_set_console(&the_console());
  const std::vector<std::string> args = command_line(argc, argv);
  std::vector<const char*> arg_texts;
  for (const std::string& a : args) arg_texts.push_back(a.c_str());
  arg_texts.push_back(nullptr);
  const kestrel_result result = kestrel_main(static_cast<int>(args.size()), arg_texts.data(), stdout);
  std::fflush(stdout);
  // Ended by the user's signal: the console is back, so die of it as expected.
  if (result.signal != 0) die_of_signal(result.signal);
  if (result.printed) hold_window_for_printed_text();
  return program_exit_status(result.status);
}
