#include "pilotfile/pilot_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The file of the run, from its load to its close.
//
// A load resets it, then sets everything: the path, the folder held and what the
// path's folder part was, the name and whether it was a link, the open file, its
// status, owner and size, the image read and on_disk as the same bytes. The
// editors change only image. A save reads path, folder, dir, name, name_was_link,
// link_text, owner, size and on_disk to decide what it may write over; once it
// has written, on_disk is the image, size the file's and saved_once is set, and a
// save to a file that took the name (or a folder that took the path's place)
// makes that file the stream (that folder dir). A backup that fails records why in
// backup_errno, a save that fails in failure. The close closes the stream and the
// directory and resets it all, the image with it.
struct loaded_file {
  pilot_image image{};         // the image the editors change; zero until the load
  os_file stream = NO_FILE;    // the pilot file, open for reading and writing
  // The directory the name was found in, held open, so that a directory renamed
  // or swapped above it changes nothing: every later look-up is made in it while
  // the path still leads to it.
  os_file dir = NO_FILE;
  std::string name;            // the file's name in dir: the path's last part
  bool name_was_link = false;  // that name was a symbolic link at the load
  std::string link_text;       // where it pointed then, when it was one
  file_status status;          // the stream's kind, identity, owner and size
  file_owner owner;            // the file's owner at the load: a save writes no other's file
  pilot_image on_disk{};       // the first bytes as the last load or save left them on the disk
  bool saved_once = false;     // a save of this run succeeded: on_disk holds bytes it wrote
  int backup_errno = 0;        // why the first backup that could not be kept failed, or 0
  std::string path;            // the path the load was given, to find the folder by again
  bool folder_known = false;   // folder holds what the path's folder part was at the load
  name_status folder;          // that folder: a link or not, and which directory it is
  std::uint64_t size = 0;      // the file's size as the last load or save left it
  std::string failure;         // why the last save failed, for the player to read
  // Bytes past the first changed while a save copied the backup: the file counts
  // as changed in place until a save goes through.
  bool changed_past_image = false;
};

loaded_file the_file;

// The one reset: every field back to its value before a load.
void reset_loaded_file() { the_file = loaded_file{}; }

// The system calls every step below makes; a test replaces them (set_pilot_io),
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
// count written before a write failed, or size. err says why it stopped.
std::size_t write_from_start(os_file f, const std::uint8_t* data, std::size_t size, int& err) {
  std::size_t done = 0;
  err = 0;
  while (done < size) {
    const std::int64_t n = io.write_at(f, data + done, size - done, done);
    if (n <= 0) {
      // A write that takes nothing and says nothing has found no room.
      err = n < 0 && errno != 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The old bytes back over the part written, and a file that was shorter cut back to
// its old size, so that a failed save leaves the file as it was.
void put_back(os_file f, const file_look& old, std::size_t written) {
  if (written == 0 || old.what != file_look::found::file) return;
  int ignored = 0;
  write_from_start(f, old.first.data(), std::min(written, old.read_count), ignored);
  if (old.status.kind == file_kind::regular && old.status.size < written) io.set_size(f, old.status.size);
  io.sync(f);
}

// One call writes the whole image: where the disk's blocks are smaller than the
// image, a write cut in two could leave half an old and half a new pilot file
// after a crash. When a write fails part-way (a full disk, a file size limit), the
// old bytes go back. 0, or why not.
int write_image(os_file f, const file_look& old) {
  int err = 0;
  const std::size_t done = write_from_start(f, the_file.image.data(), the_file.image.size(), err);
  if (done == the_file.image.size()) return 0;
  put_back(f, old, done);
  return err;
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

// The reasons a save gives for a name it will not write through; the system's
// own words stand for every other.
constexpr char NEW_LINK[] = "The name now leads through a new symbolic link.";
constexpr char NOT_A_FILE[] = "The name now leads to something that is not a file.";
constexpr char OTHER_OWNER[] = "The name now leads to another owner's file.";

std::string system_words(int err) { return std::strerror(err != 0 ? err : EIO); }

// What a save would write: the file the loaded name stands for now, in the folder
// the path leads to now. f and dir are to be let go with let_go.
struct target {
  file_look::found what = file_look::found::none;
  os_file f = NO_FILE;
  os_file dir = NO_FILE;  // the held folder, or the one the path leads to now
  bool folder_replaced = false;
  file_status st;
  std::string why;  // why nothing may be written, when what is not file
};

void let_go(const target& t) {
  if (t.f != NO_FILE && t.f != the_file.stream) io.close(t.f);
  if (t.dir != NO_FILE && t.dir != the_file.dir) io.close(t.dir);
}

// Whether the path still leads to the folder held since the load: the same folder,
// and through a link only where the same link stood at load.
bool same_folder(const name_status& now) {
  const name_status& then = the_file.folder;
  return now.target.id == then.target.id && now.link == then.link && now.link_text == then.link_text;
}

// The file the name stands for in t.dir. A symbolic link is followed only when the
// name was that same link at load. Another file than the open one may be written
// only when it is a regular file of the open file's owner: whoever can swap files
// in the directory must not be able to aim a save run by someone else at a file of
// their choosing.
void find_named_file(target& t) {
  name_status named;
  if (!io.look_up(t.dir, the_file.name.c_str(), named)) {
    t.why = system_words(errno != 0 ? errno : ENOENT);
    return;
  }
  t.st = named.target;
  t.what = file_look::found::refused;
  if (named.link && !(the_file.name_was_link && named.link_text == the_file.link_text)) {
    t.why = NEW_LINK;
    return;
  }
  if (named.target.kind != file_kind::regular) {
    t.why = NOT_A_FILE;
    return;
  }
  if (!t.folder_replaced && named.target.id == the_file.status.id) {
    t.f = the_file.stream;
    if (io.status(t.f, t.st)) {
      t.what = file_look::found::file;
    } else {
      t.why = system_words(errno);
    }
    return;
  }
  const os_file other = io.open_in(t.dir, the_file.name.c_str(), named.link);
  if (other == NO_FILE) {
    t.why = system_words(errno);
    return;
  }
  if (!io.status(other, t.st) || t.st.kind != file_kind::regular || t.st.id != named.target.id) {
    t.why = NOT_A_FILE;
  } else if (t.st.owner != the_file.owner) {
    t.why = OTHER_OWNER;
  } else {
    t.f = other;
    t.what = file_look::found::file;
    return;
  }
  io.close(other);
}

// Where the path leads now: the held folder while it still is the path's, else the
// folder the path leads to now, which counts as a replaced file.
target find_target() {
  target t;
  t.dir = the_file.dir;
  if (t.dir == NO_FILE) {
    t.why = system_words(ENOENT);
    return t;
  }
  if (io.look_up_dir != nullptr && the_file.folder_known) {
    name_status now;
    if (!io.look_up_dir(the_file.path.c_str(), now)) {
      t.folder_replaced = true;
      t.dir = NO_FILE;
      t.why = system_words(errno != 0 ? errno : ENOENT);
      return t;
    }
    if (!same_folder(now)) {
      t.folder_replaced = true;
      if (now.link && !(the_file.folder.link && now.link_text == the_file.folder.link_text)) {
        t.dir = NO_FILE;
        t.what = file_look::found::refused;
        t.why = NEW_LINK;
        return t;
      }
      std::string name;
      t.dir = io.open_dir(the_file.path.c_str(), name);
      if (t.dir == NO_FILE) {
        t.why = system_words(errno != 0 ? errno : ENOENT);
        return t;
      }
    }
  }
  find_named_file(t);
  return t;
}

// What t's file holds now, as a look shows it.
file_look look_through(const target& t) {
  file_look look;
  look.what = t.what;
  look.status = t.st;
  if (t.what == file_look::found::file) look.read_count = read_image_at(t.f, look.first);
  if (t.what != file_look::found::file || t.f != the_file.stream || t.folder_replaced) {
    look.change = file_change::replaced_or_deleted;
  } else if (look.read_count != PILOT_FILE_SIZE || look.first != the_file.on_disk || the_file.changed_past_image) {
    look.change = file_change::changed_in_place;
  } else if (look.status.size != the_file.size) {
    look.change = file_change::length_changed;
  }
  return look;
}

// ---- the whole content, holes skipped ----

constexpr std::size_t CHUNK = 65536;

bool all_zero(const std::uint8_t* data, std::size_t n) {
  return std::all_of(data, data + n, [](std::uint8_t b) { return b == 0; });
}

// Hands take(offset, data, count) every piece of f that holds a byte other than
// zero, in pieces that start at multiples of CHUNK: a hole is skipped without a
// read where the system can tell, and a piece of zeros is passed over either way,
// so that two passes over the same content see the same pieces. 0, or why not.
template <typename take_piece>
int for_each_piece(os_file f, take_piece take) {
  std::array<std::uint8_t, CHUNK> piece;
  for (std::uint64_t at = 0;;) {
    if (io.next_data != nullptr) {
      const std::int64_t data = io.next_data(f, at);
      if (data < 0) return errno != 0 ? errno : EIO;
      const auto start = static_cast<std::uint64_t>(data) / CHUNK * CHUNK;
      at = std::max(at, start);
    }
    const std::int64_t got = io.read_at(f, piece.data(), piece.size(), at);
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) return 0;
    const auto n = static_cast<std::size_t>(got);
    if (!all_zero(piece.data(), n)) {
      const int err = take(at, piece.data(), n);
      if (err != 0) return err;
    }
    at += n;
  }
}

// FNV-1a over each piece's offset and bytes: what a second pass compares with.
struct digest {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  void add(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) value = (value ^ data[i]) * 0x100000001b3ULL;
  }
  void add_piece(std::uint64_t at, const std::uint8_t* data, std::size_t n) {
    std::uint8_t where[8];
    for (int i = 0; i < 8; ++i) where[i] = static_cast<std::uint8_t>(at >> (8 * i));
    add(where, sizeof where);
    add(data, n);
  }
  bool operator==(const digest&) const = default;
};

// The digest of f's whole content now; false when it cannot be read.
bool digest_of(os_file f, digest& d) {
  return for_each_piece(f, [&](std::uint64_t at, const std::uint8_t* data, std::size_t n) {
           d.add_piece(at, data, n);
           return 0;
         }) == 0;
}

// Writes n bytes at offset at, the rest of a short write again. 0, or why not.
int write_all_at(os_file f, const std::uint8_t* data, std::size_t n, std::uint64_t at) {
  for (std::size_t put = 0; put < n;) {
    const std::int64_t w = io.write_at(f, data + put, n - put, at + put);
    if (w <= 0) return w < 0 && errno != 0 ? errno : EIO;
    put += static_cast<std::size_t>(w);
  }
  return 0;
}

// The whole of what f holds now (size bytes as the look found), every byte past
// the image too, kept beside it in dir as NAME.bak: written to a new file with its holes
// left holes, given the file's rights, synced, renamed over the old backup (a link
// there is replaced, not followed), the directory synced. Copies that a KESTREL no
// longer running left behind go first. copied is the digest of what was copied.
// 0, or why not.
int keep_backup(os_file dir, os_file f, std::uint64_t size, digest& copied) {
  const std::string backup = the_file.name + BACKUP_SUFFIX;
  if (io.remove_stale != nullptr) io.remove_stale(dir, backup.c_str());
  std::string made;
  const os_file copy = io.create_new(dir, backup.c_str(), f, made);
  if (copy == NO_FILE) return errno != 0 ? errno : EIO;
  int err = for_each_piece(f, [&](std::uint64_t at, const std::uint8_t* data, std::size_t n) {
    copied.add_piece(at, data, n);
    return write_all_at(copy, data, n, at);
  });
  // The end of the file, a hole after the last piece.
  if (err == 0 && io.set_size(copy, size) != 0) err = errno != 0 ? errno : EIO;
  if (err == 0 && io.copy_rights != nullptr && io.copy_rights(f, copy) != 0) err = errno != 0 ? errno : EIO;
  if (err == 0 && !synced(copy, file_kind::regular)) err = errno != 0 ? errno : EIO;
  if (io.close(copy) != 0 && err == 0) err = errno;
  if (err == 0 && io.rename_in(dir, made.c_str(), backup.c_str()) != 0) err = errno;
  if (err != 0) {
    io.remove_in(dir, made.c_str());
    return err;
  }
  return io.sync_dir(dir) == 0 ? 0 : errno;
}

// A device is never looked at: its look says only what it is, and the save writes
// it as it stands, with no backup.
bool is_device_look(const file_look& look) {
  return look.what == file_look::found::file && look.status.kind != file_kind::regular;
}

save_outcome failed_because(std::string why) {
  the_file.failure = std::move(why);
  return save_outcome::failed;
}

save_outcome save_to_device() {
  const lock_result lock = io.lock(the_file.stream, LOCK_WAIT_MS);
  if (lock == lock_result::busy) return save_outcome::busy;
  int err = 0;
  const bool written =
      write_from_start(the_file.stream, the_file.image.data(), the_file.image.size(), err) == the_file.image.size();
  if (written && !synced(the_file.stream, the_file.status.kind)) err = errno != 0 ? errno : EIO;
  if (lock == lock_result::locked) io.unlock(the_file.stream);
  if (err != 0) return failed_because(system_words(err));
  the_file.on_disk = the_file.image;
  the_file.saved_once = true;
  return save_outcome::saved;
}

// The look again, immediately before the write: the same file, kind, owner and
// size, and the same first bytes.
bool still_as(os_file f, const file_look& look) {
  file_status st;
  pilot_image first{};
  return io.status(f, st) && st == look.status && read_image_at(f, first) == look.read_count && first == look.first;
}

// The save under the lock, from the look to the write. The y was for what the
// question showed, and only that is written over: the file is looked at under the
// lock, its backup made from what is read there, and looked at once more, its whole
// content too when a backup was copied, as the last thing before the write.
save_outcome save_locked(const target& t, const file_look& shown) {
  file_status st;
  if (!io.status(t.f, st)) return failed_because(system_words(errno));
  target under_lock = t;
  under_lock.st = st;
  const file_look now = look_through(under_lock);
  if (now != shown) return save_outcome::changed;
  // Over only its own bytes (a length changed past them changes none), a run keeps
  // the backup it made.
  const bool own_bytes = now.change == file_change::none || now.change == file_change::length_changed;
  const bool backup_due = !(the_file.saved_once && t.f == the_file.stream && own_bytes);
  if (backup_due && io.create_new != nullptr) {
    digest copied;
    const int err = keep_backup(t.dir, t.f, now.status.size, copied);
    if (err != 0 && the_file.backup_errno == 0) the_file.backup_errno = err;
    digest again;
    if (err == 0 && !(digest_of(t.f, again) && again == copied)) {
      the_file.changed_past_image = true;
      return save_outcome::changed;
    }
  }
  if (!still_as(t.f, now)) return save_outcome::changed;
  int err = write_image(t.f, now);
  if (err == 0 && !synced(t.f, file_kind::regular)) {
    // Not known to be on the disk: the save failed, and the file is put back.
    err = errno != 0 ? errno : EIO;
    put_back(t.f, now, the_file.image.size());
  }
  if (err != 0) return failed_because(system_words(err));
  return save_outcome::saved;
}

// After a save to a file that took the name, or to a folder that took the path's
// place: that file and that folder are the ones held from now on.
void adopt(const target& t) {
  if (t.dir != the_file.dir) {
    io.close(the_file.dir);
    the_file.dir = t.dir;
    if (io.look_up_dir != nullptr) the_file.folder_known = io.look_up_dir(the_file.path.c_str(), the_file.folder);
  }
  if (t.f != the_file.stream) {
    // Every save to the old file was synced, so its close can lose nothing.
    io.close(the_file.stream);
    the_file.stream = t.f;
  }
  file_status st;
  if (io.status(the_file.stream, st)) the_file.status = st;
  the_file.size = the_file.status.size;
  the_file.on_disk = the_file.image;
  the_file.saved_once = true;
  the_file.changed_past_image = false;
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
  the_file.path = path;
  the_file.dir = io.open_dir(path.c_str(), the_file.name);
  if (the_file.dir == NO_FILE) return MSG_OPEN_FAILED;
  if (io.look_up_dir != nullptr) the_file.folder_known = io.look_up_dir(path.c_str(), the_file.folder);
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
  the_file.size = the_file.status.size;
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
  const target t = find_target();
  const file_look look = look_through(t);
  let_go(t);
  return look;
}

file_change look_for_file_change() { return look_at_file().change; }

save_outcome save_over(const file_look& shown) {
  the_file.failure.clear();
  if (the_file.stream == NO_FILE) return failed_because(system_words(EBADF));
  if (!is_regular()) return is_device_look(shown) ? save_to_device() : save_outcome::changed;
  const target t = find_target();
  if (t.what != file_look::found::file) {
    // Nothing that may be written: a failure, once the player has seen that.
    const bool as_shown = look_through(t) == shown;
    const std::string why = t.why;
    let_go(t);
    return as_shown ? failed_because(why) : save_outcome::changed;
  }
  const lock_result lock = io.lock(t.f, LOCK_WAIT_MS);
  save_outcome outcome = save_outcome::busy;
  if (lock != lock_result::busy) outcome = save_locked(t, shown);
  if (lock == lock_result::locked) io.unlock(t.f);
  if (outcome == save_outcome::saved) {
    adopt(t);
  } else {
    let_go(t);
  }
  return outcome;
}

std::string write_pilot_file() {
  return save_over(look_at_file()) == save_outcome::saved ? std::string() : MSG_WRITE_FAILED;
}

std::string save_failure() { return the_file.failure; }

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
