/*
 * Builds a pilot file image in memory and moves whole files to and from disk. The setters turn a
 * pilot, campaign or mission index into a file offset, write there and return the builder, so
 * calls chain and a later one overwrites an earlier one at the same bytes. The image then goes out
 * through the file functions, which report failure by their return value, and can be read back and
 * compared byte by byte.
 */
#include "pilot_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The layout, written out again on purpose (see the header).
constexpr int SLOT = 43;
// This offset, NAME and MEDAL count from the start of a slot. The later ones count from the start
// of the file, after the eight slots, which end at 8 * 43 = 344.
constexpr int MISSIONS_TEXT = 3;
constexpr int NAME = 9;
constexpr int NAME_BYTES = 22;
constexpr int MEDAL = 32;
constexpr int DEFAULT_CAMPAIGN = 384;
constexpr int DEFAULT_MISSION = 392;
constexpr int MISSIONS_WON = 474;
constexpr int SCORE = 506;
constexpr int KILLS = 538;
constexpr int MISSION_DONE = 570;

constexpr std::uint8_t END = 0xFC;
constexpr std::uint8_t PAD = 0xFD;
constexpr std::uint8_t AFTER_END = '#';
constexpr char STALE_NAME[] = " OLD PILOT";

// Offsets within a slot: the range at 31 in slot 2 is file byte 43 * 2 + 31 = 117. FILE_RANGES
// holds file offsets instead.
constexpr byte_range SLOT_RANGES[] = {{0, 3}, {6, 3}, {31, 1}, {42, 1}};
constexpr byte_range FILE_RANGES[] = {{344, 40}, {472, 2}, {1370, 80}};

// Names are UTF-8, as the program takes them from its command line; on Windows the
// 8-bit calls would read them in the ANSI code page instead.
std::filesystem::path named(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::FILE* open_named(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(named(path).c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// Renames as POSIX does: a file already at to is replaced.
bool rename_named(const std::string& from, const std::string& to) {
  // With an error_code the rename reports failure here instead of throwing.
  std::error_code err;
  std::filesystem::rename(named(from), named(to), err);
  return !err;
}

}  // namespace

std::vector<byte_range> uninterpreted_ranges() {
  std::vector<byte_range> ranges;
  for (int p = 0; p < 8; ++p) {
    for (const byte_range& r : SLOT_RANGES) ranges.push_back({SLOT * p + r.offset, r.length});
  }
  for (const byte_range& r : FILE_RANGES) ranges.push_back(r);
  return ranges;
}

std::string byte_differences(std::span<const std::uint8_t> want, std::span<const std::uint8_t> got) {
  // The loop below indexes both spans by the size of want, so unequal sizes must stop here.
  if (want.size() != got.size()) {
    return "file size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
  }
  std::string out;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == got[i]) continue;
    // Room for the longest line: a 20-digit offset makes 47 characters and the terminating zero.
    char line[64];
    std::snprintf(line, sizeof line, "byte %zu: want 0x%02X, got 0x%02X\n", i, want[i], got[i]);
    out += line;
  }
  return out;
}

std::uint8_t pattern_byte(int offset) {
  // 0x80..0xEF: clear of zero, of ASCII and of the markers 0xFC and 0xFD.
  return static_cast<std::uint8_t>(0x80 + offset % 0x70);
}

pilot_builder& pilot_builder::pattern() {
  for (const byte_range& r : uninterpreted_ranges()) {
    for (int i = r.offset; i < r.offset + r.length; ++i) img_[i] = pattern_byte(i);
  }
  return *this;
}

pilot_builder& pilot_builder::name(int p, std::string_view text) {
  const int at = SLOT * p + NAME;
  int k = 0;
  // Stopping at 21 keeps the last byte free for END, so longer text is cut. "ACE" puts END at byte
  // 3 and the filler in bytes 4 to 21; a 21-byte name leaves no filler.
  for (; k < static_cast<int>(text.size()) && k < NAME_BYTES - 1; ++k) {
    img_[at + k] = static_cast<std::uint8_t>(text[k]);
  }
  img_[at + k] = END;
  for (++k; k < NAME_BYTES; ++k) img_[at + k] = AFTER_END;
  return *this;
}

pilot_builder& pilot_builder::name_bytes(int p, std::string_view bytes) {
  const int at = SLOT * p + NAME;
  for (int k = 0; k < NAME_BYTES; ++k) {
    img_[at + k] = k < static_cast<int>(bytes.size()) ? static_cast<std::uint8_t>(bytes[k]) : 0;
  }
  return *this;
}

// Going through name() puts END and the filler behind the stale name too.
pilot_builder& pilot_builder::empty_slot(int p) { return name(p, STALE_NAME); }

pilot_builder& pilot_builder::missions_won(int p, std::uint32_t v) {
  // The text has room for three digits, so only the last three are kept, while the number is
  // stored whole: 1007 is written as PAD, PAD, '7' beside a stored 1007.
  const std::string digits = std::to_string(v % 1000);
  std::uint8_t text[3] = {PAD, PAD, PAD};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Right-aligns the digits: for 42 they land in text[1] and text[2], and text[0] stays PAD.
    text[3 - digits.size() + i] = static_cast<std::uint8_t>(digits[i]);
  }
  missions_text(p, text[0], text[1], text[2]);
  return missions_won_only(p, v);
}

pilot_builder& pilot_builder::missions_won_only(int p, std::uint32_t v) {
  return u32(MISSIONS_WON + 4 * p, v);
}

pilot_builder& pilot_builder::missions_text(int p, std::uint8_t b3, std::uint8_t b4,
                                            std::uint8_t b5) {
  const int at = SLOT * p + MISSIONS_TEXT;
  img_[at] = b3;
  img_[at + 1] = b4;
  img_[at + 2] = b5;
  return *this;
}

pilot_builder& pilot_builder::score(int p, std::uint32_t v) { return u32(SCORE + 4 * p, v); }
pilot_builder& pilot_builder::kills(int p, std::uint32_t v) { return u32(KILLS + 4 * p, v); }

pilot_builder& pilot_builder::mission_done(int p, int c, int m, std::uint8_t v) {
  // A hundred bytes per pilot and ten per campaign: pilot 1, campaign 2, mission 3 is byte 570 +
  // 100 + 20 + 3 = 693. An m above 9 would land in the next campaign's row.
  return byte(MISSION_DONE + 100 * p + 10 * c + m, v);
}

pilot_builder& pilot_builder::default_campaign(int p, std::uint8_t c) {
  return byte(DEFAULT_CAMPAIGN + p, c);
}

pilot_builder& pilot_builder::default_mission(int p, int c, std::uint8_t m) {
  // One byte per campaign, ten per pilot; pilot 7, campaign 9 is byte 471, the last before the
  // range at 472.
  return byte(DEFAULT_MISSION + 10 * p + c, m);
}

pilot_builder& pilot_builder::medal(int p, int c, std::uint8_t v) {
  return byte(SLOT * p + MEDAL + c, v);
}

pilot_builder& pilot_builder::no_medals(int p) {
  for (int c = 0; c < 10; ++c) medal(p, c, END);
  return *this;
}

pilot_builder& pilot_builder::byte(int offset, std::uint8_t v) {
  img_[offset] = v;
  return *this;
}

pilot_builder& pilot_builder::u32(int offset, std::uint32_t v) {
  // Low byte first, whatever the host's byte order: 1000 is stored as E8 03 00 00.
  img_[offset] = v & 0xFF;
  img_[offset + 1] = (v >> 8) & 0xFF;
  img_[offset + 2] = (v >> 16) & 0xFF;
  img_[offset + 3] = (v >> 24) & 0xFF;
  return *this;
}

bool write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = open_named(path, "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so its result counts as well; the file is
  // closed even after a short write.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

bool write_image_file(const std::string& path, const pilot_image& img,
                      const std::vector<std::uint8_t>& tail) {
  std::vector<std::uint8_t> bytes(img.begin(), img.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return write_file_bytes(path, bytes);
}

bool write_bytes_at(const std::string& path, long offset, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = open_named(path, "r+b");
  if (f == nullptr) return false;
  // A failed seek skips the write, so nothing lands at the wrong offset.
  const bool written = std::fseek(f, offset, SEEK_SET) == 0 &&
                       std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

#ifdef _WIN32
namespace {

// Windows will not rename a file over one that a program holds open, nor (under
// Wine) let go of a deleted file's name before it is closed; moving the open file
// aside first, to a name of its own, leaves the name as another program's rename
// or delete would.
bool move_aside(const std::string& path) {
  // Shared by all paths, so moving the same name twice gives .OLD1 and then .OLD2, with no clash
  // between them.
  static int moved = 0;
  return rename_named(path, path + ".OLD" + std::to_string(++moved));
}

}  // namespace
#endif

bool replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string aside = path + ".NEW";
  // The new bytes are complete under the other name before path is touched, so a failed write
  // leaves the old file in place.
  if (!write_file_bytes(aside, bytes)) return false;
  if (rename_named(aside, path)) return true;
#ifdef _WIN32
  // Reached when the direct rename fails, as it does over an open file; between these two renames
  // the name stands for no file.
  return move_aside(path) && rename_named(aside, path);
#else
  return false;
#endif
}

bool remove_file(const std::string& path) {
#ifdef _WIN32
  // The content stays on disk under the .OLD name; only the original name goes away.
  return move_aside(path);
#else
  return std::remove(path.c_str()) == 0;
#endif
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = open_named(path, "rb");
  if (f == nullptr) return bytes;
  std::uint8_t buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart, before the
  // close. After an error the part already read is dropped; an empty file gives the same empty
  // result.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) bytes.clear();
  return bytes;
}
