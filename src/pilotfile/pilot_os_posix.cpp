// The pilot file's calls on a POSIX system: descriptors, a directory held open and
// names looked up in it (openat, fstatat), pread and pwrite, open-file-description
// locks.
#include "pilotfile/pilot_os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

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
  file_status out;
  out.kind = kind_of(st, fd);
  out.id = file_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  const auto uid = static_cast<std::uint64_t>(st.st_uid);
  std::memcpy(out.owner.bytes.data(), &uid, sizeof uid);
  out.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return out;
}

// O_NONBLOCK only for the open itself, which could otherwise wait on a serial line
// or a FIFO; O_NOCTTY so that a terminal given by mistake never becomes ours.
int open_without_waiting(int dir, const char* name, int flags) {
  const int fd = ::openat(dir, name, flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Only a lookup is needed of the directory, which a reader without the right to
// list it may still do where the system has a flag for that.
int open_directory(const char* path) {
#if defined(O_PATH)
  constexpr int LOOKUP_ONLY = O_PATH;
#elif defined(O_SEARCH)
  constexpr int LOOKUP_ONLY = O_SEARCH;
#else
  constexpr int LOOKUP_ONLY = O_RDONLY;
#endif
  return ::open(path, LOOKUP_ONLY | O_DIRECTORY | O_CLOEXEC);
}

os_file system_open_dir(const char* path, std::string& name) {
  const std::string whole = path;
  const std::size_t slash = whole.rfind('/');
  std::string dir = ".";
  name = whole;
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : whole.substr(0, slash);
    name = whole.substr(slash + 1);
  }
  // "dir/" names the directory itself, which is no pilot file.
  if (name.empty()) name = ".";
  const int fd = open_directory(dir.c_str());
  return fd < 0 ? NO_FILE : fd;
}

os_file system_open_in(os_file dir, const char* name, bool follow_link) {
  const int fd = open_without_waiting(fd_of(dir), name, O_RDWR | (follow_link ? 0 : O_NOFOLLOW));
  return fd < 0 ? NO_FILE : fd;
}

bool system_status(os_file f, file_status& out) {
  struct stat st {};
  if (::fstat(fd_of(f), &st) != 0) return false;
  out = status_of(st, fd_of(f));
  return true;
}

bool system_look_up(os_file dir, const char* name, name_status& out) {
  struct stat st {};
  if (::fstatat(fd_of(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  out = name_status{};
  out.link = S_ISLNK(st.st_mode);
  if (out.link) {
    char text[4096];
    const ssize_t n = ::readlinkat(fd_of(dir), name, text, sizeof text);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof text) return false;
    out.link_text.assign(text, static_cast<std::size_t>(n));
    if (::fstatat(fd_of(dir), name, &st, 0) != 0) return false;
  }
  // Without an open descriptor a character device cannot be asked whether it is a
  // terminal; only a regular file matters to a caller of this one.
  out.target = status_of(st, -1);
  return true;
}

std::int64_t system_read(os_file f, void* data, std::size_t size) { return ::read(fd_of(f), data, size); }

std::int64_t system_read_at(os_file f, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd_of(f), data, size, static_cast<off_t>(offset));
}

std::int64_t system_write_at(os_file f, const void* data, std::size_t size, std::uint64_t offset) {
  // A file size limit would otherwise kill the program in the middle of a save, the
  // terminal left raw; ignored, the write fails and the save puts the old bytes back.
  static const bool size_signal_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)size_signal_ignored;
  return ::pwrite(fd_of(f), data, size, static_cast<off_t>(offset));
}

int system_set_size(os_file f, std::uint64_t size) { return ::ftruncate(fd_of(f), static_cast<off_t>(size)); }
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

// Locks that belong to the open file, not to the process: two KESTRELs exclude each
// other, and closing another descriptor of the same file never drops ours. Where
// the system has no such fcntl lock, flock gives the same.
bool try_lock(int fd, bool& unsupported) {
#if defined(F_OFD_SETLK)
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return true;
#else
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
#endif
  unsupported = errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK && errno != EINTR;
  return false;
}

lock_result system_lock(os_file f, int wait_ms) {
  constexpr long STEP_MS = 10;
  for (long waited = 0;; waited += STEP_MS) {
    bool unsupported = false;
    if (try_lock(fd_of(f), unsupported)) return lock_result::locked;
    if (unsupported) return lock_result::unsupported;
    if (waited >= wait_ms) return lock_result::busy;
    const timespec step{0, STEP_MS * 1'000'000L};
    ::nanosleep(&step, nullptr);
  }
}

void system_unlock(os_file f) {
#if defined(F_OFD_SETLK)
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(fd_of(f), F_OFD_SETLK, &whole);
#else
  ::flock(fd_of(f), LOCK_UN);
#endif
}

os_file system_create_new(os_file dir, const char* prefix, os_file like, std::string& made) {
  struct stat model {};
  if (::fstat(fd_of(like), &model) != 0) return NO_FILE;
  const mode_t bits = model.st_mode & 0777;
  // A name of our own: the process id and a counter, tried until one is free.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = std::string(prefix) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::openat(fd_of(dir), made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return NO_FILE;
    // Root saving someone's file keeps the backup theirs; anyone else cannot, and
    // needs not: the backup is theirs already.
    if (model.st_uid != ::geteuid() || model.st_gid != ::getegid()) (void)!::fchown(fd, model.st_uid, model.st_gid);
    // The umask does not apply: the backup is as private or as shared as the file.
    if (::fchmod(fd, bits) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlinkat(fd_of(dir), made.c_str(), 0);
      errno = err;
      return NO_FILE;
    }
    return fd;
  }
  errno = EEXIST;
  return NO_FILE;
}

int system_rename_in(os_file dir, const char* from, const char* to) {
  return ::renameat(fd_of(dir), from, fd_of(dir), to);
}

int system_remove_in(os_file dir, const char* name) { return ::unlinkat(fd_of(dir), name, 0); }

// The directory held for lookups may not be readable as a file: a descriptor that
// can be synced is opened for the moment.
int system_sync_dir(os_file dir) {
  const int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  // Some file systems cannot sync a directory at all; the rename is as safe there
  // as it can be made.
  return synced == 0 || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP ? 0 : -1;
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
};

}  // namespace

const pilot_io& system_pilot_io() { return SYSTEM_IO; }
