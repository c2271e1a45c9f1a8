// Temporary stand-ins for the modules still being written on their branches; this
// file goes away as each of them lands.
#include <string>

#include "pilotfile/roster.h"
#include "textwin/scripted_console.h"
#include "textwin/terminal_console.h"

console& the_terminal() {
  static scripted_console none(scripted_console::settings{.can_open = false});
  return none;
}


namespace {
std::string path, base_name;
}
void set_pilot_path(const std::string& arg) { path = arg; base_name = arg; }
const std::string& pilot_path() { return path; }
const std::string& pilot_file_name() { return base_name; }
std::string pilot_roster(mouse*) { return {}; }
std::string save_pilot_file() { return {}; }
int close_pilot_stream() { return 255; }
