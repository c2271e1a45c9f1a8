// The pilot file's calls on a POSIX system: descriptors, stat, pread and pwrite.
#include "pilotfile/pilot_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int fd_of(os_file f) { return static_cast<int>(f); }

file_kind kind_of(const struct stat& st, int fd) {
  if (S_ISREG(st.st_mode)) return file_kind::regular;
  if (S_ISBLK(st.st_mode)) return file_kind::device;
  // A terminal, /dev/stdin among them, is a character device that waits for keys.
  if (S_ISCHR(st.st_mode)) return fd >= 0 && ::isatty(fd) ? file_kind::other : file_kind::device;
  return file_kind::other;
}

file_status status_of(const struct stat& st, int fd) {
  return file_status{kind_of(st, fd), file_identity{static_cast<std::uint64_t>(st.st_dev),
                                                    static_cast<std::uint64_t>(st.st_ino)}};
}

os_file system_open(const char* path) {
  // O_NONBLOCK only for the open itself, which could otherwise wait on a serial
  // line; O_NOCTTY so that a terminal given by mistake never becomes ours.
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return NO_FILE;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return NO_FILE;
  }
  return fd;
}

bool system_status(os_file f, file_status& out) {
  struct stat st {};
  if (::fstat(fd_of(f), &st) != 0) return false;
  out = status_of(st, fd_of(f));
  return true;
}

bool system_path_status(const char* path, file_status& out) {
  struct stat st {};
  if (::stat(path, &st) != 0) return false;
  // Without an open descriptor a character device cannot be asked whether it is a
  // terminal; only a regular file matters to a caller of this one.
  out = status_of(st, -1);
  return true;
}

std::int64_t system_read(os_file f, void* data, std::size_t size) { return ::read(fd_of(f), data, size); }

std::int64_t system_read_at(os_file f, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd_of(f), data, size, static_cast<off_t>(offset));
}

std::int64_t system_write_at(os_file f, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd_of(f), data, size, static_cast<off_t>(offset));
}

int system_sync(os_file f) { return ::fsync(fd_of(f)); }

int system_full_sync(os_file f) {
#ifdef F_FULLFSYNC
  return ::fcntl(fd_of(f), F_FULLFSYNC);
#else
  static_cast<void>(f);
  errno = ENOTSUP;
  return -1;
#endif
}
int system_close(os_file f) { return ::close(fd_of(f)); }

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
