// Synthetic pilot files for the tests and the demo: an image built field by field.
// The builder keeps its own copy of the layout's offsets, so a fixture never leans
// on the formulas of the code it is meant to check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pilotfile/pilot_file.h"

// A range of bytes the program never interprets.
struct byte_range {
  int offset;
  int length;
};

// Every uninterpreted range of the file: slot bytes 0..2, 6..8, 31 and 42 of each
// of the eight slots, and file bytes 344..383, 472..473 and 1370..1449.
std::vector<byte_range> uninterpreted_ranges();

// The byte the fill pattern puts at a file offset: never zero, never a marker
// byte, and different for neighbouring offsets, so a lost or moved byte shows.
std::uint8_t pattern_byte(int offset);

class pilot_builder {
 public:
  // All zero, as the image is before a load.
  pilot_builder() = default;
  // Starts from an existing image, to change a field or two of it.
  explicit pilot_builder(const pilot_image& img) : img_(img) {}

  // Fills every uninterpreted range with pattern_byte.
  pilot_builder& pattern();

  // name bytes followed by 0xFC; the name bytes after the 0xFC are filled with '#'
  // so that a reader that runs past the end shows it. At most 21 bytes.
  pilot_builder& name(int p, std::string_view text);
  // The 22 name bytes exactly as given (fewer are padded with zero), no 0xFC added:
  // for names of 22 bytes, zero bytes and control bytes.
  pilot_builder& name_bytes(int p, std::string_view bytes);
  // An empty slot: a space in the first name byte, a stale name behind it.
  pilot_builder& empty_slot(int p);

  // missions_won and the matching missions_text.
  pilot_builder& missions_won(int p, std::uint32_t v);
  // missions_won alone, leaving missions_text as it is.
  pilot_builder& missions_won_only(int p, std::uint32_t v);
  pilot_builder& missions_text(int p, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5);
  pilot_builder& score(int p, std::uint32_t v);
  pilot_builder& kills(int p, std::uint32_t v);

  pilot_builder& mission_done(int p, int c, int m, std::uint8_t v = 1);
  pilot_builder& default_campaign(int p, std::uint8_t c);
  pilot_builder& default_mission(int p, int c, std::uint8_t m);
  pilot_builder& medal(int p, int c, std::uint8_t v);
  // Every medal of the pilot set to 0xFC (no medal).
  pilot_builder& no_medals(int p);

  pilot_builder& byte(int offset, std::uint8_t v);

  const pilot_image& image() const { return img_; }
  std::vector<std::uint8_t> bytes() const { return {img_.begin(), img_.end()}; }

 private:
  pilot_builder& u32(int offset, std::uint32_t v);
  pilot_image img_{};
};

// One line per byte that differs ("byte N: want 0xWW, got 0xGG"), or the two sizes
// when they differ; empty when the two agree.
std::string byte_differences(std::span<const std::uint8_t> want, std::span<const std::uint8_t> got);

// Writes bytes as the whole file. False when any step of it fails.
bool write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Writes the image followed by tail (bytes after 1450 that a save must not touch).
bool write_image_file(const std::string& path, const pilot_image& img,
                      const std::vector<std::uint8_t>& tail = {});
// Writes bytes into the file at offset, in place, as another program would: the
// file is neither truncated nor created, and every other byte stays.
bool write_bytes_at(const std::string& path, long offset, const std::vector<std::uint8_t>& bytes);
// Puts a new file with bytes under the name, written aside and renamed over it.
bool replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Takes the file's name away, as another program deleting it would: the name then
// stands for no file, although a program may still hold the file open.
bool remove_file(const std::string& path);
// The whole file, or an empty vector when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::string& path);
