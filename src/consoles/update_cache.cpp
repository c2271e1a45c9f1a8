/*
 * Packs what an update depends on into one flat byte array, which is then hashed and compared as a
 * whole.
 */
#include "consoles/update_cache.h"

#include <cstring>

void update_key::add(const void* data, std::size_t n) {
  std::memcpy(bytes.data() + size, data, n);
  size += n;
}

void update_key::add_flags(std::initializer_list<bool> flags) {
  std::uint8_t byte = 0;
  // The first flag ends up highest: {true, false, true} gives 5.
  for (bool f : flags) byte = static_cast<std::uint8_t>(byte << 1 | (f ? 1 : 0));
  bytes[size++] = byte;
}

void update_key::add_row(int row, const cell* shown, const cell* wanted) {
  // A fourth row is counted but not stored, so fits() turns false.
  if (++rows > MOST_ROWS) return;
  bytes[size++] = static_cast<std::uint8_t>(row);
  add(shown, SCREEN_COLS * sizeof(cell));
  add(wanted, SCREEN_COLS * sizeof(cell));
}

std::uint64_t update_key::hash() const {
  // Seeding with the size helps separate keys differing only in trailing zeros.
  std::uint64_t h = size;
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    h = (h ^ word) * HASH_MIX;
    h ^= h >> 29;
  }
  return h;
}

bool update_key::operator==(const update_key& k) const {
  return size == k.size && std::memcmp(bytes.data(), k.bytes.data(), size) == 0;
}
