#include "pilotfile/pilot_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The file of the run, from its load to its close.
//
// A load resets it, then sets everything: the directory, the name and whether it
// was a link, the open file, its status and owner, the image read and on_disk as
// the same bytes. The editors change only image. A save reads dir, name,
// name_was_link, link_text, owner and on_disk to decide what it may write over;
// once it has written, on_disk is the image and saved_once is set, and a save to
// a file that took the name makes that file the stream and its status the
// stream's. A backup that fails records why in backup_errno. The close closes the
// stream and the directory and resets it all, the image with it.
struct loaded_file {
  pilot_image image{};         // the image the editors change; zero until the load
  os_file stream = NO_FILE;    // the pilot file, open for reading and writing
  // The directory the name was found in, held open, so that a directory renamed
  // or swapped above it changes nothing: every later look-up is made in it.
  os_file dir = NO_FILE;
  std::string name;            // the file's name in dir: the path's last part
  bool name_was_link = false;  // that name was a symbolic link at the load
  std::string link_text;       // where it pointed then, when it was one
  file_status status;          // the stream's kind, identity, owner and size
  file_owner owner;            // the file's owner at the load: a save writes no other's file
  pilot_image on_disk{};       // the first bytes as the last load or save left them on the disk
  bool saved_once = false;     // a save of this run succeeded: on_disk holds bytes it wrote
  int backup_errno = 0;        // why the first backup that could not be kept failed, or 0
};

loaded_file the_file;

// The one reset: every field back to its value before a load.
void reset_loaded_file() { the_file = loaded_file{}; }

// The system calls every step above makes; a test replaces them (set_pilot_io),
// and neither a load nor a close touches them.
pilot_io io = system_pilot_io();

// Another KESTREL saving holds the lock for a few milliseconds; one that holds it
// longer is stuck, and the player is asked again rather than kept waiting.
constexpr int LOCK_WAIT_MS = 1000;

// A device that cannot be synced at all (/dev/null, /dev/zero) has nothing more to
// make durable once the write went through.
bool sync_not_supported(int err) {
  return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == EROFS;
}

bool is_regular() { return the_file.status.kind == file_kind::regular; }

// Reads the first bytes of a file into img until it is full or the file ends, one
// read(into, size, offset) after another; answers the count.
template <typename read_some>
std::size_t read_image(pilot_image& img, read_some read) {
  std::size_t done = 0;
  while (done < img.size()) {
    const std::int64_t n = read(img.data() + done, img.size() - done, done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t read_image_at(os_file f, pilot_image& img) {
  return read_image(img, [f](void* data, std::size_t size, std::size_t at) { return io.read_at(f, data, size, at); });
}

// Writes size bytes at offset 0, only the rest of a short write again; answers the
// count written before a write failed, or size.
std::size_t write_from_start(os_file f, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = io.write_at(f, data + done, size - done, done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// One call writes the whole image: where the disk's blocks are smaller than the
// image, a write cut in two could leave half an old and half a new pilot file
// after a crash. When a write fails part-way (a full disk, a file size limit), the
// old bytes go back over the part written, and a file that was shorter is cut back
// to its old size, so that a failed save leaves the file as it was.
bool write_image(os_file f, const file_look& old) {
  const std::size_t done = write_from_start(f, the_file.image.data(), the_file.image.size());
  if (done == the_file.image.size()) return true;
  if (done > 0 && old.what == file_look::found::file) {
    write_from_start(f, old.first.data(), std::min(done, old.read_count));
    if (old.status.kind == file_kind::regular && old.status.size < done) io.set_size(f, old.status.size);
    io.sync(f);
  }
  return false;
}

// A full sync that the file system does not take (or the system lacks) leaves the
// plain sync to do what it can; a device may answer it as an unknown request.
bool full_sync_refused(int err) { return sync_not_supported(err) || err == ENOTTY; }

// On a regular file every refused sync means the bytes may not be on the disk.
// Where the plain sync leaves them in the drive's cache (macOS), a power cut could
// still take a save reported done, so the full sync comes first.
bool synced(os_file f, file_kind kind) {
  if (io.full_sync(f) == 0) return true;
  if (!full_sync_refused(errno)) return false;
  if (io.sync(f) == 0) return true;
  return kind != file_kind::regular && sync_not_supported(errno);
}

// What the loaded name stands for now, found only in the directory it was found in
// at load. A symbolic link is followed only when the name was that same link at
// load. Another file than the open one may be written only when it is a regular
// file of the open file's owner: whoever can swap files in the directory must not
// be able to aim a save run by someone else at a file of their choosing. f is the
// file a save would write: the open file, or a new one to be closed by the caller.
file_look::found find_named_file(os_file& f, file_status& st) {
  f = NO_FILE;
  name_status named;
  if (the_file.dir == NO_FILE || !io.look_up(the_file.dir, the_file.name.c_str(), named)) return file_look::found::none;
  st = named.target;
  if (named.link && !(the_file.name_was_link && named.link_text == the_file.link_text)) return file_look::found::refused;
  if (named.target.kind != file_kind::regular) return file_look::found::refused;
  if (named.target.id == the_file.status.id) {
    f = the_file.stream;
    return io.status(f, st) ? file_look::found::file : file_look::found::refused;
  }
  const os_file other = io.open_in(the_file.dir, the_file.name.c_str(), named.link);
  if (other == NO_FILE) return file_look::found::refused;
  if (!io.status(other, st) || st.kind != file_kind::regular || st.id != named.target.id ||
      st.owner != the_file.owner) {
    io.close(other);
    return file_look::found::refused;
  }
  f = other;
  return file_look::found::file;
}

void close_unless_stream(os_file f) {
  if (f != NO_FILE && f != the_file.stream) io.close(f);
}

// What f holds now, as a look shows it.
file_look look_through(file_look::found what, os_file f, const file_status& st) {
  file_look look;
  look.what = what;
  look.status = st;
  if (what == file_look::found::file) look.read_count = read_image_at(f, look.first);
  if (what != file_look::found::file || f != the_file.stream) {
    look.change = file_change::replaced_or_deleted;
  } else if (look.read_count != PILOT_FILE_SIZE || look.first != the_file.on_disk) {
    look.change = file_change::changed_in_place;
  }
  return look;
}

// The whole of what f holds now, every byte past the image too, kept beside it as
// NAME.bak: written to a new file, synced, renamed over the old backup (a link
// there is replaced, not followed), the directory synced. 0, or why not.
int keep_backup(os_file f) {
  if (io.create_new == nullptr) return 0;
  const std::string backup = the_file.name + BACKUP_SUFFIX;
  std::string made;
  const os_file copy = io.create_new(the_file.dir, backup.c_str(), f, made);
  if (copy == NO_FILE) return errno != 0 ? errno : EIO;
  std::array<std::uint8_t, 65536> chunk;
  int err = 0;
  for (std::uint64_t at = 0; err == 0;) {
    const std::int64_t got = io.read_at(f, chunk.data(), chunk.size(), at);
    if (got < 0) err = errno;
    if (got <= 0) break;
    for (std::int64_t put = 0; err == 0 && put < got;) {
      const std::int64_t n = io.write_at(copy, chunk.data() + put, static_cast<std::size_t>(got - put), at + put);
      if (n <= 0) err = n < 0 ? errno : EIO;
      put += n > 0 ? n : 0;
    }
    at += static_cast<std::uint64_t>(got);
  }
  if (err == 0 && !synced(copy, file_kind::regular)) err = errno != 0 ? errno : EIO;
  if (io.close(copy) != 0 && err == 0) err = errno;
  if (err == 0 && io.rename_in(the_file.dir, made.c_str(), backup.c_str()) != 0) err = errno;
  if (err != 0) {
    io.remove_in(the_file.dir, made.c_str());
    return err;
  }
  return io.sync_dir(the_file.dir) == 0 ? 0 : errno;
}

// A device is never looked at: its look says only what it is, and the save writes
// it as it stands, with no backup.
bool is_device_look(const file_look& look) {
  return look.what == file_look::found::file && look.status.kind != file_kind::regular;
}

save_outcome save_to_device() {
  const lock_result lock = io.lock(the_file.stream, LOCK_WAIT_MS);
  if (lock == lock_result::busy) return save_outcome::changed;
  const bool written = write_from_start(the_file.stream, the_file.image.data(), the_file.image.size()) == the_file.image.size() &&
                       synced(the_file.stream, the_file.status.kind);
  if (lock == lock_result::locked) io.unlock(the_file.stream);
  if (!written) return save_outcome::failed;
  the_file.on_disk = the_file.image;
  the_file.saved_once = true;
  return save_outcome::saved;
}

}  // namespace

pilot_image& pilot_file() { return the_file.image; }

// ---- fields ----

std::uint32_t get_u32(const pilot_image& img, int offset) {
  return static_cast<std::uint32_t>(img[offset]) |
         static_cast<std::uint32_t>(img[offset + 1]) << 8 |
         static_cast<std::uint32_t>(img[offset + 2]) << 16 |
         static_cast<std::uint32_t>(img[offset + 3]) << 24;
}

void put_u32(pilot_image& img, int offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) img[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string pilot_name(const pilot_image& img, int p) {
  std::string name;
  for (int k = 0; k < NAME_LEN; ++k) {
    const std::uint8_t b = img[name_offset(p) + k];
    if (b == NAME_END) break;
    name.push_back(static_cast<char>(b));
  }
  return name;
}

bool slot_is_empty(const pilot_image& img, int p) {
  return img[name_offset(p)] == EMPTY_SLOT_MARK;
}

void write_missions_text(pilot_image& img, int p, std::uint32_t count) {
  // Filled from the last byte backwards: the digits end at the field's end.
  const int first = missions_text_offset(p);
  std::uint32_t rest = count;
  for (int i = MISSIONS_TEXT_LEN - 1; i >= 0; --i) {
    const bool digit = (i == MISSIONS_TEXT_LEN - 1) || rest != 0;
    img[first + i] = digit ? static_cast<std::uint8_t>('0' + rest % 10) : MISSIONS_TEXT_PAD;
    rest /= 10;
  }
}

// ---- the file on disk ----

void set_pilot_io(const pilot_io& replacement) { io = replacement; }

std::string load_pilot_file(const std::string& path) {
  close_pilot_stream();  // a stale file from an earlier run; and the reset
  the_file.dir = io.open_dir(path.c_str(), the_file.name);
  if (the_file.dir == NO_FILE) return MSG_OPEN_FAILED;
  name_status named;
  the_file.name_was_link = io.look_up(the_file.dir, the_file.name.c_str(), named) && named.link;
  the_file.link_text = the_file.name_was_link ? named.link_text : std::string();
  the_file.stream = io.open_in(the_file.dir, the_file.name.c_str(), true);
  // Looked at before the first read, which would never end on a pipe or a terminal.
  if (the_file.stream == NO_FILE || !io.status(the_file.stream, the_file.status) ||
      the_file.status.kind == file_kind::other) {
    close_pilot_stream();
    return MSG_OPEN_FAILED;
  }
  the_file.owner = the_file.status.owner;
  const std::size_t got = read_image(the_file.image, [](void* data, std::size_t size, std::size_t) {
    return io.read(the_file.stream, data, size);
  });
  if (got != PILOT_FILE_SIZE) return MSG_READ_FAILED;
  the_file.on_disk = the_file.image;
  return {};
}

file_look look_at_file() {
  if (the_file.stream == NO_FILE) return file_look{};
  if (!is_regular()) {
    file_look device;
    device.what = file_look::found::file;
    device.status = the_file.status;
    return device;
  }
  os_file f = NO_FILE;
  file_status st;
  const file_look::found what = find_named_file(f, st);
  const file_look look = look_through(what, f, st);
  close_unless_stream(f);
  return look;
}

file_change look_for_file_change() { return look_at_file().change; }

save_outcome save_over(const file_look& shown) {
  if (the_file.stream == NO_FILE) return save_outcome::failed;
  if (!is_regular()) return is_device_look(shown) ? save_to_device() : save_outcome::changed;
  os_file f = NO_FILE;
  file_status st;
  const file_look::found what = find_named_file(f, st);
  if (what != file_look::found::file) {
    // Nothing that may be written: a failure, once the player has seen that.
    return look_through(what, f, st) == shown ? save_outcome::failed : save_outcome::changed;
  }
  const lock_result lock = io.lock(f, LOCK_WAIT_MS);
  const auto done = [&](save_outcome outcome) {
    if (lock == lock_result::locked) io.unlock(f);
    close_unless_stream(f);
    return outcome;
  };
  if (lock == lock_result::busy) return done(save_outcome::changed);
  // Looked at again under the lock, immediately before the write: the y was for
  // what the question showed, and only that is written over.
  if (!io.status(f, st)) return done(save_outcome::failed);
  const file_look now = look_through(what, f, st);
  if (now != shown) return done(save_outcome::changed);
  if (!(the_file.saved_once && f == the_file.stream && now.change == file_change::none)) {
    const int err = keep_backup(f);
    if (err != 0 && the_file.backup_errno == 0) the_file.backup_errno = err;
  }
  if (!write_image(f, now) || !synced(f, file_kind::regular)) return done(save_outcome::failed);
  if (f != the_file.stream) {
    // Every save to the old file was synced, so its close can lose nothing.
    io.close(the_file.stream);
    the_file.stream = f;
    the_file.status = st;
  }
  the_file.on_disk = the_file.image;
  the_file.saved_once = true;
  return done(save_outcome::saved);
}

std::string write_pilot_file() {
  return save_over(look_at_file()) == save_outcome::saved ? std::string() : MSG_WRITE_FAILED;
}

bool edits_unsaved() { return the_file.stream != NO_FILE && the_file.image != the_file.on_disk; }

const pilot_image& pilot_file_as_saved() { return the_file.on_disk; }

std::string backup_failure() { return the_file.backup_errno == 0 ? std::string() : std::strerror(the_file.backup_errno); }

bool pilot_stream_is_open() { return the_file.stream != NO_FILE; }

int close_pilot_stream() {
  constexpr int CLOSE_FAILED = 255;  // a close's -1, cut to the 8 bits of an exit status
  const os_file dir = the_file.dir;
  const os_file stream = the_file.stream;
  reset_loaded_file();
  if (dir != NO_FILE) io.close(dir);
  if (stream == NO_FILE) return CLOSE_FAILED;
  return io.close(stream) == 0 ? 0 : CLOSE_FAILED;
}
