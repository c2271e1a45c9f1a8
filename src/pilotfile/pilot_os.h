// The operating system's side of the pilot file: the few calls a load and a save
// make, in plain types. Each system has its own .cpp behind this one table, and
// nothing else in the program touches the file's system calls.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file: a descriptor, or whatever handle the system gives.
using os_file = std::intptr_t;
inline constexpr os_file NO_FILE = -1;

// Which file a name or a handle stands for: device and inode, or their equivalent.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const file_identity&) const = default;
};

enum class file_kind : std::uint8_t {
  regular,  // a file on a disk
  device,   // a block device, or a character device that is not a terminal
  other,    // a directory, FIFO, socket or terminal: a read may wait for ever
};

struct file_status {
  file_kind kind = file_kind::other;
  file_identity id;
};

// The calls, one pointer each, so that a test can make any of them answer as a
// failing or a different file would. Counts are bytes, or -1 with errno set.
struct pilot_io {
  // Read and write; never created or truncated, and never waiting to open. NO_FILE
  // when that fails.
  os_file (*open)(const char* path);
  bool (*status)(os_file f, file_status& out);
  // False when the path names no file, or none that can be looked at.
  bool (*path_status)(const char* path, file_status& out);
  std::int64_t (*read)(os_file f, void* data, std::size_t size);  // from where it stands
  std::int64_t (*read_at)(os_file f, void* data, std::size_t size, std::uint64_t offset);
  std::int64_t (*write_at)(os_file f, const void* data, std::size_t size, std::uint64_t offset);
  int (*sync)(os_file f);  // 0, or -1 with errno
  // The bytes through the drive's own cache onto the medium as well, where sync
  // leaves them in it (macOS: F_FULLFSYNC). 0, or -1 with errno; ENOTSUP where the
  // system has no such call.
  int (*full_sync)(os_file f);
  int (*close)(os_file f);  // 0, or -1 with errno
};

// The system's own calls.
const pilot_io& system_pilot_io();
