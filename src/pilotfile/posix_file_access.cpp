/*
 * Opens files without creating or truncating them; syncs descriptors.
 */
#include "pilotfile/file_access.h"

#include <unistd.h>

std::FILE* open_existing_for_update(const std::string& path) { return std::fopen(path.c_str(), "r+b"); }

// Data still in stdio's buffer needs fflush first.
int sync_to_disk(int fd) { return ::fsync(fd); }
