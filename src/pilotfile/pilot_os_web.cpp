// The pilot file on a web page: the one file the player gave the page, read and
// written through the page (web/kestrel-page.js), which holds it. Where the browser
// lets the page write the file itself (File System Access), a save goes back into
// it in place and every read looks at the file as it is now, so a change made
// behind the program's back shows; elsewhere the page keeps the bytes and offers
// each saved file as a download, leaving the player's own file as it was.
#include <emscripten.h>

#include <cerrno>
#include <string>

#include "pilotfile/pilot_os.h"

// clang-format off
// The page's answers: a count, 0 or a handle, or -1 for a failure.
EM_JS(int, page_file_open, (const char* path), {
  return Module.page.fileOpen(UTF8ToString(path));
});
// The file's identity as two numbers, or -1 when the name stands for no file now.
EM_ASYNC_JS(int, page_file_status, (const char* path, std::uint32_t* identity), {
  const id = await Module.page.fileStatus(path ? UTF8ToString(path) : null);
  if (!id) return -1;
  HEAPU32[identity >> 2] = id[0];
  HEAPU32[(identity >> 2) + 1] = id[1];
  return 0;
});
EM_ASYNC_JS(double, page_file_read, (void* data, double size, double offset), {
  const bytes = await Module.page.fileRead(size, offset);
  if (!bytes) return -1;
  HEAPU8.set(bytes, data);
  return bytes.length;
});
EM_ASYNC_JS(double, page_file_write, (const void* data, double size, double offset), {
  return await Module.page.fileWrite(HEAPU8.slice(data, data + size), offset);
});
EM_ASYNC_JS(int, page_file_sync, (), { return await Module.page.fileSync(); });
EM_JS(int, page_file_close, (), { return Module.page.fileClose(); });
// clang-format on

namespace {

// The page holds one file, so one handle stands for it, and one for the place it is
// in, which has no other files.
constexpr os_file PAGE_FILE = 3;
constexpr os_file PAGE_PLACE = 4;

// Reads follow a position of their own, as a descriptor's do.
std::uint64_t read_position = 0;

std::int64_t failed(int err) {
  errno = err;
  return -1;
}

bool status_of(const char* path, file_status& out) {
  std::uint32_t id[2] = {0, 0};
  if (page_file_status(path, id) != 0) return false;
  out = file_status{};
  out.kind = file_kind::regular;
  out.id = file_identity{id[0], id[1]};
  return true;
}

os_file web_open_dir(const char* path, std::string& name) {
  name = path;
  return PAGE_PLACE;
}

// A link cannot be given to a page: follow_link changes nothing.
os_file web_open_in(os_file dir, const char* name, bool) {
  if (dir != PAGE_PLACE || page_file_open(name) != 0) return NO_FILE;
  read_position = 0;
  return PAGE_FILE;
}

bool web_status(os_file f, file_status& out) { return f == PAGE_FILE && status_of(nullptr, out); }

bool web_look_up(os_file dir, const char* name, name_status& out) {
  out = name_status{};
  return dir == PAGE_PLACE && status_of(name, out.target);
}

std::int64_t web_read_at(os_file f, void* data, std::size_t size, std::uint64_t offset) {
  if (f != PAGE_FILE) return failed(EBADF);
  const double n = page_file_read(data, static_cast<double>(size), static_cast<double>(offset));
  return n < 0 ? failed(EIO) : static_cast<std::int64_t>(n);
}

std::int64_t web_read(os_file f, void* data, std::size_t size) {
  const std::int64_t n = web_read_at(f, data, size, read_position);
  if (n > 0) read_position += static_cast<std::uint64_t>(n);
  return n;
}

std::int64_t web_write_at(os_file f, const void* data, std::size_t size, std::uint64_t offset) {
  if (f != PAGE_FILE) return failed(EBADF);
  const double n = page_file_write(data, static_cast<double>(size), static_cast<double>(offset));
  return n < 0 ? failed(EIO) : static_cast<std::int64_t>(n);
}

int web_sync(os_file f) {
  if (f != PAGE_FILE) return static_cast<int>(failed(EBADF));
  return page_file_sync() == 0 ? 0 : static_cast<int>(failed(EIO));
}

int web_close(os_file f) {
  if (f == PAGE_PLACE) return 0;
  if (f != PAGE_FILE) return static_cast<int>(failed(EBADF));
  return page_file_close() == 0 ? 0 : static_cast<int>(failed(EIO));
}

// The page does not know the file's size, so it cannot cut the file back after a
// failed write; its writes fail whole or not at all.
int web_set_size(os_file, std::uint64_t) { return static_cast<int>(failed(ENOTSUP)); }

// One page, one program: there is no other KESTREL to keep out.
lock_result web_lock(os_file, int) { return lock_result::unsupported; }
void web_unlock(os_file) {}

constexpr pilot_io PAGE_IO{
    .open_dir = web_open_dir,
    .open_in = web_open_in,
    .status = web_status,
    .look_up = web_look_up,
    .read = web_read,
    .read_at = web_read_at,
    .write_at = web_write_at,
    .set_size = web_set_size,
    .sync = web_sync,
    // The page's save is whole once the browser has the file: its one sync serves
    // for the full one too.
    .full_sync = web_sync,
    .close = web_close,
    .lock = web_lock,
    .unlock = web_unlock,
    // The page can make no file beside the player's: no backup, and the page's own
    // note tells the player to keep a copy (a download leaves their file as it was).
    .create_new = nullptr,
    .rename_in = nullptr,
    .remove_in = nullptr,
    .sync_dir = nullptr,
    .copy_rights = nullptr,
    .next_data = nullptr,
    .remove_stale = nullptr,
    .look_up_dir = nullptr,
};

}  // namespace

const pilot_io& system_pilot_io() { return PAGE_IO; }
