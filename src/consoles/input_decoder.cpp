#include "consoles/input_decoder.h"

#include <algorithm>

#include "textwin/cp437.h"
#include "textwin/keys.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;

// xterm's mouse report: the button in bits 0-1 (3 = released, X10 only), motion in
// bit 5, wheel and extra buttons in bits 6-7; positions count from 1.
constexpr int MOUSE_BUTTON_BITS = 0x03;
constexpr int MOUSE_RELEASED = 0x03;
constexpr int MOUSE_MOTION = 0x20;
constexpr int MOUSE_WHEEL_OR_EXTRA = 0xC0;
constexpr int X10_OFFSET = 32;  // each X10 byte is its value plus 32
constexpr int SGR_PARAMS = 3;

// The numbers of VT220-style keys, ESC [ n ~, in the xterm, rxvt and Linux forms.
struct tilde_code {
  std::uint32_t number;
  pc_key key;
  unsigned modifiers;
};
constexpr tilde_code TILDE_KEYS[] = {
    {1, pc_key::home, 0},      {2, pc_key::insert, 0}, {3, pc_key::del, 0},
    {4, pc_key::end, 0},       {5, pc_key::page_up, 0}, {6, pc_key::page_down, 0},
    {7, pc_key::home, 0},      {8, pc_key::end, 0},     // rxvt
    {11, pc_key::f1, 0},       {12, pc_key::f2, 0},     {13, pc_key::f3, 0},
    {14, pc_key::f4, 0},       {15, pc_key::f5, 0},     {17, pc_key::f6, 0},
    {18, pc_key::f7, 0},       {19, pc_key::f8, 0},     {20, pc_key::f9, 0},
    {21, pc_key::f10, 0},      {23, pc_key::f11, 0},    {24, pc_key::f12, 0},
    // rxvt's shifted F3 to F10
    {25, pc_key::f3, KEY_MOD_SHIFT}, {26, pc_key::f4, KEY_MOD_SHIFT}, {28, pc_key::f5, KEY_MOD_SHIFT},
    {29, pc_key::f6, KEY_MOD_SHIFT}, {31, pc_key::f7, KEY_MOD_SHIFT}, {32, pc_key::f8, KEY_MOD_SHIFT},
    {33, pc_key::f9, KEY_MOD_SHIFT}, {34, pc_key::f10, KEY_MOD_SHIFT},
};

// Final bytes that name a key in both CSI and SS3 form.
struct final_code {
  std::uint8_t final;
  pc_key key;
};
constexpr final_code FINAL_KEYS[] = {
    {'A', pc_key::up},  {'B', pc_key::down}, {'C', pc_key::right}, {'D', pc_key::left},
    {'H', pc_key::home}, {'F', pc_key::end},  {'P', pc_key::f1},    {'Q', pc_key::f2},
    {'R', pc_key::f3},  {'S', pc_key::f4},
};

// The keypad in application mode (ESC O p is its 0): the characters it types.
constexpr char KEYPAD_FIRST = 'j';
constexpr char KEYPAD_CHARS[] = "*+,-./0123456789";  // ESC O j .. ESC O y

void push_key(std::uint16_t code, std::vector<input_event>& out) {
  out.push_back(input_event{.kind = input_kind::key, .key = code});
}

void push_char(char32_t ch, std::vector<input_event>& out) {
  std::uint16_t code = 0;
  if (dos_code_for_char(ch, code)) push_key(code, out);
}

// The PC gives Alt and a key as its scan code with character 0; keys it has no Alt
// code for give nothing.
void push_alt_char(char32_t ch, std::vector<input_event>& out) {
  std::uint16_t code = 0;
  if (dos_alt_code_for_char(ch, code)) push_key(code, out);
}

// The kitty keyboard protocol's numbers for the keypad, whose keys it reports apart
// from the main keys (CSI number u) once "disambiguate escape codes" is on.
struct csi_u_code {
  std::uint32_t number;
  char32_t ch;   // the character it types, or 0
  pc_key key;    // otherwise this key
};
constexpr csi_u_code KITTY_KEYPAD[] = {
    {57399, U'0', {}}, {57400, U'1', {}}, {57401, U'2', {}}, {57402, U'3', {}},
    {57403, U'4', {}}, {57404, U'5', {}}, {57405, U'6', {}}, {57406, U'7', {}},
    {57407, U'8', {}}, {57408, U'9', {}}, {57409, U'.', {}}, {57410, U'/', {}},
    {57411, U'*', {}}, {57412, U'-', {}}, {57413, U'+', {}},
    {57414, 0, pc_key::keypad_enter}, {57415, U'=', {}}, {57416, U',', {}},
    {57417, 0, pc_key::left}, {57418, 0, pc_key::right}, {57419, 0, pc_key::up},
    {57420, 0, pc_key::down}, {57421, 0, pc_key::page_up}, {57422, 0, pc_key::page_down},
    {57423, 0, pc_key::home}, {57424, 0, pc_key::end}, {57425, 0, pc_key::insert},
    {57426, 0, pc_key::del},
};

// A key report's modifier parameter: 1 + the bits Shift 1, Alt 2 and Ctrl 4, and
// Meta, which counts as Alt. xterm puts Meta at 8, in every form it reports a key in;
// the kitty keyboard protocol's CSI u at 32, after Super 8 and Hyper 16, with Caps
// Lock 64 and Num Lock 128 above it. Super, Hyper and the locks are no modifiers of a
// PC key. None when the parameter is missing.
constexpr std::uint32_t XTERM_META = 8;
constexpr std::uint32_t KITTY_META = 32;
unsigned key_modifiers(std::uint32_t param, std::uint32_t meta) {
  if (param < 2) return 0;
  const std::uint32_t bits = param - 1;
  unsigned mods = bits & (KEY_MOD_SHIFT | KEY_MOD_ALT | KEY_MOD_CTRL);
  if ((bits & meta) != 0) mods |= KEY_MOD_ALT;
  return mods;
}

bool find_final(std::uint8_t final, pc_key& key) {
  for (const final_code& f : FINAL_KEYS) {
    if (f.final == final) {
      key = f.key;
      return true;
    }
  }
  return false;
}

int clamp_cell(std::int64_t one_based, int size) {
  return static_cast<int>(std::clamp<std::int64_t>(one_based - 1, 0, size - 1));
}

}  // namespace

void input_decoder::use_entry_keys(const std::vector<entry_key>& keys) {
  bare_csi_keys_.fill(std::nullopt);
  delete_is_7f_ = false;
  for (const entry_key& k : keys) {
    const std::string& b = k.bytes;
    if (b == "\x7f" && k.key == pc_key::del) delete_is_7f_ = true;
    const bool bare_csi = b.size() == 3 && b[0] == ESC && b[1] == '[' && b[2] >= '@' && b[2] < 0x7F;
    if (bare_csi) bare_csi_keys_[static_cast<std::size_t>(b[2] - '@')] = k.key;
  }
}

void input_decoder::feed(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ms,
                         std::vector<input_event>& out) {
  expire(now_ms, out);
  for (std::size_t i = 0; i < n; ++i) step(bytes[i], out);
  if (n > 0) last_byte_ms_ = now_ms;
}

std::uint64_t input_decoder::deadline() const {
  if (state_ == state::ground) return NO_DEADLINE;
  return std::max(last_byte_ms_ + esc_delay_ms_, reply_wait_until_);
}

void input_decoder::expire(std::uint64_t now_ms, std::vector<input_event>& out) {
  if (state_ == state::ground || now_ms < deadline()) return;
  if (state_ == state::escape) push_key(KB_ESC, out);
  state_ = state::ground;
}

void input_decoder::step(std::uint8_t b, std::vector<input_event>& out) {
  switch (state_) {
    case state::ground: return ground(b, out);
    case state::utf8: return utf8(b, out);
    case state::escape: return escape(b, out);
    case state::csi: return csi(b, out);
    case state::ss3: return ss3(b, out);
    case state::linux_fkey: return linux_fkey(b, out);
    case state::x10_mouse: return x10_mouse(b, out);
  }
}

void input_decoder::ground(std::uint8_t b, std::vector<input_event>& out) {
  if (b == ESC) {
    state_ = state::escape;
    return;
  }
  if (b == 0x7F && delete_is_7f_) return push_key(dos_code_for_key(pc_key::del, 0), out);
  if (b < 0x80) return push_char(b, out);
  const utf8_lead lead = utf8_lead_of(b);
  alt_char_ = false;
  if (lead.length == 0) return;
  code_point_ = lead.bits;
  continuation_left_ = lead.length - 1;
  smallest_ = lead.least;
  state_ = state::utf8;
}

void input_decoder::utf8(std::uint8_t b, std::vector<input_event>& out) {
  if ((b & 0xC0) != 0x80) return abandon(b, out);
  code_point_ = code_point_ << 6 | (b & 0x3F);
  if (--continuation_left_ > 0) return;
  state_ = state::ground;
  if (utf8_code_valid(code_point_, smallest_)) alt_char_ ? push_alt_char(code_point_, out) : push_char(code_point_, out);
}

void input_decoder::escape(std::uint8_t b, std::vector<input_event>& out) {
  if (b == '[') return start_sequence(state::csi);
  if (b == 'O') return start_sequence(state::ss3);
  // Another Esc within the delay: the first counts, and the second starts afresh.
  if (b == ESC) return push_key(KB_ESC, out);
  state_ = state::ground;
  // Esc and then a key within the delay: the terminal's way of sending Alt with it
  // (Enter, Tab and Backspace as much as the characters).
  if (b < 0x80) return push_alt_char(b, out);
  ground(b, out);
  alt_char_ = state_ == state::utf8;
}

void input_decoder::start_sequence(state s) {
  state_ = s;
  private_ = 0;
  count_ = 0;
  digits_ = 0;
  oversized_ = false;
}

void input_decoder::abandon(std::uint8_t b, std::vector<input_event>& out) {
  state_ = state::ground;
  ground(b, out);
}

bool input_decoder::parameter(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (count_ == 0) count_ = 1;
    if (++digits_ > MAX_DIGITS) oversized_ = true;
    if (!oversized_) {
      std::uint32_t& p = params_[static_cast<std::size_t>(count_ - 1)];
      p = (digits_ == 1 ? 0 : p * 10) + (b - '0');
    }
    return true;
  }
  if (b == ';' || b == ':') {
    if (count_ == 0) {
      count_ = 1;
      params_[0] = 0;
    }
    if (count_ >= MAX_PARAMS) {
      oversized_ = true;
    } else {
      params_[static_cast<std::size_t>(count_)] = 0;
      ++count_;
    }
    digits_ = 0;
    if (b == ':') oversized_ = true;  // sub-parameters name nothing the program knows
    return true;
  }
  return false;
}

void input_decoder::csi(std::uint8_t b, std::vector<input_event>& out) {
  const bool at_start = count_ == 0 && private_ == 0 && !oversized_;
  if (at_start && b >= '<' && b <= '?') {
    private_ = b;
    return;
  }
  if (at_start && b == '[') return start_sequence(state::linux_fkey);
  if (parameter(b)) return;
  if (b >= '<' && b <= '?') {  // a private marker anywhere else: no known report
    oversized_ = true;
    return;
  }
  // rxvt ends its shifted keys with $, which would otherwise be an intermediate byte.
  if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
    state_ = state::ground;
    if (b == 'M' && mouse_on_ && count_ == 0 && private_ == 0 && !oversized_) {
      state_ = state::x10_mouse;
      x10_count_ = 0;
      return;
    }
    if (!oversized_) csi_final(b, out);
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {  // intermediate bytes: no key the program knows has one
    oversized_ = true;
    return;
  }
  if (b == ESC) return start_sequence(state::escape);
  abandon(b, out);
}

void input_decoder::ss3(std::uint8_t b, std::vector<input_event>& out) {
  if (parameter(b)) return;
  if (b >= 0x40 && b <= 0x7E) {
    state_ = state::ground;
    if (!oversized_) ss3_final(b, out);
    return;
  }
  if (b == ESC) return start_sequence(state::escape);
  abandon(b, out);
}

void input_decoder::linux_fkey(std::uint8_t b, std::vector<input_event>& out) {
  if (b >= 'A' && b <= 'E') {
    state_ = state::ground;
    return push_key(dos_code_for_key(static_cast<pc_key>(static_cast<int>(pc_key::f1) + (b - 'A')), 0), out);
  }
  if (b == ESC) return start_sequence(state::escape);
  abandon(b, out);
}

void input_decoder::x10_mouse(std::uint8_t b, std::vector<input_event>& out) {
  if (b < X10_OFFSET) {  // no report byte is below 32
    if (b == ESC) return start_sequence(state::escape);
    return abandon(b, out);
  }
  x10_[static_cast<std::size_t>(x10_count_++)] = b;
  if (x10_count_ < static_cast<int>(x10_.size())) return;
  state_ = state::ground;
  x10_report(out);
}

unsigned input_decoder::modifiers_param(int index) const { return key_modifiers(param(index), XTERM_META); }

void input_decoder::csi_final(std::uint8_t final, std::vector<input_event>& out) {
  if (private_ == '<') {
    if ((final == 'M' || final == 'm') && count_ == SGR_PARAMS) sgr_mouse(final == 'm', out);
    return;
  }
  if (private_ == '?' && final == 'u') {
    replies_ |= KITTY_KEYBOARD_REPLY;
    return;
  }
  if (private_ == '?' && final == 'c') {
    replies_ |= DEVICE_ATTRIBUTES_REPLY;
    reply_wait_until_ = 0;
    return;
  }
  if (private_ != 0) return;  // replies to questions the program never asks
  if (count_ == 0 && final >= '@' && final < 0x7F) {  // the entry's own reading first
    const std::optional<pc_key> own = bare_csi_keys_[final - '@'];
    if (own) return push_key(dos_code_for_key(*own, 0), out);
  }
  pc_key key{};
  unsigned mods = modifiers_param(1);
  if (final == '~' || final == '$' || final == '^' || final == '@') return tilde_key(final, out);
  if (count_ > 2) return;
  if (find_final(final, key)) return push_key(dos_code_for_key(key, mods), out);
  if (final >= 'a' && final <= 'd') {  // rxvt's shifted arrows
    constexpr pc_key ARROWS[] = {pc_key::up, pc_key::down, pc_key::right, pc_key::left};
    return push_key(dos_code_for_key(ARROWS[final - 'a'], KEY_MOD_SHIFT), out);
  }
  if (final == 'Z') return push_key(dos_code_for_key(pc_key::back_tab, mods & KEY_MOD_ALT), out);
  if (final == 'u' && count_ >= 1) return csi_u_key(out);
  // Anything else (focus reports, the keypad's 5, ...) is no key of the PC's.
}

// A key as CSI u reports it (the kitty protocol, and xterm's formatOtherKeys): its
// character or its number, and its modifiers.
void input_decoder::csi_u_key(std::vector<input_event>& out) {
  if (count_ > 2) return;
  const std::uint32_t number = param(0);
  const unsigned mods = key_modifiers(param(1), KITTY_META);
  for (const csi_u_code& k : KITTY_KEYPAD) {
    if (k.number != number) continue;
    if (k.ch == 0) return push_key(dos_code_for_key(k.key, mods), out);
    return modified_char(k.ch, mods, out);
  }
  if (number == ESC && (mods & KEY_MOD_ALT) == 0) return push_key(KB_ESC, out);
  modified_char(number, mods, out);
}

// A character typed with modifiers: with Alt the PC's Alt code, with Ctrl its control
// character, otherwise itself.
void input_decoder::modified_char(char32_t ch, unsigned mods, std::vector<input_event>& out) {
  if ((mods & KEY_MOD_ALT) != 0) return push_alt_char(ch, out);
  char32_t control = 0;
  if ((mods & KEY_MOD_CTRL) != 0 && control_character(ch, control)) ch = control;
  push_char(ch, out);
}

void input_decoder::tilde_key(std::uint8_t final, std::vector<input_event>& out) {
  // xterm's modifyOtherKeys: ESC [ 27 ; modifiers ; character ~
  constexpr std::uint32_t MODIFY_OTHER_KEYS = 27;
  if (final == '~' && count_ == 3 && param(0) == MODIFY_OTHER_KEYS)
    return modified_char(param(2), modifiers_param(1), out);
  if (count_ < 1 || count_ > 2) return;  // bracketed paste's 200 and 201 fall through below
  unsigned mods = modifiers_param(1);
  if (final == '$') mods |= KEY_MOD_SHIFT;  // rxvt's modified forms
  if (final == '^') mods |= KEY_MOD_CTRL;
  if (final == '@') mods |= KEY_MOD_CTRL | KEY_MOD_SHIFT;
  for (const tilde_code& t : TILDE_KEYS) {
    if (t.number == param(0)) return push_key(dos_code_for_key(t.key, mods | t.modifiers), out);
  }
}

void input_decoder::ss3_final(std::uint8_t final, std::vector<input_event>& out) {
  if (count_ > 2) return;
  // Some terminals put the modifier straight after SS3 (ESC O 5 A), others as xterm's
  // second parameter.
  unsigned mods = modifiers_param(count_ >= 2 ? 1 : 0);
  pc_key key{};
  if (find_final(final, key)) return push_key(dos_code_for_key(key, mods), out);
  if (final == 'M') return push_key(dos_code_for_key(pc_key::keypad_enter, mods), out);
  if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl-arrows
    constexpr pc_key ARROWS[] = {pc_key::up, pc_key::down, pc_key::right, pc_key::left};
    return push_key(dos_code_for_key(ARROWS[final - 'a'], KEY_MOD_CTRL), out);
  }
  if (final == 'X') return push_char('=', out);
  if (final >= KEYPAD_FIRST && final < KEYPAD_FIRST + sizeof KEYPAD_CHARS - 1)
    push_char(static_cast<unsigned char>(KEYPAD_CHARS[final - KEYPAD_FIRST]), out);
}

void input_decoder::sgr_mouse(bool release, std::vector<input_event>& out) {
  mouse_report(static_cast<int>(std::min<std::uint32_t>(param(0), 0xFF)), clamp_cell(param(2), SCREEN_ROWS),
               clamp_cell(param(1), SCREEN_COLS), release, out);
}

void input_decoder::x10_report(std::vector<input_event>& out) {
  const int buttons = x10_[0] - X10_OFFSET;
  const int col = clamp_cell(x10_[1] - X10_OFFSET, SCREEN_COLS);
  const int row = clamp_cell(x10_[2] - X10_OFFSET, SCREEN_ROWS);
  if ((buttons & MOUSE_MOTION) == 0 && (buttons & MOUSE_BUTTON_BITS) == MOUSE_RELEASED) {
    // X10 does not say which button came up: every one held did. With none held it
    // is a move: urxvt reports a bare pointer move so, without the motion bit.
    if (held_ == 0) return mouse_report(MOUSE_MOTION, row, col, false, out);
    const unsigned up = held_;
    for (int button = 0; button < 3; ++button)
      if ((up & (1u << button)) != 0) mouse_report(button, row, col, true, out);
    return;
  }
  mouse_report(buttons, row, col, false, out);
}

void input_decoder::mouse_report(int report, int row, int col, bool release, std::vector<input_event>& out) {
  if ((report & MOUSE_WHEEL_OR_EXTRA) != 0) return;  // the PC mouse has no wheel
  if ((report & MOUSE_MOTION) != 0) {
    out.push_back(input_event{.kind = input_kind::pointer_move, .row = row, .col = col});
    return;
  }
  const int button = report & MOUSE_BUTTON_BITS;
  if (button == MOUSE_RELEASED) return;
  constexpr mouse_button BUTTONS[] = {mouse_button::left, mouse_button::middle, mouse_button::right};
  const unsigned bit = 1u << button;
  // A release counts only after its press; one without is where the pointer is.
  if (release && (held_ & bit) == 0) {
    out.push_back(input_event{.kind = input_kind::pointer_move, .row = row, .col = col});
    return;
  }
  if (release)
    held_ &= ~bit;
  else
    held_ |= bit;
  out.push_back(input_event{.kind = release ? input_kind::button_release : input_kind::button_press,
                            .row = row, .col = col, .button = BUTTONS[button]});
}
