// Terminal input as the bytes arrive, turned into the program's key and mouse
// events: UTF-8 characters, control characters, the escape sequences of xterm, rxvt
// and the Linux console, and xterm's mouse reports in the X10 and SGR encodings.
// Pure: no terminal and no clock of its own, so it is tested and fuzzed directly.
//
// Alt: Esc and then a character or a control key within the Esc delay is that key
// with Alt, as are the CSI u and modifyOtherKeys forms with the Alt bit. Esc and then
// Esc within the delay is Alt with Esc, as most terminals send it; Esc and a whole
// key sequence within the delay is that key with Alt (urxvt's Alt and an arrow).
// Esc before anything that is no key (a mouse report, a reply) is Esc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "consoles/terminal_caps.h"
#include "textwin/console.h"
#include "textwin/keys.h"

// How long a lone Esc or a sequence cut short waits for the bytes that would
// complete it, unless the user's ESCDELAY says otherwise.
constexpr std::uint64_t DEFAULT_ESC_DELAY_MS = 25;
// How long the answer to a question the console asks may take to arrive, and how
// long a reply that has begun is held for its next byte: a slow link may split it.
constexpr std::uint64_t REPLY_WAIT_MS = 500;
constexpr std::uint64_t NO_DEADLINE = UINT64_MAX;

class input_decoder {
 public:
  explicit input_decoder(std::uint64_t esc_delay_ms = DEFAULT_ESC_DELAY_MS) : esc_delay_ms_(esc_delay_ms) {}

  // The entry's key strings in the two forms where terminals disagree with xterm:
  // a CSI with a bare final byte, and the byte 0x7F. FreeBSD's console (cons25)
  // sends ESC [ M for F1, ESC [ L for Insert and 0x7F for Delete. Strings in any
  // other form are read as xterm's anyway, and are left out.
  // Where the entry gives Backspace (kbs) the byte 0x7F as well as Delete, it is
  // Backspace: Delete has its own sequence on those keyboards.
  void use_entry_keys(const std::vector<entry_key>& keys, const std::string& backspace = {});
  // ESC [ M begins an X10 mouse report only while the mouse is on; otherwise it is
  // the key the entry names for it (cons25's F1), or nothing.
  void set_mouse(bool on) { mouse_on_ = on; }

  // Decodes bytes that arrived at now_ms and appends the events they complete, in
  // their order. Whatever waited past its delay is given up first.
  void feed(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ms, std::vector<input_event>& out);
  // When what waits for more bytes is given up, or NO_DEADLINE when nothing waits.
  std::uint64_t deadline() const;
  // At or past the deadline: a lone Esc becomes the Esc key, and a sequence cut
  // short is dropped with its bytes.
  void expire(std::uint64_t now_ms, std::vector<input_event>& out);

  // Replies to the questions the console asks, seen since the last call: the kitty
  // keyboard protocol's flags (CSI ? flags u), the primary device attributes
  // (CSI ? ... c) and, while one is asked for, the cursor position (CSI row ; col R).
  // They are never keys. A reply that has begun is held for REPLY_WAIT_MS after its
  // last byte, across the gaps of a slow link.
  static constexpr unsigned KITTY_KEYBOARD_REPLY = 1;
  static constexpr unsigned DEVICE_ATTRIBUTES_REPLY = 2;
  static constexpr unsigned CURSOR_POSITION_REPLY = 4;
  unsigned take_replies() {
    const unsigned r = replies_;
    replies_ = 0;
    return r;
  }
  // Until until_ms the answers to questions are on their way: an Esc that arrives
  // meanwhile is held as a reply that has begun, so that an answer split right after
  // its Esc is never read as keys; 0 ends the wait. The device attributes reply,
  // which every terminal sends last, ends it too.
  void await_reply_until(std::uint64_t until_ms) { reply_wait_until_ = until_ms; }
  // CSI row ; col R is the cursor position reply until it comes or the device
  // attributes reply does; otherwise it is xterm's F3 with modifiers.
  void expect_cursor_position() { position_asked_ = true; }
  // The last cursor position reply, counted from 1.
  int reply_row() const { return reply_row_; }
  int reply_col() const { return reply_col_; }

  // Bounds of an escape sequence's parameters; a longer one is dropped whole.
  static constexpr int MAX_PARAMS = 8;
  static constexpr int MAX_DIGITS = 5;

 private:
  enum class state : std::uint8_t { ground, escape, escape_twice, csi, ss3, linux_fkey, x10_mouse, utf8 };

  void step(std::uint8_t b, std::vector<input_event>& out);
  void ground(std::uint8_t b, std::vector<input_event>& out);
  void utf8(std::uint8_t b, std::vector<input_event>& out);
  void escape(std::uint8_t b, std::vector<input_event>& out);
  void escape_twice(std::uint8_t b, std::vector<input_event>& out);
  // The byte after an Esc came later than the delay (which a reply on its way can
  // stretch): the Esc was a key of its own.
  bool late_after_esc() const { return now_ms_ > esc_at_ms_ && now_ms_ - esc_at_ms_ >= esc_delay_ms_; }
  // A reply to a question has begun: it is held longer than a key.
  bool reply_begun() const;
  void csi(std::uint8_t b, std::vector<input_event>& out);
  void ss3(std::uint8_t b, std::vector<input_event>& out);
  void linux_fkey(std::uint8_t b, std::vector<input_event>& out);
  void x10_mouse(std::uint8_t b, std::vector<input_event>& out);
  // A parameter byte of a CSI or SS3 sequence; false when b is none.
  bool parameter(std::uint8_t b);
  void start_sequence(state s);
  // A byte that cannot be part of the sequence: the sequence is dropped and the byte
  // read afresh.
  void abandon(std::uint8_t b, std::vector<input_event>& out);
  // The sequence given up: an Esc before it counts as the Esc key.
  void drop_sequence(std::vector<input_event>& out);
  void escape_inside(std::vector<input_event>& out);
  // A sequence's final byte read by final_of; with an Esc before it, what it names
  // is that key with Alt, and anything that is no key comes after an Esc.
  void finish(void (input_decoder::*final_of)(std::uint8_t, std::vector<input_event>&), std::uint8_t b,
              std::vector<input_event>& out);
  // A key named by a sequence, with its modifiers (and Alt after an Esc).
  void key_out(pc_key key, unsigned mods, std::vector<input_event>& out);

  void csi_final(std::uint8_t final, std::vector<input_event>& out);
  void ss3_final(std::uint8_t final, std::vector<input_event>& out);
  void tilde_key(std::uint8_t final, std::vector<input_event>& out);
  void csi_u_key(std::vector<input_event>& out);
  void modified_char(char32_t ch, unsigned mods, std::vector<input_event>& out);

  void sgr_mouse(bool release, std::vector<input_event>& out);
  void x10_report(std::vector<input_event>& out);
  void mouse_report(int report, int row, int col, bool release, std::vector<input_event>& out);
  unsigned modifiers_param(int index) const;
  std::uint32_t param(int index) const { return index < count_ ? params_[static_cast<std::size_t>(index)] : 0; }

  std::uint64_t esc_delay_ms_;
  state state_ = state::ground;
  std::uint64_t last_byte_ms_ = 0;
  std::uint64_t now_ms_ = 0;     // when the bytes being decoded arrived
  std::uint64_t esc_at_ms_ = 0;  // when the last Esc arrived
  // The sequence being read came after an Esc of its own (ESC ESC [ A).
  bool alt_prefix_ = false;
  bool keyed_ = false;  // the sequence named a key
  // The sequence being read.
  std::uint8_t private_ = 0;  // '<', '=', '>' or '?' right after CSI
  std::array<std::uint32_t, MAX_PARAMS> params_{};
  int count_ = 0;   // parameters begun
  int digits_ = 0;  // digits of the last one
  bool oversized_ = false;  // too many or too long parameters, or an unknown form
  std::array<std::uint8_t, 3> x10_{};
  int x10_count_ = 0;
  // A UTF-8 character being read.
  char32_t code_point_ = 0;
  int continuation_left_ = 0;
  char32_t smallest_ = 0;  // anything below was encoded too long
  // Mouse buttons held, by bit: an X10 release does not say which one came up.
  unsigned held_ = 0;
  // A UTF-8 character typed with Alt: read, and dropped.
  bool alt_char_ = false;
  unsigned replies_ = 0;
  std::uint64_t reply_wait_until_ = 0;
  bool position_asked_ = false;
  int reply_row_ = 0, reply_col_ = 0;
  bool mouse_on_ = false;
  // From the entry: the key of ESC [ final, by final byte from '@'; whether 0x7F
  // is Delete rather than Backspace.
  std::array<std::optional<pc_key>, 0x7F - '@'> bare_csi_keys_{};
  bool delete_is_7f_ = false;
};
