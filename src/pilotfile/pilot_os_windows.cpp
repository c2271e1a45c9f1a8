// The pilot file's calls on Windows: wide-character names (the command line's UTF-8
// converted once here), file handles, positioned ReadFile and WriteFile, and
// FlushFileBuffers to reach the disk.
#include "pilotfile/pilot_os.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace {

HANDLE handle_of(os_file f) { return reinterpret_cast<HANDLE>(f); }
os_file file_of(HANDLE h) { return reinterpret_cast<os_file>(h); }

// The wide form of a UTF-8 name; empty for bytes that are not UTF-8.
std::wstring wide_name(const char* path) {
  const int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (len <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), len);
  wide.pop_back();  // the terminating zero
  return wide;
}

// Other programs may read, write, rename and delete the file while it is open, as
// on POSIX: the game, or a second KESTREL, is never locked out, and the save finds
// out by itself when the file changed.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_name(const char* path, DWORD access, DWORD flags) {
  const std::wstring wide = wide_name(path);
  if (wide.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      errno = EINVAL;  // a console or NUL: nothing to make durable
      return;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      return;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      return;
    default:
      errno = EIO;
      return;
  }
}

// A console or a serial line waits for input that may never come.
bool waits_for_input(HANDLE h) {
  DWORD mode = 0;
  DCB line{};
  line.DCBlength = sizeof line;
  return GetConsoleMode(h, &mode) || GetCommState(h, &line);
}

bool status_of(HANDLE h, file_status& out) {
  out = file_status{};
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(h, &info)) return false;
      out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::other : file_kind::regular;
      out.id = file_identity{info.dwVolumeSerialNumber,
                             static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
      return true;
    }
    case FILE_TYPE_CHAR:
      out.kind = waits_for_input(h) ? file_kind::other : file_kind::device;
      return true;
    case FILE_TYPE_UNKNOWN:
      if (GetLastError() != NO_ERROR) return false;
      return true;  // other
    default:  // a pipe
      return true;
  }
}

os_file system_open(const char* path) {
  const HANDLE h = open_name(path, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
  return h == INVALID_HANDLE_VALUE ? NO_FILE : file_of(h);
}

bool system_status(os_file f, file_status& out) { return status_of(handle_of(f), out); }

bool system_path_status(const char* path, file_status& out) {
  // Asking for no access looks at a file without opening it for reading, and the
  // backup flag lets a directory be looked at too.
  const HANDLE h = open_name(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = status_of(h, out);
  CloseHandle(h);
  return known;
}

std::int64_t system_read(os_file f, void* data, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(handle_of(f), data, static_cast<DWORD>(size), &got, nullptr)) {
    set_errno_from_last_error();
    return -1;
  }
  return got;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

std::int64_t system_read_at(os_file f, void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED where = at_offset(offset);
  DWORD got = 0;
  if (!ReadFile(handle_of(f), data, static_cast<DWORD>(size), &got, &where)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    set_errno_from_last_error();
    return -1;
  }
  return got;
}

std::int64_t system_write_at(os_file f, const void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED where = at_offset(offset);
  DWORD put = 0;
  if (!WriteFile(handle_of(f), data, static_cast<DWORD>(size), &put, &where)) {
    set_errno_from_last_error();
    return -1;
  }
  return put;
}

int system_sync(os_file f) {
  if (FlushFileBuffers(handle_of(f))) return 0;
  set_errno_from_last_error();
  return -1;
}

// FlushFileBuffers empties the drive's cache as well: the plain sync is the full one.
int system_full_sync(os_file) {
  errno = ENOTSUP;
  return -1;
}

int system_close(os_file f) {
  if (CloseHandle(handle_of(f))) return 0;
  set_errno_from_last_error();
  return -1;
}

constexpr pilot_io SYSTEM_IO{
    .open = system_open,
    .status = system_status,
    .path_status = system_path_status,
    .read = system_read,
    .read_at = system_read_at,
    .write_at = system_write_at,
    .sync = system_sync,
    .full_sync = system_full_sync,
    .close = system_close,
};

}  // namespace

const pilot_io& system_pilot_io() { return SYSTEM_IO; }
