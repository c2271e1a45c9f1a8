// Temporary stand-in for the editing screens, still being written on their branch;
// this file goes away when they land.
#include "editors/edit_pilot.h"

void edit_pilot(int, mouse*) {}
