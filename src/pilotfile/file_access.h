// The pilot file's few calls into the operating system, one small file per system
// (posix_file_access.cpp, windows_file_access.cpp), so the rest of the module is
// the same everywhere.
#pragma once

#include <cstdio>
#include <string>

// Opens an existing file for reading and writing in binary mode, never creating or
// truncating it. path is in UTF-8, as the command line gave it. Null on failure.
std::FILE* open_existing_for_update(const std::string& path);

// Makes what was written to the open file descriptor reach the disk: 0, or -1 with
// errno set.
int sync_to_disk(int fd);
