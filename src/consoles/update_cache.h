// Updates kept by what they change, for the changes that come back again and again:
// a highlight bar going up and down a menu. The renderer asks for a change it has
// seen before and, when it is kept, sends the bytes worked out then and takes up the
// state they left, without any of the pricing, whose code is cold after the program
// has slept between two keys. The renderer says what an update depends on; the cache
// knows nothing of terminals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "textwin/console.h"

// Spreads a key's bits over the word, for the renderer's hash tables (Fibonacci
// hashing's constant, 2^64 over the golden ratio).
constexpr std::uint64_t HASH_MIX = 0x9E3779B97F4A7C15ULL;

// What the bytes of an update depend on, beside the capabilities and the size: each
// row that changed, as it was and as it is wanted, and the state the renderer was
// in. Drawing reads no other row, and of what a row shows only whether it looks like
// what is wanted, which the cells it had tell.
struct update_key {
  static constexpr int MOST_ROWS = 3;  // an update of more rows is not kept
  static constexpr std::size_t ROW_BYTES = 1 + 2 * SCREEN_COLS * sizeof(cell);
  static constexpr std::size_t STATE_BYTES = 40;
  // Whole words, so that the hash reads the zeros after the last byte.
  std::array<std::uint8_t, (MOST_ROWS * ROW_BYTES + STATE_BYTES + 7) / 8 * 8> bytes{};
  std::size_t size = 0;
  int rows = 0;  // rows that changed, counted on beyond those that fit

  void add(const void* data, std::size_t n);
  void add_int(int value) { add(&value, sizeof value); }
  void add_flags(std::initializer_list<bool> flags);  // one byte
  void add_row(int row, const cell* shown, const cell* wanted);
  bool fits() const { return rows <= MOST_ROWS; }
  std::uint64_t hash() const;
  bool operator==(const update_key& k) const;
};

// The updates kept, each with the state its bytes leave the renderer in (State, the
// renderer's own). Each key may sit in two slots, the one its hash names and the
// next; a new one goes in the free one or over the one found longer ago.
template <class State>
class update_cache {
 public:
  static constexpr std::size_t MOST_BYTES = 256;  // an update that sends more is not kept

  struct kept {
    std::string bytes;
    State after;
  };

  // The update kept for key, or null.
  const kept* find(const update_key& key, std::uint64_t hash) {
    if (!slots_) return nullptr;
    for (std::size_t i = hash, n = 0; n < 2; ++i, ++n) {
      slot& s = (*slots_)[i & (SLOTS - 1)];
      if (s.used != 0 && s.hash == hash && s.key == key) {
        s.used = ++clock_;
        ++found_;
        return &s.update;
      }
    }
    return nullptr;
  }
  void keep(const update_key& key, std::uint64_t hash, const std::string& bytes, const State& after) {
    if (bytes.size() > MOST_BYTES) return;
    if (!slots_) slots_ = std::make_unique<std::array<slot, SLOTS>>();
    slot& a = (*slots_)[hash & (SLOTS - 1)];
    slot& b = (*slots_)[(hash + 1) & (SLOTS - 1)];
    slot& s = a.used <= b.used ? a : b;
    s.key = key;
    s.hash = hash;
    s.used = ++clock_;
    s.update.bytes = bytes;
    s.update.after = after;
  }
  // Every update kept is forgotten: the terminal they were worked out for is gone.
  void clear() { slots_.reset(); }
  // How many updates were found kept.
  std::uint64_t found() const { return found_; }

 private:
  static constexpr std::size_t SLOTS = 64;  // a power of two
  struct slot {
    update_key key;
    std::uint64_t hash = 0;
    std::uint64_t used = 0;  // when last found or kept; 0 for a free slot
    kept update;
  };
  std::unique_ptr<std::array<slot, SLOTS>> slots_;  // made when the first is kept
  std::uint64_t clock_ = 0;
  std::uint64_t found_ = 0;
};
