#include "pilotfile/file_access.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

std::FILE* open_existing_for_update(const std::string& path) {
  // The wide-character API takes every name; the 8-bit one only the code page's.
  const int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (len <= 0) return nullptr;
  std::wstring wide(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), len);
  return _wfopen(wide.c_str(), L"r+b");
}

// _commit is FlushFileBuffers on the descriptor's handle.
int sync_to_disk(int fd) { return _commit(fd); }
