// The pilot file's calls on Windows: wide-character names (the command line's UTF-8
// converted once here), file handles, positioned ReadFile and WriteFile, and
// FlushFileBuffers to reach the disk. The directory a name is looked up in is held
// open without delete sharing, so that it can be neither renamed nor removed while
// it is held; names in it are opened by its final path. A reparse point (a symbolic
// link or a junction) stands where a link does on POSIX; owners are security
// identifiers.
#include "pilotfile/pilot_os.h"

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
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

HANDLE open_name(const char* path, DWORD access, DWORD flags, DWORD share = SHARE_ALL) {
  const std::wstring wide = wide_name(path);
  if (wide.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      return;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      return;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      return;
    case ERROR_FILE_TOO_LARGE:
      errno = EFBIG;
      return;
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

// The owner's security identifier; none where the system keeps no owner (a device).
void owner_of(HANDLE h, file_owner& out) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return;
  const DWORD size = GetLengthSid(owner);
  if (size <= out.bytes.size()) std::memcpy(out.bytes.data(), owner, size);
  LocalFree(sd);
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
      if (out.kind == file_kind::regular)
        out.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
      owner_of(h, out.owner);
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

bool is_reparse_point(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Where a handle's file is now, as a full path.
std::wstring final_path(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

std::string utf8_of(const std::wstring& wide) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return {};
  std::string text(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), len, nullptr, nullptr);
  text.pop_back();
  return text;
}

// Each held directory's name as it was opened, for a file system that cannot say
// where a handle's file is (some network shares). A handle value that comes back
// after a close is given its new name when it is opened again.
std::map<HANDLE, std::wstring>& opened_dirs() {
  static std::map<HANDLE, std::wstring> dirs;
  return dirs;
}

// name in the held directory, wherever that directory is now.
std::wstring path_in(os_file dir, const char* name) {
  std::wstring base = final_path(handle_of(dir));
  if (base.empty()) {
    const auto known = opened_dirs().find(handle_of(dir));
    if (known != opened_dirs().end()) base = known->second;
  }
  const std::wstring wide = wide_name(name);
  if (base.empty() || wide.empty()) return {};
  return base + L"\\" + wide;
}

HANDLE open_full(const std::wstring& path, DWORD access, DWORD share, DWORD how, DWORD flags) {
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path.c_str(), access, share, nullptr, how, flags, nullptr);
}

os_file system_open_dir(const char* path, std::string& name) {
  const std::string whole = path;
  const std::size_t sep = whole.find_last_of("/\\");
  std::string dir = ".";
  name = whole;
  if (sep != std::string::npos) {
    dir = whole.substr(0, sep + 1);  // "C:\" keeps its separator, as the root it is
    name = whole.substr(sep + 1);
  } else if (whole.size() >= 2 && whole[1] == ':') {
    dir = whole.substr(0, 2);  // the drive's current directory
    name = whole.substr(2);
  }
  if (name.empty()) name = ".";
  // No delete sharing: while it is held, the directory stays where it is.
  const HANDLE h =
      open_name(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (h == INVALID_HANDLE_VALUE) return NO_FILE;
  std::wstring known = wide_name(dir.c_str());
  if (!known.empty() && (known.back() == L'\\' || known.back() == L'/')) known.pop_back();
  opened_dirs()[h] = known;
  return file_of(h);
}

os_file system_open_in(os_file dir, const char* name, bool follow_link) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = open_full(path_in(dir, name), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return NO_FILE;
  }
  if (!follow_link && is_reparse_point(h)) {
    CloseHandle(h);
    errno = ELOOP;
    return NO_FILE;
  }
  return file_of(h);
}

bool system_status(os_file f, file_status& out) { return status_of(handle_of(f), out); }

bool system_look_up(os_file dir, const char* name, name_status& out) {
  // Looked at without being opened for reading: attributes and owner only, and the
  // backup flag lets a directory be looked at too.
  constexpr DWORD LOOK = FILE_READ_ATTRIBUTES | READ_CONTROL;
  const std::wstring path = path_in(dir, name);
  const HANDLE h = open_full(path, LOOK, SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return false;
  out = name_status{};
  out.link = is_reparse_point(h);
  bool known = true;
  if (out.link) {
    CloseHandle(h);
    const HANDLE target = open_full(path, LOOK, SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (target == INVALID_HANDLE_VALUE) return false;
    out.link_text = utf8_of(final_path(target));
    known = status_of(target, out.target);
    CloseHandle(target);
    return known;
  }
  known = status_of(h, out.target);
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

int system_set_size(os_file f, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle_of(f), FileEndOfFileInfo, &end, sizeof end)) return 0;
  set_errno_from_last_error();
  return -1;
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

// Windows locks are mandatory: one byte far past any pilot file's end, so that the
// lock keeps out only another KESTREL, never a reader or a writer of the file.
constexpr std::uint64_t LOCK_OFFSET = std::uint64_t{1} << 62;

lock_result system_lock(os_file f, int wait_ms) {
  constexpr DWORD STEP_MS = 10;
  for (long waited = 0;; waited += STEP_MS) {
    OVERLAPPED where = at_offset(LOCK_OFFSET);
    if (LockFileEx(handle_of(f), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
      return lock_result::locked;
    const DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) return lock_result::unsupported;
    if (waited >= wait_ms) return lock_result::busy;
    Sleep(STEP_MS);
  }
}

void system_unlock(os_file f) {
  OVERLAPPED where = at_offset(LOCK_OFFSET);
  UnlockFileEx(handle_of(f), 0, 1, 0, &where);
}

// The longest name a folder takes, in UTF-16 units.
constexpr std::size_t LONGEST_NAME = 255;

// The UTF-16 units of a UTF-8 text: two for a character past U+FFFF.
std::size_t utf16_length(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // a character starts here
    if ((c & 0xF8) == 0xF0) ++units;  // and needs a surrogate pair
  }
  return units;
}

// The prefix cut, between characters, to at most room UTF-16 units.
std::string fitted_prefix(const std::string& prefix, std::size_t room) {
  std::string out;
  for (std::size_t i = 0; i < prefix.size();) {
    std::size_t next = i + 1;
    while (next < prefix.size() && (static_cast<unsigned char>(prefix[next]) & 0xC0) == 0x80) ++next;
    const std::string character = prefix.substr(i, next - i);
    if (utf16_length(out + character) > room) break;
    out += character;
    i = next;
  }
  return out;
}

// The copy starts with the directory's inherited access rights, and takes the
// file's own in copy_rights; a file the program could open for writing is not
// read-only. Its name is cut where the mark would not fit after the prefix.
// A sparse file's copy is made sparse too, so that the holes the copy skips stay
// holes; where the drive keeps none, nothing changes.
void sparse_like(HANDLE like, HANDLE copy) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(like, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) return;
  DWORD ignored = 0;
  DeviceIoControl(copy, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
}

os_file system_create_new(os_file dir, const char* prefix, os_file like, std::string& made) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string mark = "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    made = fitted_prefix(prefix, LONGEST_NAME - mark.size()) + mark;
    // CREATE_NEW never opens what is there, a reparse point included.
    const HANDLE h = open_full(path_in(dir, made.c_str()), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      sparse_like(handle_of(like), h);
      return file_of(h);
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  set_errno_from_last_error();
  return NO_FILE;
}

// A reparse point at to is replaced as a name, never followed; the rename reaches
// the disk before it returns, which stands for the directory's sync.
int system_rename_in(os_file dir, const char* from, const char* to) {
  const std::wstring source = path_in(dir, from);
  const std::wstring target = path_in(dir, to);
  if (!source.empty() && !target.empty() &&
      MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  set_errno_from_last_error();
  return -1;
}

int system_remove_in(os_file dir, const char* name) {
  const std::wstring path = path_in(dir, name);
  if (!path.empty() && DeleteFileW(path.c_str())) return 0;
  set_errno_from_last_error();
  return -1;
}

int system_sync_dir(os_file) { return 0; }

// The first allocated range at or after offset; a file that is not sparse is one
// range, and a drive that cannot tell counts every byte as data.
std::int64_t system_next_data(os_file f, std::uint64_t offset) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(f), &size)) {
    set_errno_from_last_error();
    return -1;
  }
  const auto end = static_cast<std::uint64_t>(size.QuadPart);
  if (offset >= end) return static_cast<std::int64_t>(offset);
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  query.Length.QuadPart = static_cast<LONGLONG>(end - offset);
  FILE_ALLOCATED_RANGE_BUFFER first{};
  DWORD got = 0;
  const BOOL ok = DeviceIoControl(handle_of(f), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &first,
                                  sizeof first, &got, nullptr);
  if (!ok && GetLastError() != ERROR_MORE_DATA) return static_cast<std::int64_t>(offset);
  if (got < sizeof first) return static_cast<std::int64_t>(end);  // only a hole ahead
  return std::max<std::int64_t>(first.FileOffset.QuadPart, static_cast<std::int64_t>(offset));
}

// The file's access list, as its own and protected from the folder's: whoever may
// not read the file may not read its copy. A drive that keeps no access lists
// (FAT32, exFAT) has none to copy; one that cannot be given to the copy fails it.
int system_copy_rights(os_file from, os_file to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(handle_of(from), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &sd) != ERROR_SUCCESS)
    return 0;
  const DWORD done = dacl == nullptr ? ERROR_SUCCESS
                                     : SetSecurityInfo(handle_of(to), SE_FILE_OBJECT,
                                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                       nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  if (done == ERROR_SUCCESS) return 0;
  errno = done == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}

// A process that has ended, or never was: its id opens no process, or one that
// has an exit code.
bool has_ended(DWORD pid) {
  const HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (p == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(p, &code) && code != STILL_ACTIVE;
  CloseHandle(p);
  return ended;
}

// The copies create_new made for prefix, "<prefix>.<process id>-<counter>" or the
// prefix cut to fit, of a process that is no longer running.
void system_remove_stale(os_file dir, const char* prefix) {
  const std::string whole = prefix;
  // Every name that begins as the shortest cut form could.
  const std::string pattern = fitted_prefix(whole, LONGEST_NAME - 24) + "*.*-*";
  const std::wstring wanted = path_in(dir, pattern.c_str());
  if (wanted.empty()) return;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wanted.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string name = utf8_of(found.cFileName);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string before = name.substr(0, dot);
    const std::string mark = name.substr(dot + 1);
    const bool cut = before.size() < whole.size() && whole.compare(0, before.size(), before) == 0 &&
                     utf16_length(name) + 2 > LONGEST_NAME;
    if (before != whole && !cut) continue;
    const std::size_t dash = mark.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == mark.size()) continue;
    if (mark.find_first_not_of("0123456789-") != std::string::npos || mark.find('-', dash + 1) != std::string::npos)
      continue;
    const DWORD pid = static_cast<DWORD>(std::strtoul(mark.c_str(), nullptr, 10));
    if (pid == GetCurrentProcessId() || !has_ended(pid)) continue;
    const std::wstring stale = path_in(dir, name.c_str());
    if (!stale.empty()) DeleteFileW(stale.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

constexpr pilot_io SYSTEM_IO{
    .open_dir = system_open_dir,
    .open_in = system_open_in,
    .status = system_status,
    .look_up = system_look_up,
    .read = system_read,
    .read_at = system_read_at,
    .write_at = system_write_at,
    .set_size = system_set_size,
    .sync = system_sync,
    .full_sync = system_full_sync,
    .close = system_close,
    .lock = system_lock,
    .unlock = system_unlock,
    .create_new = system_create_new,
    .rename_in = system_rename_in,
    .remove_in = system_remove_in,
    .sync_dir = system_sync_dir,
    .copy_rights = system_copy_rights,
    .next_data = system_next_data,
    .remove_stale = system_remove_stale,
    // A held directory cannot be moved, so the path always leads to it.
    .look_up_dir = nullptr,
};

}  // namespace

const pilot_io& system_pilot_io() { return SYSTEM_IO; }
