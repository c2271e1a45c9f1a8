#include "pilotfile/pilot_file.h"

#include <cerrno>

namespace {

pilot_image the_image{};

// The open file and what the last load or save knows of it: the name it was opened
// by, its kind and identity, and the image as it then stood on the disk.
os_file pilot_stream = NO_FILE;
std::string stream_path;
file_status stream_status;
pilot_image on_disk{};

pilot_io io = system_pilot_io();

// A device that cannot be synced at all (/dev/null, /dev/zero) has nothing more to
// make durable once the write went through.
bool sync_not_supported(int err) {
  return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == EROFS;
}

bool is_regular() { return stream_status.kind == file_kind::regular; }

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

// One call writes the whole image: where the disk's blocks are smaller than the
// image, a write cut in two could leave half an old and half a new pilot file
// after a crash. Only the rest of a short write is written again.
bool write_image(os_file f) {
  std::size_t done = 0;
  while (done < the_image.size()) {
    const std::int64_t n = io.write_at(f, the_image.data() + done, the_image.size() - done, done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A full sync that the file system does not take (or the system lacks) leaves the
// plain sync to do what it can; a device may answer it as an unknown request.
bool full_sync_refused(int err) { return sync_not_supported(err) || err == ENOTTY; }

// On a regular file every refused sync means the bytes may not be on the disk.
// Where the plain sync leaves them in the drive's cache (macOS), a power cut could
// still take a save reported done, so the full sync comes first.
bool synced(os_file f) {
  if (io.full_sync(f) == 0) return true;
  if (!full_sync_refused(errno)) return false;
  if (io.sync(f) == 0) return true;
  return !is_regular() && sync_not_supported(errno);
}

// A save goes to the file the name stands for now: the open file while it keeps
// the name, or a regular file that took the name, which then stays open in its
// place. False when the name stands for no such file.
bool follow_the_name() {
  file_status named;
  if (!io.path_status(stream_path.c_str(), named) || named.kind != file_kind::regular) return false;
  if (named.id == stream_status.id) return true;
  const os_file f = io.open(stream_path.c_str());
  if (f == NO_FILE) return false;
  file_status opened;
  if (!io.status(f, opened) || opened.kind != file_kind::regular) {
    io.close(f);
    return false;
  }
  // Every save to the old file was synced, so its close can lose nothing.
  io.close(pilot_stream);
  pilot_stream = f;
  stream_status = opened;
  return true;
}

}  // namespace

pilot_image& pilot_file() { return the_image; }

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
  if (pilot_stream != NO_FILE) close_pilot_stream();  // a stale file from an earlier run
  the_image.fill(0);
  pilot_stream = io.open(path.c_str());
  if (pilot_stream == NO_FILE) return MSG_OPEN_FAILED;
  // Looked at before the first read, which would never end on a pipe or a terminal.
  if (!io.status(pilot_stream, stream_status) || stream_status.kind == file_kind::other) {
    io.close(pilot_stream);
    pilot_stream = NO_FILE;
    return MSG_OPEN_FAILED;
  }
  stream_path = path;
  const std::size_t got = read_image(the_image, [](void* data, std::size_t size, std::size_t) {
    return io.read(pilot_stream, data, size);
  });
  if (got != PILOT_FILE_SIZE) return MSG_READ_FAILED;
  on_disk = the_image;
  return {};
}

file_change look_for_file_change() {
  if (pilot_stream == NO_FILE || !is_regular()) return file_change::none;
  file_status named;
  if (!io.path_status(stream_path.c_str(), named) || named.id != stream_status.id) {
    return file_change::replaced_or_deleted;
  }
  pilot_image now{};
  const std::size_t got = read_image(now, [](void* data, std::size_t size, std::size_t at) {
    return io.read_at(pilot_stream, data, size, at);
  });
  return got == PILOT_FILE_SIZE && now == on_disk ? file_change::none : file_change::changed_in_place;
}

std::string write_pilot_file() {
  if (pilot_stream == NO_FILE) return MSG_WRITE_FAILED;
  if (is_regular() && !follow_the_name()) return MSG_WRITE_FAILED;
  // Only a synced image counts as saved: a full disk often shows up no earlier.
  if (!write_image(pilot_stream) || !synced(pilot_stream)) return MSG_WRITE_FAILED;
  on_disk = the_image;
  return {};
}

bool pilot_stream_is_open() { return pilot_stream != NO_FILE; }

int close_pilot_stream() {
  constexpr int CLOSE_FAILED = 255;  // a close's -1, cut to the 8 bits of an exit status
  if (pilot_stream == NO_FILE) return CLOSE_FAILED;
  const os_file f = pilot_stream;
  pilot_stream = NO_FILE;
  return io.close(f) == 0 ? 0 : CLOSE_FAILED;
}
