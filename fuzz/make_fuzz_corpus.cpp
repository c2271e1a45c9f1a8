// Writes the fuzz corpus: a few pilot files that cover every kind of name and a
// value outside the written range in every field, each followed by a short walk
// through one of the screens, so the fuzzer starts deep inside the program.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_script.h"
#include "pilot_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Slots 0 to 4 each hold a different kind of name and slots 5 to 7 are empty; out_of_range_image
// starts from this image too.
pilot_image ordinary_image() {
  pilot_builder b;
  b.pattern().name(0, "ACE").missions_won(0, 42).score(0, 123456).kills(0, 77).no_medals(0);
  // These three numbers are the largest check_image accepts: 999, 94967295 and 9999. The name is
  // exactly 22 bytes long.
  b.name_bytes(1, "TWENTY-TWO CHARACTERS!").missions_won(1, 999).score(1, 94967295).kills(1, 9999);
  // The length of 10 is passed because a string built from the bare literal would end at its first
  // zero byte, after ZERO.
  b.name_bytes(2, std::string("ZERO\0BYTE\0", 10)).medal(2, 0, 3);
  // The literal is split because the hex escape would otherwise take the A and F of AFTER as
  // further digits.
  b.name_bytes(3, "\xFC" "AFTER THE END");
  b.name_bytes(4, "\x01\x07\x1b[2J\x0d\x0a\x7f");
  b.empty_slot(5).empty_slot(6).empty_slot(7);
  return b.image();
}

// Overwrites the numbers of slots 0 to 4 only; their names and the empty slots stay as
// ordinary_image left them.
pilot_image out_of_range_image() {
  pilot_builder b(ordinary_image());
  for (int p = 0; p < 5; ++p) {
    b.score(p, 0xFFFFFFFFu).kills(p, 4294967295u).missions_won_only(p, 1234567890);
    // Default campaigns become 10 to 14, just past the 9 that check_image allows an editor to
    // write.
    b.missions_text(p, 'x', 0x00, 0xFF).default_campaign(p, static_cast<std::uint8_t>(10 + p));
    for (int c = 0; c < 10; ++c) {
      b.default_mission(p, c, static_cast<std::uint8_t>(200 + c));
      // Campaign 0 gets 0, campaigns 1 to 5 get 251 to 255, and 6 to 9 get 250 to 253.
      b.medal(p, c, static_cast<std::uint8_t>(c == 0 ? 0 : 250 + c % 6));
      for (int m = 0; m < 10; ++m) b.mission_done(p, c, m, static_cast<std::uint8_t>(m + 1));
    }
  }
  return b.image();
}

bytes keys(std::initializer_list<std::uint16_t> list) {
  bytes out;
  for (std::uint16_t k : list) fuzz_key(out, k);
  return out;
}

// The cast keeps a character above 0x7F from turning negative. A key found in FUZZ_KEYS takes one
// byte, any other takes three.
bytes typed(const char* text) {
  bytes out;
  for (const char* p = text; *p != '\0'; ++p) fuzz_key(out, kb_code_for_char(static_cast<std::uint8_t>(*p)));
  return out;
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const bytes SAVE = keys({KB_UP, KB_UP, KB_ENTER}) + typed("y") + keys({KB_ENTER});

struct entry {
  const char* name;
  pilot_image image;
  bytes script;
};

// The image must come first: the fuzz target cuts its input at PILOT_FILE_SIZE and reads the rest
// as ops.
bool write_entry(const std::string& dir, const entry& e) {
  bytes all(e.image.begin(), e.image.end());
  all.insert(all.end(), e.script.begin(), e.script.end());
  return write_file_bytes(dir + "/" + e.name, all);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
  const pilot_image ordinary = ordinary_image(), wide = out_of_range_image();
  pilot_image all_ff;
  all_ff.fill(0xFF);
  // Scripts start after the Enter that fuzz_script queues itself. The mouse entry spells out its
  // ops: a pause byte of 30 waits 300 ms.
  const std::vector<entry> entries = {
      {"kills-and-save", ordinary, keys({KB_ENTER}) + typed("3") + keys({KB_ENTER}) + typed("120") +
                                       keys({KB_ENTER, KB_ESC}) + SAVE},
      {"wide-numbers", wide, keys({KB_DOWN, KB_ENTER, KB_ENTER}) + typed("+12") + keys({KB_ENTER}) +
                                 typed("2") + keys({KB_ENTER}) + typed("12-3") + keys({KB_ENTER})},
      {"completion", wide, keys({KB_ENTER}) + typed("4") + keys({KB_ENTER, KB_DOWN, KB_ENTER, KB_UP, KB_ENTER}) +
                               typed("01") + keys({KB_ENTER, KB_ESC, KB_ESC})},
      {"defaults", wide, keys({KB_ENTER}) + typed("5") + keys({KB_ENTER, KB_UP, KB_UP, KB_ENTER, KB_DOWN, KB_ENTER})},
      {"medals", ordinary, keys({KB_DOWN, KB_DOWN, KB_ENTER}) + typed("6") +
                               keys({KB_ENTER, KB_UP, KB_UP, KB_ENTER}) + typed("10") + keys({KB_ENTER}) + SAVE},
      {"mouse", ordinary, bytes{OP_MOVE, 8, 30, OP_PAUSE, 30, OP_CLICK, 7, 25, OP_PAUSE, 30, OP_CLICK, 10, 20}},
      {"empty-slot-and-quit", ordinary, keys({KB_UP, KB_UP, KB_UP, KB_UP, KB_ENTER, KB_SPACE, KB_ESC})},
      {"all-ff", all_ff, keys({KB_ENTER}) + typed("1") + keys({KB_ENTER}) + typed(std::string(60, '9').c_str())},
  };
  // Stops at the first entry that fails; those already written stay in place.
  for (const entry& e : entries)
    if (!write_entry(dir, e)) {
      std::fprintf(stderr, "make_fuzz_corpus: cannot write %s/%s\n", dir.c_str(), e.name);
      return 1;
    }
  return 0;
}
