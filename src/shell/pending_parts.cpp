// Temporary stand-ins for the modules still being written on their branches; this
// file goes away as each of them lands.
#include "editors/edit_pilot.h"
#include "textwin/scripted_console.h"
#include "textwin/terminal_console.h"

console& the_terminal() {
  static scripted_console none(scripted_console::settings{.can_open = false});
  return none;
}

void edit_pilot(int, mouse*) {}
