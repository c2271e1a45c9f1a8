// The operating system's side of the pilot file: the few calls a load and a save
// make, in plain types. Each system has its own .cpp behind this one table, and
// nothing else in the program touches the file's system calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// An open file: a descriptor, or whatever handle the system gives.
using os_file = std::intptr_t;
inline constexpr os_file NO_FILE = -1;

// Which file a name or a handle stands for: device and inode, or their equivalent.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const file_identity&) const = default;
};

// Who owns a file, as the system names users: a user id, or a security identifier's
// bytes (at most 68 of them).
struct file_owner {
  std::array<std::uint8_t, 68> bytes{};
  bool operator==(const file_owner&) const = default;
};

enum class file_kind : std::uint8_t {
  regular,  // a file on a disk
  device,   // a block device, or a character device that is not a terminal
  other,    // a directory, FIFO, socket or terminal: a read may wait for ever
};

struct file_status {
  file_kind kind = file_kind::other;
  file_identity id;
  file_owner owner;
  std::uint64_t size = 0;
  bool operator==(const file_status&) const = default;
};

// What a name in a directory stands for, looked at without opening it.
struct name_status {
  bool link = false;      // a symbolic link (or reparse point) itself
  std::string link_text;  // where the link points, when it is one
  file_status target;     // the file the name leads to, the link followed
};

enum class lock_result : std::uint8_t {
  locked,
  busy,         // another holder kept it for the whole wait
  unsupported,  // this file or file system has no such locks
};

// The calls, one pointer each, so that a test can make any of them answer as a
// failing or a different file would. Counts are bytes, or -1 with errno set.
struct pilot_io {
  // The directory that path's last part is found in, held open so that a name can
  // later be looked up there and nowhere else; that last part goes to name.
  // NO_FILE when it cannot be opened.
  os_file (*open_dir)(const char* path, std::string& name);
  // Opens name in dir for reading and writing: never created or truncated, never
  // waiting to open, and a symbolic link is followed only when follow_link says so.
  // NO_FILE when that fails.
  os_file (*open_in)(os_file dir, const char* name, bool follow_link);
  bool (*status)(os_file f, file_status& out);
  // False when the name stands for no file, or for none that can be looked at.
  bool (*look_up)(os_file dir, const char* name, name_status& out);
  std::int64_t (*read)(os_file f, void* data, std::size_t size);  // from where it stands
  std::int64_t (*read_at)(os_file f, void* data, std::size_t size, std::uint64_t offset);
  std::int64_t (*write_at)(os_file f, const void* data, std::size_t size, std::uint64_t offset);
  int (*set_size)(os_file f, std::uint64_t size);  // 0, or -1 with errno
  int (*sync)(os_file f);  // 0, or -1 with errno
  // The bytes through the drive's own cache onto the medium as well, where sync
  // leaves them in it (macOS: F_FULLFSYNC). 0, or -1 with errno; ENOTSUP where the
  // system has no such call.
  int (*full_sync)(os_file f);
  int (*close)(os_file f);  // 0, or -1 with errno
  // An advisory lock that every KESTREL takes on the file it saves, waiting at most
  // wait_ms for it; it never stops another program reading or writing.
  lock_result (*lock)(os_file f, int wait_ms);
  void (*unlock)(os_file f);
  // A new file in dir, made for writing, private to its owner (like's owner where
  // the system lets it) and never through a link, under a name no other file has:
  // prefix and this process's own mark where that fits the directory's longest
  // name, a shorter name of the same mark where it does not; the name goes to
  // made. Null, with the three after it, where no file can be made beside the
  // pilot file (a web page): then no backup is kept, and none is missed.
  os_file (*create_new)(os_file dir, const char* prefix, os_file like, std::string& made);
  // Renames from over to in dir; a link at to is replaced, never followed.
  int (*rename_in)(os_file dir, const char* from, const char* to);
  int (*remove_in)(os_file dir, const char* name);
  int (*sync_dir)(os_file dir);
  // Gives to the access rights and extended attributes of from, as far as the
  // system and the file system keep them, never wider access than from has: the
  // permission bits at least, or -1 with errno. Null where create_new gives a
  // file its rights by itself.
  int (*copy_rights)(os_file from, os_file to);
  // Where the next byte of data at or after offset is, a hole skipped: offset
  // itself where the system cannot tell, the size when only a hole follows, or -1
  // with errno. Null where no file has holes.
  std::int64_t (*next_data)(os_file f, std::uint64_t offset);
  // Removes the files that create_new made for prefix in dir for a process that
  // is no longer running. Null where none can be left behind.
  void (*remove_stale)(os_file dir, const char* prefix);
  // What the directory part of path stands for now, looked at by that path: its
  // last part a link or not, and the directory it leads to. False when it leads
  // to none. Null where a directory held open cannot be moved (then the path
  // always leads to it).
  bool (*look_up_dir)(const char* path, name_status& out);
};

// The system's own calls.
const pilot_io& system_pilot_io();
