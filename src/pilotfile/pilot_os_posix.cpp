// The pilot file's calls on a POSIX system: descriptors, a directory held open and
// names looked up in it (openat, fstatat), pread and pwrite, open-file-description
// locks; for the backup, holes found with SEEK_DATA, and on Linux the extended
// attributes (an ACL among them) copied with the plain xattr calls.
#include "pilotfile/pilot_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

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

// path's directory part ("." for a bare name) and its last part.
void split_path(const char* path, std::string& dir, std::string& name) {
  const std::string whole = path;
  const std::size_t slash = whole.rfind('/');
  dir = ".";
  name = whole;
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : whole.substr(0, slash);
    name = whole.substr(slash + 1);
  }
  // "dir/" names the directory itself, which is no pilot file.
  if (name.empty()) name = ".";
}

os_file system_open_dir(const char* path, std::string& name) {
  std::string dir;
  split_path(path, dir, name);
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

// The mark of a file create_new made: ".<process id>-<counter>" after the prefix.
std::string own_mark(long pid, unsigned counter) {
  return "." + std::to_string(pid) + "-" + std::to_string(counter);
}

// The longest name the directory takes; 255 where it does not say.
std::size_t longest_name(int dir) {
  const long most = ::fpathconf(dir, _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// The prefix cut so that the mark still fits after it, never inside a UTF-8
// character: a file system that takes only UTF-8 names refuses a broken one.
std::string fitted_prefix(const std::string& prefix, std::size_t room) {
  if (prefix.size() <= room) return prefix;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80) --cut;
  return prefix.substr(0, cut);
}

os_file system_create_new(os_file dir, const char* prefix, os_file like, std::string& made) {
  struct stat model {};
  if (::fstat(fd_of(like), &model) != 0) return NO_FILE;
  const std::size_t most = longest_name(fd_of(dir));
  // A name of our own: the process id and a counter, tried until one is free.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string mark = own_mark(::getpid(), counter++);
    if (mark.size() >= most) break;
    made = fitted_prefix(prefix, most - mark.size()) + mark;
    // Private until the copy is whole and has the file's rights (copy_rights).
    const int fd = ::openat(fd_of(dir), made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return NO_FILE;
    // Root saving someone's file keeps the backup theirs; anyone else cannot, and
    // needs not: the backup is theirs already.
    if (model.st_uid != ::geteuid() || model.st_gid != ::getegid()) (void)!::fchown(fd, model.st_uid, model.st_gid);
    return fd;
  }
  errno = EEXIST;
  return NO_FILE;
}

// A name create_new gave for prefix, and the process it named; 0 when it is none.
long maker_of(const std::string& name, const std::string& prefix, std::size_t most) {
  const std::size_t dot = name.rfind('.');
  const std::size_t dash = name.rfind('-');
  if (dot == std::string::npos || dash == std::string::npos || dash < dot + 2 || dash + 1 == name.size()) return 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (i != dash && (name[i] < '0' || name[i] > '9')) return 0;
  // The whole prefix, or one cut to fit: then the name is within a character of
  // the longest one the directory takes.
  const std::string before = name.substr(0, dot);
  const bool whole = before == prefix;
  const bool cut = !before.empty() && before.size() < prefix.size() && prefix.compare(0, before.size(), before) == 0 &&
                   name.size() + 4 > most;
  if (!whole && !cut) return 0;
  // An id no process can have is no mark of ours (and would name a group to kill).
  const long pid = std::strtol(name.c_str() + dot + 1, nullptr, 10);
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

bool is_running(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

void system_remove_stale(os_file dir, const char* prefix) {
  const int listing = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const std::size_t most = longest_name(listing);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(entries)) {
    const long pid = maker_of(e->d_name, prefix, most);
    if (pid <= 0 || pid == ::getpid() || is_running(pid)) continue;
    struct stat st {};
    // Only a file this user could have made: never a link, never another's file.
    if (::fstatat(listing, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != ::geteuid() && ::geteuid() != 0) continue;
    stale.emplace_back(e->d_name);
  }
  for (const std::string& name : stale) ::unlinkat(listing, name.c_str(), 0);
  ::closedir(entries);
}

#if defined(__linux__)
// An ACL is kept as this attribute; the others are copied as they come.
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

std::vector<char> attribute_of(int fd, const char* name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return {};
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0 && static_cast<std::size_t>(got) <= value.size()) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (got < 0 && errno != ERANGE) return {};
  }
}

std::vector<char> attribute_names(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};
  }
}

// Every extended attribute the file system lets us copy; true when the file had
// an ACL and the copy has it too, or the file had none.
bool copy_attributes(int from, int to) {
  bool acl_kept = true;
  const std::vector<char> names = attribute_names(from);
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const std::vector<char> value = attribute_of(from, name);
    const bool copied = ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    if (std::strcmp(name, ACCESS_ACL) == 0) acl_kept = copied;
  }
  return acl_kept;
}
#else
// No attribute calls known here: the permission bits are all that is copied.
bool copy_attributes(int, int) { return true; }
#endif

// The permission bits go on first; an ACL copied after them sets the same bits
// with its entries. An ACL that could not be copied may have denied someone the
// bits allow: the copy is then its owner's alone.
int system_copy_rights(os_file from, os_file to) {
  struct stat model {};
  if (::fstat(fd_of(from), &model) != 0) return -1;
  const mode_t bits = model.st_mode & 0777;
  if (::fchmod(fd_of(to), bits & 0700) != 0) return -1;
  if (!copy_attributes(fd_of(from), fd_of(to))) return 0;
  return ::fchmod(fd_of(to), bits);
}

std::int64_t system_next_data(os_file f, std::uint64_t offset) {
#if defined(SEEK_DATA)
  const off_t at = ::lseek(fd_of(f), static_cast<off_t>(offset), SEEK_DATA);
  if (at >= 0) return at;
  if (errno == ENXIO) {
    struct stat st {};
    return ::fstat(fd_of(f), &st) == 0 ? std::max<std::int64_t>(st.st_size, static_cast<std::int64_t>(offset)) : -1;
  }
  // A file system that cannot tell: every byte counts as data.
  if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return static_cast<std::int64_t>(offset);
  return -1;
#else
  static_cast<void>(f);
  return static_cast<std::int64_t>(offset);
#endif
}

bool system_look_up_dir(const char* path, name_status& out) {
  std::string dir, name;
  split_path(path, dir, name);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  out = name_status{};
  out.link = S_ISLNK(st.st_mode);
  if (out.link) {
    char text[4096];
    const ssize_t n = ::readlink(dir.c_str(), text, sizeof text);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof text) return false;
    out.link_text.assign(text, static_cast<std::size_t>(n));
    if (::stat(dir.c_str(), &st) != 0) return false;
  }
  out.target = status_of(st, -1);
  return true;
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
    .copy_rights = system_copy_rights,
    .next_data = system_next_data,
    .remove_stale = system_remove_stale,
    .look_up_dir = system_look_up_dir,
};

}  // namespace

const pilot_io& system_pilot_io() { return SYSTEM_IO; }
