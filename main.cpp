// kestrel: the pilot file editor. Everything lives in the library; this only hands
// it the terminal and turns its answer into the process's exit.
#include <csignal>
#include <cstdio>

#include "shell/shell.h"
#include "textwin/terminal_console.h"
#include "textwin/textwin.h"

int main(int argc, char** argv) {
  wn_set_console(&the_terminal());
  const kestrel_result result = kestrel_main(argc, argv, stdout);
  std::fflush(stdout);
  if (result.signal != 0) {
    // Ended by the user's signal: the terminal is back, so die of it as expected.
    std::signal(result.signal, SIG_DFL);
    std::raise(result.signal);
  }
  return result.status;
}
