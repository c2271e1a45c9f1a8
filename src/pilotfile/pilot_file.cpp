#include "pilotfile/pilot_file.h"

#include <cerrno>

#include "pilotfile/file_access.h"

namespace {

pilot_image the_image{};
std::FILE* pilot_stream = nullptr;

std::size_t system_write(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
  return std::fwrite(data, size, count, f);
}
int system_flush(std::FILE* f) { return std::fflush(f); }
int system_sync(int fd) { return sync_to_disk(fd); }
int system_close(std::FILE* f) { return std::fclose(f); }

constexpr pilot_io SYSTEM_IO{system_write, system_flush, system_sync, system_close};
pilot_io io = SYSTEM_IO;

// A file that cannot be synced at all (a terminal, /dev/null, a pipe) has nothing
// more to make durable once the flush went through.
bool sync_not_supported(int err) {
  return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == EROFS;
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

const pilot_io& system_pilot_io() { return SYSTEM_IO; }
void set_pilot_io(const pilot_io& replacement) { io = replacement; }

std::string load_pilot_file(const std::string& path) {
  if (pilot_stream != nullptr) close_pilot_stream();  // a stale stream from an earlier run
  the_image.fill(0);
  // Opened by the name the user gave and never created: a mistyped name must not
  // leave an empty pilot file behind.
  pilot_stream = open_existing_for_update(path);
  if (pilot_stream == nullptr) return MSG_OPEN_FAILED;
  std::rewind(pilot_stream);
  if (std::fread(the_image.data(), 1, PILOT_FILE_SIZE, pilot_stream) != PILOT_FILE_SIZE) {
    return MSG_READ_FAILED;
  }
  return {};
}

std::string write_pilot_file() {
  if (pilot_stream == nullptr) return MSG_WRITE_FAILED;
  // The seek also turns the stream from reading to writing, as "r+" requires.
  if (std::fseek(pilot_stream, 0, SEEK_SET) != 0) return MSG_WRITE_FAILED;
  if (io.write(the_image.data(), 1, PILOT_FILE_SIZE, pilot_stream) != PILOT_FILE_SIZE) {
    return MSG_WRITE_FAILED;
  }
  // Only a flushed and synced image counts as saved: a full disk often shows up
  // no earlier than here.
  if (io.flush(pilot_stream) != 0) return MSG_WRITE_FAILED;
  const int fd = ::fileno(pilot_stream);
  if (fd < 0) return MSG_WRITE_FAILED;
  if (io.sync(fd) != 0 && !sync_not_supported(errno)) return MSG_WRITE_FAILED;
  return {};
}

bool pilot_stream_is_open() { return pilot_stream != nullptr; }

int close_pilot_stream() {
  constexpr int CLOSE_FAILED = 255;  // a close's -1, cut to the 8 bits of an exit status
  if (pilot_stream == nullptr) return CLOSE_FAILED;
  std::FILE* f = pilot_stream;
  pilot_stream = nullptr;
  return io.close(f) == 0 ? 0 : CLOSE_FAILED;
}
