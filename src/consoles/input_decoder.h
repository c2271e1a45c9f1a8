// Terminal input as the bytes arrive, turned into the program's key and mouse
// events: UTF-8 characters, control characters, the escape sequences of xterm, rxvt
// and the Linux console, and xterm's mouse reports in the X10 and SGR encodings.
// Pure: no terminal and no clock of its own, so it is tested and fuzzed directly.
//
// Alt: Esc and then a character or a control key within the Esc delay is that key
// with Alt, as are the CSI u and modifyOtherKeys forms with the Alt bit. Esc and then
// Esc is two Escs; Esc and a whole key sequence is Esc and that key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "consoles/terminal_caps.h"
#include "textwin/console.h"
#include "textwin/keys.h"

// How long a lone Esc or a sequence cut short waits for the bytes that would
// complete it, unless the user's ESCDELAY says otherwise.
constexpr std::uint64_t DEFAULT_ESC_DELAY_MS = 25;
constexpr std::uint64_t NO_DEADLINE = UINT64_MAX;

class input_decoder {
 public:
  explicit input_decoder(std::uint64_t esc_delay_ms = DEFAULT_ESC_DELAY_MS) : esc_delay_ms_(esc_delay_ms) {}

  // The entry's key strings in the two forms where terminals disagree with xterm:
  // a CSI with a bare final byte, and the byte 0x7F. FreeBSD's console (cons25)
  // sends ESC [ M for F1, ESC [ L for Insert and 0x7F for Delete. Strings in any
  // other form are read as xterm's anyway, and are left out.
  void use_entry_keys(const std::vector<entry_key>& keys);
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
  // keyboard protocol's flags (CSI ? flags u) and the primary device attributes
  // (CSI ? ... c). They are never keys.
  static constexpr unsigned KITTY_KEYBOARD_REPLY = 1;
  static constexpr unsigned DEVICE_ATTRIBUTES_REPLY = 2;
  unsigned take_replies() {
    const unsigned r = replies_;
    replies_ = 0;
    return r;
  }
  // While the answer to a question is on its way, an Esc or a sequence cut short waits
  // for it until until_ms, so that an answer split by a slow link is never read as
  // keys; 0 ends the wait. The device attributes reply ends it too.
  void await_reply_until(std::uint64_t until_ms) { reply_wait_until_ = until_ms; }

  // Bounds of an escape sequence's parameters; a longer one is dropped whole.
  static constexpr int MAX_PARAMS = 8;
  static constexpr int MAX_DIGITS = 5;

 private:
  enum class state : std::uint8_t { ground, escape, csi, ss3, linux_fkey, x10_mouse, utf8 };

  void step(std::uint8_t b, std::vector<input_event>& out);
  void ground(std::uint8_t b, std::vector<input_event>& out);
  void utf8(std::uint8_t b, std::vector<input_event>& out);
  void escape(std::uint8_t b, std::vector<input_event>& out);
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
  bool mouse_on_ = false;
  // From the entry: the key of ESC [ final, by final byte from '@'; whether 0x7F
  // is Delete rather than Backspace.
  std::array<std::optional<pc_key>, 0x7F - '@'> bare_csi_keys_{};
  bool delete_is_7f_ = false;
};
