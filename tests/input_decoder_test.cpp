// Terminal input bytes turned into the program's events: every key form of xterm,
// rxvt and the Linux console, both mouse encodings, the bounds on a sequence, input
// cut short, broken UTF-8 and the Esc delay. No terminal is involved.
#include "consoles/input_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "textwin/keys.h"

namespace {

// An event as a line of text, so that a table can spell what it expects.
std::string describe(const input_event& ev) {
  // Indexed by the numeric value of ev.button, so the order here has to match the enum: left is 0,
  // middle 1, right 2.
  static const char* const BUTTONS[] = {"left", "middle", "right"};
  // The text is only filled inside the switch, so a new input_kind needs a case of its own here.
  // 64 bytes leave ample room: the longest line, "release middle" with two ten-digit negative
  // numbers, takes under 40.
  char text[64];
  switch (ev.kind) {
    case input_kind::key:
      // Four upper-case hex digits with leading zeros, so the tables must spell Esc as "key 011B",
      // not "key 11B" or "key 011b".
      std::snprintf(text, sizeof text, "key %04X", ev.key);
      break;
    case input_kind::pointer_move:
      // Row first and counted from 0, the reverse of the reports, which give the column first and
      // count from 1. A report of 10;5 therefore reads "4,9".
      std::snprintf(text, sizeof text, "move %d,%d", ev.row, ev.col);
      break;
    case input_kind::button_press:
    case input_kind::button_release:
      std::snprintf(text, sizeof text, "%s %s %d,%d", ev.kind == input_kind::button_press ? "press" : "release",
                    BUTTONS[static_cast<int>(ev.button)], ev.row, ev.col);
      break;
    case input_kind::signal:
      std::snprintf(text, sizeof text, "signal %d", ev.signal);
      break;
  }
  return text;
}

// Bytes as they arrive: each chunk is one read, at its time.
struct chunk {
  // Milliseconds on the clock the Esc delay is measured by. Within one case the times must not go
  // backwards, as decode passes them to the decoder in the order listed.
  std::uint64_t at_ms;
  std::string bytes;
};

// A terminal that reports the mouse, as the console sets one up once it is on.
input_decoder mouse_on() {
  input_decoder d;
  d.set_mouse(true);
  return d;
}

// Feeds the chunks, then lets everything still waiting run past its delay.
std::vector<std::string> decode(const std::vector<chunk>& chunks, input_decoder d = mouse_on()) {
  // The decoder comes in by value, and the default argument is built anew on each call, so a
  // half-read sequence or a button still held in one case can't leak into the next.
  std::vector<input_event> events;
  std::uint64_t last = 0;
  for (const chunk& c : chunks) {
    // The length comes from the string, not from a terminator, so a NUL byte reaches the decoder
    // like any other. No expire runs between chunks: an Esc at 0 followed by "x" at 30 gives two
    // separate keys only because feed itself notices that the delay has passed before it reads the
    // new bytes.
    d.feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), c.at_ms, events);
    last = c.at_ms;
  }
  // 1000 ms is far beyond the default delay, so whatever is still pending is settled here: a lone
  // Esc becomes a key, while a sequence cut short is dropped. With no chunks at all, last stays 0
  // and nothing is pending.
  d.expire(last + 1000, events);
  std::vector<std::string> out;
  for (const input_event& ev : events) out.push_back(describe(ev));
  return out;
}

// Builds one report in the older encoding: ESC [ M and three bytes, each 32 more than its value,
// with column and row counted from 1. x10(0, 10, 5) ends in the bytes 32, 42 and 37 and means a
// left press at cell 4,9. Column 150 becomes byte 182, above ASCII, and a value over 223 would no
// longer fit in a byte.
std::string x10(int buttons, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + buttons) + static_cast<char>(32 + col) +
         static_cast<char>(32 + row);
}

// A press report with exactly count parameters, for count of 1 or more: the first is 0, the others
// are 1. sgr_params(3) gives ESC [ < 0;1;1 M, a well-formed left press at cell 0,0, so larger
// counts differ from a good report in length alone.
std::string sgr_params(int count) {
  std::string s = "\x1b[<0";
  for (int i = 1; i < count; ++i) s += ";1";
  return s + "M";
}

// One row of a table: the bytes arrive in a single read at time 0, and the events must match in
// number and order. An empty list is a claim too, namely that the bytes produce nothing.
struct decode_case {
  const char* name;
  // A literal converted to std::string ends at its first NUL, which is why the Ctrl-@ row builds
  // its one-byte string with the (count, character) constructor.
  std::string bytes;
  std::vector<std::string> events;
};

// Codes as a US PC keyboard's BIOS gives them.
const std::vector<decode_case> KEY_CASES = {
    {"Enter as CR", "\r", {"key 1C0D"}},
    {"Enter as LF", "\n", {"key 1C0D"}},
    {"keypad Enter in application mode", "\x1bOM", {"key 1C0D"}},
    {"Esc alone, after the delay", "\x1b", {"key 011B"}},
    {"Up", "\x1b[A", {"key 4800"}},
    {"Up in application mode", "\x1bOA", {"key 4800"}},
    {"Down", "\x1b[B", {"key 5000"}},
    {"Down in application mode", "\x1bOB", {"key 5000"}},
    {"Right", "\x1b[C", {"key 4D00"}},
    {"Right in application mode", "\x1bOC", {"key 4D00"}},
    {"Left", "\x1b[D", {"key 4B00"}},
    {"Left in application mode", "\x1bOD", {"key 4B00"}},
    {"Home, xterm", "\x1b[H", {"key 4700"}},
    {"Home, xterm application mode", "\x1bOH", {"key 4700"}},
    {"Home, VT220 and Linux console", "\x1b[1~", {"key 4700"}},
    {"Home, rxvt", "\x1b[7~", {"key 4700"}},
    {"End, xterm", "\x1b[F", {"key 4F00"}},
    {"End, xterm application mode", "\x1bOF", {"key 4F00"}},
    {"End, VT220 and Linux console", "\x1b[4~", {"key 4F00"}},
    {"End, rxvt", "\x1b[8~", {"key 4F00"}},
    {"Insert", "\x1b[2~", {"key 5200"}},
    {"Delete", "\x1b[3~", {"key 5300"}},
    {"Page Up", "\x1b[5~", {"key 4900"}},
    {"Page Down", "\x1b[6~", {"key 5100"}},
    {"F1, xterm", "\x1bOP", {"key 3B00"}},
    {"F1, rxvt", "\x1b[11~", {"key 3B00"}},
    {"F1, Linux console", "\x1b[[A", {"key 3B00"}},
    {"F2, xterm", "\x1bOQ", {"key 3C00"}},
    {"F2, rxvt", "\x1b[12~", {"key 3C00"}},
    {"F2, Linux console", "\x1b[[B", {"key 3C00"}},
    {"F3, xterm", "\x1bOR", {"key 3D00"}},
    {"F3, rxvt", "\x1b[13~", {"key 3D00"}},
    {"F3, Linux console", "\x1b[[C", {"key 3D00"}},
    {"F4, xterm", "\x1bOS", {"key 3E00"}},
    {"F4, rxvt", "\x1b[14~", {"key 3E00"}},
    {"F4, Linux console", "\x1b[[D", {"key 3E00"}},
    {"F5", "\x1b[15~", {"key 3F00"}},
    {"F5, Linux console", "\x1b[[E", {"key 3F00"}},
    {"F6", "\x1b[17~", {"key 4000"}},
    {"F7", "\x1b[18~", {"key 4100"}},
    {"F8", "\x1b[19~", {"key 4200"}},
    {"F9", "\x1b[20~", {"key 4300"}},
    {"F10", "\x1b[21~", {"key 4400"}},
    {"F11", "\x1b[23~", {"key 8500"}},
    {"F12", "\x1b[24~", {"key 8600"}},
    {"Shift-Tab", "\x1b[Z", {"key 0F00"}},
    // With modifiers: Shift leaves the cursor keys as the PC does.
    {"Shift-Up", "\x1b[1;2A", {"key 4800"}},
    {"Ctrl-Up", "\x1b[1;5A", {"key 8D00"}},
    {"Alt-Left", "\x1b[1;3D", {"key 9B00"}},
    {"Meta-Up counts as Alt", "\x1b[1;9A", {"key 9800"}},
    {"Meta-Delete counts as Alt", "\x1b[3;9~", {"key A300"}},
    {"Meta-F5 counts as Alt", "\x1b[15;9~", {"key 6C00"}},
    {"Meta-Up after SS3 counts as Alt", "\x1bO9A", {"key 9800"}},
    {"Meta-F1 after SS3, xterm's order", "\x1bO1;9P", {"key 6800"}},
    {"Ctrl-Meta-Up: Alt wins", "\x1b[1;13A", {"key 9800"}},
    {"Ctrl-End", "\x1b[1;5F", {"key 7500"}},
    {"Ctrl-Delete", "\x1b[3;5~", {"key 9300"}},
    {"Ctrl-Page Down", "\x1b[6;5~", {"key 7600"}},
    {"Shift-F1", "\x1b[1;2P", {"key 5400"}},
    {"Ctrl-F5", "\x1b[15;5~", {"key 6200"}},
    {"Alt-F12", "\x1b[24;3~", {"key 8C00"}},
    {"Ctrl-Up with the modifier after SS3", "\x1bO5A", {"key 8D00"}},
    {"Shift-Up, rxvt", "\x1b[a", {"key 4800"}},
    {"Ctrl-Up, rxvt", "\x1bOa", {"key 8D00"}},
    {"Shift-Delete, rxvt", "\x1b[3$", {"key 5300"}},
    {"Ctrl-Home, rxvt", "\x1b[7^", {"key 7700"}},
    {"Shift-F3, rxvt", "\x1b[25~", {"key 5600"}},
    {"Ctrl-Esc as CSI u", "\x1b[91;5u", {"key 011B"}},
    {"Ctrl-C as CSI u", "\x1b[99;5u", {"key 2E03"}},
    // The keypad in application mode types its characters.
    {"keypad 0", "\x1bOp", {"key 0B30"}},
    {"keypad 9", "\x1bOy", {"key 0A39"}},
    {"keypad plus", "\x1bOk", {"key 0D2B"}},
    {"keypad minus", "\x1bOm", {"key 0C2D"}},
    // Characters and control characters.
    {"Backspace as DEL", "\x7f", {"key 0E08"}},
    {"Backspace as Ctrl-H", "\x08", {"key 0E08"}},
    {"Space", " ", {"key 3920"}},
    {"Tab", "\t", {"key 0F09"}},
    {"Ctrl-@ types NUL", std::string(1, '\0'), {"key 0300"}},
    {"Ctrl-C", "\x03", {"key 2E03"}},
    {"Ctrl-U", "\x15", {"key 1615"}},
    {"Ctrl-X", "\x18", {"key 2D18"}},
    {"Ctrl-A", "\x01", {"key 1E01"}},
    {"Ctrl-Z", "\x1a", {"key 2C1A"}},
    {"Ctrl-backslash", "\x1c", {"key 2B1C"}},
    {"Ctrl-underscore", "\x1f", {"key 0C1F"}},
    {"a", "a", {"key 1E61"}},
    {"A", "A", {"key 1E41"}},
    {"z", "z", {"key 2C7A"}},
    {"y", "y", {"key 1579"}},
    {"n", "n", {"key 316E"}},
    {"0", "0", {"key 0B30"}},
    {"1", "1", {"key 0231"}},
    {"9", "9", {"key 0A39"}},
    {"minus", "-", {"key 0C2D"}},
    {"plus", "+", {"key 0D2B"}},
    {"full stop", ".", {"key 342E"}},
    {"slash", "/", {"key 352F"}},
    {"question mark", "?", {"key 353F"}},
    {"hash", "#", {"key 0423"}},
    {"left bracket", "[", {"key 1A5B"}},
    {"e acute", "\xc3\xa9", {"key 0082"}},
    {"u umlaut", "\xc3\xbc", {"key 0081"}},
    {"pound sign", "\xc2\xa3", {"key 009C"}},
    {"a word keeps its order", "y\r", {"key 1579", "key 1C0D"}},
    {"euro sign has no screen byte", "\xe2\x82\xac", {}},
    {"CJK has no screen byte", "\xe6\xbc\xa2", {}},
    {"C1 control", "\xc2\x85", {}},
};

// A sequence without a meaning is still read to its final byte, so none of it gets typed. In ESC [
// 1 space q q, the space is an intermediate byte and the first q ends the sequence; only the
// second q is a key. Pasted text goes through as ordinary keys, with just the markers around it
// removed. These rows run without entry keys: CONS25_KEYS gives ESC [ I, the focus report here, to
// Page Up.
const std::vector<decode_case> IGNORED_CASES = {
    {"bracketed paste markers, the text kept", "\x1b[200~12\x1b[201~", {"key 0231", "key 0332"}},
    {"focus in and out", "\x1b[I\x1b[O", {}},
    {"a reply to a question never asked", "\x1b[?1;2c", {}},
    {"an unknown final byte, then a key", "\x1b[5;5Xq", {"key 1071"}},
    {"an intermediate byte, then a key", "\x1b[1 qq", {"key 1071"}},
    {"the keypad's 5", "\x1b[E", {}},
    {"sub-parameters", "\x1b[1:2A", {}},
    {"a cursor key with too many parameters", "\x1b[1;5;5A", {}},
};

// The byte that breaks a character off is read afresh, not lost with it: C3 followed by "a" still
// types a. Well-formed lengths with forbidden values are refused too: C0 AF and E0 80 AF would
// both decode to 2F, ED A0 80 to D800, and F4 90 80 80 to 110000. The literals are split, as in
// "\x80" "a", because a hex escape takes in every hex digit after it, and a and b are hex digits.
const std::vector<decode_case> UTF8_CASES = {
    {"a continuation byte alone", "\x80" "a", {"key 1E61"}},
    {"a lead byte and then ASCII", "\xc3" "a", {"key 1E61"}},
    {"a lead byte and then Esc", "\xc3\x1b[A", {"key 4800"}},
    {"overlong slash", "\xc0\xaf", {}},
    {"overlong in three bytes", "\xe0\x80\xaf", {}},
    {"a surrogate", "\xed\xa0\x80", {}},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
    {"bytes that never lead", "\xfe\xff" "b", {"key 3062"}},
    {"cut short at the end", "\xe2\x82", {}},
};

// The button number is a set of bits: the low two name the button, 4 is Shift, 32 is motion and 64
// the wheel, so 35 is motion with no button. The older encoding sends 3 for any release without
// naming the button, so the decoder must remember the press: button 2 down and then 3 gives
// "release right". A release that fits no held button counts as a move and leaves the held one
// down. Positions are clamped to 25 rows of 80 columns, so 200;100 becomes 24,79, and 0 becomes
// cell 0.
const std::vector<decode_case> MOUSE_CASES = {
    {"SGR left press", "\x1b[<0;10;5M", {"press left 4,9"}},
    {"SGR left press and release", "\x1b[<0;10;5M\x1b[<0;10;5m", {"press left 4,9", "release left 4,9"}},
    {"SGR middle press", "\x1b[<1;2;3M", {"press middle 2,1"}},
    {"SGR right press and release", "\x1b[<2;1;1M\x1b[<2;1;1m", {"press right 0,0", "release right 0,0"}},
    {"SGR motion without a button", "\x1b[<35;80;25M", {"move 24,79"}},
    {"SGR drag", "\x1b[<32;3;4M", {"move 3,2"}},
    {"SGR with Shift held", "\x1b[<4;5;5M", {"press left 4,4"}},
    {"SGR wheel", "\x1b[<64;5;5M\x1b[<65;5;5M", {}},
    {"SGR beyond the screen is clamped", "\x1b[<0;200;100M", {"press left 24,79"}},
    {"SGR at cell 0,0", "\x1b[<0;0;0M", {"press left 0,0"}},
    {"SGR with two parameters", "\x1b[<0;10M", {}},
    {"SGR with four parameters", "\x1b[<0;10;5;1M", {}},
    {"X10 left press", x10(0, 10, 5), {"press left 4,9"}},
    {"X10 press and release", x10(0, 10, 5) + x10(3, 10, 5), {"press left 4,9", "release left 4,9"}},
    {"X10 right press and release", x10(2, 1, 1) + x10(3, 2, 1), {"press right 0,0", "release right 0,1"}},
    // urxvt reports a bare pointer move as a release without the motion bit.
    {"X10 release with no press seen is a move", x10(3, 7, 7), {"move 6,6"}},
    {"X10 moves as releases, then a click", x10(3, 7, 7) + x10(3, 8, 7) + x10(0, 8, 7) + x10(3, 8, 7),
     {"move 6,6", "move 6,7", "press left 6,7", "release left 6,7"}},
    {"SGR release with no press seen is a move", "\x1b[<0;10;5m", {"move 4,9"}},
    {"SGR right release after a left press", "\x1b[<0;1;1M\x1b[<2;2;1m\x1b[<0;3;1m",
     {"press left 0,0", "move 0,1", "release left 0,2"}},
    {"X10 motion", x10(35, 80, 25), {"move 24,79"}},
    {"X10 drag", x10(32, 4, 3), {"move 2,3"}},
    {"X10 wheel", x10(64, 5, 5), {}},
    {"X10 beyond column 95", x10(0, 150, 5), {"press left 4,79"}},
    {"a key and a click in one read", "\x1b[B\x1b[<0;10;5M\x1b[<0;10;5m",
     {"key 5000", "press left 4,9", "release left 4,9"}},
};

// Alt and a key, in each form terminals send it: the PC's Alt code (scan code,
// character 0), or nothing for a key the PC has no Alt code for.
const std::vector<decode_case> ALT_CASES = {
    {"Esc then a letter", "\x1bs", {"key 1F00"}},
    {"Esc then a capital", "\x1bS", {"key 1F00"}},
    {"Esc then y", "\x1by", {"key 1500"}},
    {"Esc then q", "\x1bq", {"key 1000"}},
    {"Esc then a digit", "\x1b" "1", {"key 7800"}},
    {"Esc then 0", "\x1b" "0", {"key 8100"}},
    {"Esc then minus", "\x1b-", {"key 8200"}},
    {"Esc then a character with no Alt code", "\x1b\xc3\xa9" "a", {"key 1E61"}},
    {"Esc then Enter is Alt-Enter", "\x1b\r", {"key 1C00"}},
    {"Esc then Backspace is Alt-Backspace", "\x1b\x7f", {"key 0E00"}},
    {"Esc then Tab is Alt-Tab", "\x1b\t", {"key A500"}},
    {"Esc then Ctrl-C is Alt and the key", "\x1b\x03", {}},
    {"CSI u with Alt", "\x1b[115;3u", {"key 1F00"}},
    {"CSI u with Alt and Shift", "\x1b[115;4u", {"key 1F00"}},
    {"CSI u with Alt and Caps Lock", "\x1b[115;67u", {"key 1F00"}},
    {"CSI u with Meta", "\x1b[121;33u", {"key 1500"}},
    {"CSI u with Alt and Ctrl", "\x1b[120;7u", {"key 2D00"}},
    {"modifyOtherKeys with Alt", "\x1b[27;3;115~", {"key 1F00"}},
    {"modifyOtherKeys with Ctrl", "\x1b[27;5;99~", {"key 2E03"}},
    {"modifyOtherKeys without modifiers", "\x1b[27;1;121~", {"key 1579"}},
    {"modifyOtherKeys with Meta", "\x1b[27;9;115~", {"key 1F00"}},
    {"Esc and then a whole key is both", "\x1b\x1b[A", {"key 011B", "key 4800"}},
    {"Esc Esc is two Escs", "\x1b\x1b", {"key 011B", "key 011B"}},
    {"Esc, then Alt and a letter", "\x1b\x1bs", {"key 011B", "key 1F00"}},
    {"Esc before a mouse report", "\x1b\x1b[<0;10;5M", {"key 011B", "press left 4,9"}},
    {"Esc then [ still starts a sequence", "\x1b[B", {"key 5000"}},
    {"Esc then O still starts a sequence", "\x1bOB", {"key 5000"}},
};

// The keys of the kitty keyboard protocol with "disambiguate escape codes" on, and
// its replies, which are no keys.
const std::vector<decode_case> KITTY_CASES = {
    {"Esc", "\x1b[27u", {"key 011B"}},
    {"Esc with Num Lock", "\x1b[27;129u", {"key 011B"}},
    {"Ctrl-C", "\x1b[99;5u", {"key 2E03"}},
    {"Ctrl-X", "\x1b[120;5u", {"key 2D18"}},
    {"Alt-x", "\x1b[120;3u", {"key 2D00"}},
    {"Alt-Esc", "\x1b[27;3u", {"key 0100"}},
    {"Alt-Enter", "\x1b[13;3u", {"key 1C00"}},
    {"keypad Enter", "\x1b[57414u", {"key 1C0D"}},
    {"keypad 7", "\x1b[57406;129u", {"key 0837"}},
    {"keypad plus", "\x1b[57413u", {"key 0D2B"}},
    {"keypad Up", "\x1b[57419u", {"key 4800"}},
    {"keypad Delete", "\x1b[57426u", {"key 5300"}},
    {"the protocol's flags reply", "\x1b[?1u", {}},
    {"the device attributes reply", "\x1b[?62;22c", {}},
    {"both replies and a key", "\x1b[?0u\x1b[?1;2cq", {"key 1071"}},
    {"a typed Esc, then the replies", "\x1b\x1b[?0u\x1b[?1;2c", {"key 011B"}},
};

// Reports that a terminal would never send, pasted or sent down a link: dropped
// whole, and the key after them still counts.
const std::vector<decode_case> BOUND_CASES = {
    {"33 parameters", sgr_params(33) + "q", {"key 1071"}},
    {"50 parameters", sgr_params(50) + "q", {"key 1071"}},
    {"500 parameters", sgr_params(500) + "q", {"key 1071"}},
    {"a parameter of six digits", "\x1b[<0;123456;1Mq", {"key 1071"}},
    {"a key number of six digits", "\x1b[100003~q", {"key 1071"}},
    {"the most parameters, then a key", "\x1b[1;1;1;1;1;1;1;1Aq", {"key 1071"}},
    {"digits without end", "\x1b[" + std::string(5000, '1'), {}},
};

// Runs each row through its own decoder with the mouse on. EXPECT_EQ lets the rest of the table
// run after a mismatch, and the trace is what tells which row failed.
void check(const std::vector<decode_case>& cases) {
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode({{0, c.bytes}}), c.events);
  }
}

}  // namespace

// A key code holds the scan code in its high byte and the character in its low one: "a" is 1E61,
// and Up, which types nothing, is 4800. In the sequences the modifier parameter is 1 plus a sum of
// bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 means Ctrl, and 13 is 1 + 4 + 8, Ctrl with Meta,
// where the code for Alt is expected.
TEST(InputDecoder, EveryKeyFormBecomesItsPcCode) { check(KEY_CASES); }
TEST(InputDecoder, SequencesThatNameNoKeyAreDropped) { check(IGNORED_CASES); }
TEST(InputDecoder, BrokenUtf8IsDroppedAndTheNextCharacterCounts) { check(UTF8_CASES); }
TEST(InputDecoder, MouseReportsInBothEncodings) { check(MOUSE_CASES); }
// The q behind a report must be the only event. That rules out the tail of the report being typed
// as text, and also a number shortened to fit: 100003~ may not turn into 3~, which is Delete. The
// endless digits have no final byte, so they are still pending when decode calls expire, and must
// vanish there.
TEST(InputDecoder, OversizedSequencesAreDroppedWhole) { check(BOUND_CASES); }
// An Esc prefix applies to one key only: when that key has no Alt code it is dropped, and the "a"
// after it is plain. [ and O are the exceptions among the characters here, since they open
// sequences. In the CSI u form the modifier is again 1 plus bits, with Meta at 32 and Caps Lock at
// 64: 67 is 1 + 2 + 64 and still counts as plain Alt, and 33 is Meta, treated as Alt.
TEST(InputDecoder, AltKeysInEveryFormGiveThePcAltCodes) { check(ALT_CASES); }
// Num Lock is bit 128 of the modifier, so 129 means no real modifier and the key keeps its plain
// code. Alt-Esc gives 0100, the scan code without a character, and so stays distinct from Esc
// itself, 011B. The ? after ESC [ is what marks a reply, even where the final byte is the same u
// that ends a key.
TEST(InputDecoder, KittyKeyboardProtocolKeysAndReplies) { check(KITTY_CASES); }

// Follows one decoder through three stages: a reply in one piece, a reply split in two while an
// answer is awaited, and a lone Esc once the answer has come. The event list is shared by all of
// them and has to be empty up to the last stage.
TEST(InputDecoder, RepliesAreReportedOnceAndEndTheWaitForThem) {
  input_decoder d;
  std::vector<input_event> events;
  const std::string reply = "\x1b[?1u";
  d.feed(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size(), 0, events);
  EXPECT_EQ(d.take_replies(), input_decoder::KITTY_KEYBOARD_REPLY);
  // Taking the replies also clears them, so a caller that polls sees each one once.
  EXPECT_EQ(d.take_replies(), 0u);
  // A reply split by a slow link: its Esc waits for the rest while one is awaited.
  d.await_reply_until(1000);
  // The deadline becomes 1000, the end of the wait for the reply, and not 10 plus the Esc delay.
  d.feed(reinterpret_cast<const std::uint8_t*>("\x1b"), 1, 10, events);
  EXPECT_EQ(d.deadline(), 1000u);
  // 500 is well past the usual Esc delay but before the deadline, so the Esc must stay pending.
  // Were it released here, it would be a key, and the rest of the reply would then be typed as
  // characters.
  d.expire(500, events);
  const std::string rest = "[?62c";
  d.feed(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(), 500, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(d.take_replies(), input_decoder::DEVICE_ATTRIBUTES_REPLY);
  // Answered: a lone Esc waits the usual delay again.
  d.feed(reinterpret_cast<const std::uint8_t*>("\x1b"), 1, 600, events);
  // 600 is still before the 1000 set above, so a deadline of the ordinary length shows that the
  // answer itself ended the wait, not the passing of time.
  EXPECT_EQ(d.deadline(), 600u + DEFAULT_ESC_DELAY_MS);
}

// FreeBSD's console (TERM=cons25) as its terminfo entry names its keys: function
// keys as CSI and a bare letter, ESC [ M among them, which is F1 there while no
// mouse is on; Delete as 0x7F and Backspace as ^H.
const std::vector<entry_key> CONS25_KEYS = {
    {"\x1b[M", pc_key::f1},  {"\x1b[N", pc_key::f2},     {"\x1b[O", pc_key::f3},   {"\x1b[P", pc_key::f4},
    {"\x1b[Q", pc_key::f5},  {"\x1b[R", pc_key::f6},     {"\x1b[S", pc_key::f7},   {"\x1b[T", pc_key::f8},
    {"\x1b[U", pc_key::f9},  {"\x1b[V", pc_key::f10},    {"\x1b[W", pc_key::f11},  {"\x1b[X", pc_key::f12},
    {"\x1b[L", pc_key::insert}, {"\x7f", pc_key::del},   {"\x1b[H", pc_key::home}, {"\x1b[F", pc_key::end},
    {"\x1b[I", pc_key::page_up}, {"\x1b[G", pc_key::page_down},
    {"\x1b[A", pc_key::up},  {"\x1b[B", pc_key::down},   {"\x1b[C", pc_key::right}, {"\x1b[D", pc_key::left},
};

// A decoder for a terminal whose terminfo entry names keys of its own. An empty list stands for an
// entry that adds none and leaves the built-in forms alone. The mouse state is given explicitly
// because the meaning of ESC [ M hangs on it.
input_decoder with_keys(const std::vector<entry_key>& keys, bool mouse) {
  input_decoder d;
  d.use_entry_keys(keys);
  d.set_mouse(mouse);
  return d;
}

// The entry's keys come before the built-in reading of the same bytes, so 0x7F is Delete here
// although it is Backspace by default. Only the exact strings are taken over: ESC [ 1;5 A, with
// parameters, still goes the usual way and gives Ctrl-Up.
TEST(InputDecoder, Cons25KeysAsItsEntryNamesThem) {
  const decode_case cases[] = {
      {"F1 is ESC [ M", "\x1b[M", {"key 3B00"}},
      {"F1 does not swallow the keys after it", "\x1b[Mabc", {"key 3B00", "key 1E61", "key 3062", "key 2E63"}},
      {"F4 is ESC [ P, not xterm's F1", "\x1b[P", {"key 3E00"}},
      {"F10, F11, F12", "\x1b[V\x1b[W\x1b[X", {"key 4400", "key 8500", "key 8600"}},
      {"Delete is 0x7F", "\x7f", {"key 5300"}},
      {"Backspace is ^H", "\x08", {"key 0E08"}},
      {"Insert, PgUp, PgDn", "\x1b[L\x1b[I\x1b[G", {"key 5200", "key 4900", "key 5100"}},
      {"Home and the arrows as everywhere", "\x1b[H\x1b[A", {"key 4700", "key 4800"}},
      {"xterm's modified forms still read", "\x1b[1;5A", {"key 8D00"}},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mouse must be off in these rows. With it on, the "abc" after ESC [ M would be read as
    // the button, column and row of a report.
    EXPECT_EQ(decode({{0, c.bytes}}, with_keys(CONS25_KEYS, false)), c.events);
  }
}

// Whether ESC [ M starts a mouse report depends on the mouse alone: while it is on
// the report is read whatever the entry names; while it is off, the entry's key,
// or on an entry without one nothing, and the bytes after it are keys.
TEST(InputDecoder, EscBracketMIsAMouseReportOnlyWhileTheMouseIsOn) {
  // The two flags choose the setup, and the bytes are the same in all four rows, so any difference
  // in the events comes from the setup alone.
  struct mouse_case {
    const char* name;
    bool cons25;
    bool mouse;
    std::vector<std::string> events;
  };
  // Read as keys, the three bytes are space, * and %, whose codes are 3920, 092A and 0625. Those
  // are the events expected in both rows with the mouse off.
  const std::string report = x10(0, 10, 5);  // ESC [ M, then " *%"
  const mouse_case cases[] = {
      {"xterm, mouse on", false, true, {"press left 4,9"}},
      {"cons25, mouse on", true, true, {"press left 4,9"}},
      {"xterm, mouse off", false, false, {"key 3920", "key 092A", "key 0625"}},
      {"cons25, mouse off", true, false, {"key 3B00", "key 3920", "key 092A", "key 0625"}},
  };
  for (const mouse_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode({{0, report}}, with_keys(c.cons25 ? CONS25_KEYS : std::vector<entry_key>{}, c.mouse)),
              c.events);
  }
}

// Only those two forms are the entry's to change: xterm's own key strings given
// as entry keys change nothing, and 0x7F stays Backspace unless Delete is 0x7F.
TEST(InputDecoder, EntryKeysInOtherFormsChangeNothing) {
  // 0x7F is named as F5 on purpose: the byte may change its meaning only when the entry gives it
  // to Delete, so this one has to be passed over.
  const std::vector<entry_key> xterm = {
      {"\x1bOP", pc_key::f1}, {"\x1b[3~", pc_key::del}, {"\x7f", pc_key::f5}, {"\x1b[2~", pc_key::insert}};
  // The last two strings are not in the list above. They check that handing over entry keys has no
  // side effect on the form an entry is able to change.
  for (const std::string bytes : {"\x1bOP", "\x1b[3~", "\x7f", "\x1b[P", "\x1b[M"}) {
    SCOPED_TRACE(bytes);
    // Compares two decoders with each other, which shows that the entry made no difference but not
    // that the result is right.
    EXPECT_EQ(decode({{0, bytes}}, with_keys(xterm, false)), decode({{0, bytes}}, with_keys({}, false)));
  }
  // Pins the actual code for 0x7F, since the comparison above would also hold if both sides were
  // wrong in the same way.
  EXPECT_EQ(decode({{0, "\x7f"}}, with_keys(xterm, false)), std::vector<std::string>{"key 0E08"});
}

// A sequence that never ends is given up at the Esc delay; what comes after it is
// read afresh, whether it comes in the same read or later.
TEST(InputDecoder, SequenceCutShortNeverSwallowsTheKeysAfterIt) {
  // Unlike decode_case, each row sets the time of every read, so it can place bytes on either side
  // of the Esc delay.
  struct timed_case {
    const char* name;
    std::vector<chunk> chunks;
    std::vector<std::string> events;
  };
  // These rows rely on the default delay being more than 10 ms and no more than 30: an Esc and
  // "[A" 10 ms apart make Up, but 30 ms apart they are three keys. A default outside that range
  // breaks them. What is given up also differs: a lone Esc turns into a key, while an unfinished
  // sequence such as ESC O yields nothing at all. Within a single read, a new Esc or a control
  // character such as Enter ends the unfinished sequence and is then read for itself.
  const timed_case cases[] = {
      {"mouse report cut short, keys later",
       {{0, "\x1b[<0;10;5"}, {100, "\x1b[B12"}, {200, "\x1b"}, {300, "\x1b"}},
       {"key 5000", "key 0231", "key 0332", "key 011B", "key 011B"}},
      {"mouse report cut short, digits later", {{0, "\x1b[<0;10;5"}, {100, "12\r"}},
       {"key 0231", "key 0332", "key 1C0D"}},
      {"mouse report cut short by the next sequence", {{0, "\x1b[<0;10;5\x1b[A"}}, {"key 4800"}},
      {"mouse report cut short by Enter", {{0, "\x1b[<0;1\r"}}, {"key 1C0D"}},
      {"X10 report cut short", {{0, "\x1b[M "}, {100, "ab"}}, {"key 1E61", "key 3062"}},
      {"SS3 cut short", {{0, "\x1bO"}, {100, "x"}}, {"key 2D78"}},
      {"UTF-8 cut short", {{0, "\xc3"}, {100, "y"}}, {"key 1579"}},
      {"a sequence split over two reads within the delay", {{0, "\x1b[<0;1"}, {10, "0;5M"}},
       {"press left 4,9"}},
      {"Esc and the rest of an arrow within the delay", {{0, "\x1b"}, {10, "[A"}}, {"key 4800"}},
      {"Esc, then a key after the delay", {{0, "\x1b"}, {30, "[A"}}, {"key 011B", "key 1A5B", "key 1E41"}},
      {"Esc and a letter together: Alt and the letter", {{0, "\x1bx"}}, {"key 2D00"}},
      {"Esc, then a letter after the delay", {{0, "\x1b"}, {30, "x"}}, {"key 011B", "key 2D78"}},
      {"Esc and a letter within the delay, in two reads", {{0, "\x1b"}, {10, "x"}}, {"key 2D00"}},
      {"two Escs together", {{0, "\x1b\x1b"}}, {"key 011B", "key 011B"}},
      {"Esc twice, apart", {{0, "\x1b"}, {100, "\x1b"}}, {"key 011B", "key 011B"}},
  };
  for (const timed_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.chunks), c.events);
  }
}

TEST(InputDecoder, LoneEscWaitsExactlyTheDelay) {
  // A delay of 0 is the edge case: the deadline equals the time of the read, yet feed still holds
  // the Esc back, and it takes a call to expire to release it. The values need one common type for
  // the braced list, hence the explicit std::uint64_t.
  for (std::uint64_t delay : {DEFAULT_ESC_DELAY_MS, std::uint64_t{0}, std::uint64_t{250}}) {
    SCOPED_TRACE(delay);
    input_decoder d(delay);
    std::vector<input_event> events;
    // With nothing pending there is no time to wake up for, so a caller may wait for input without
    // a limit.
    EXPECT_EQ(d.deadline(), NO_DEADLINE);
    const std::uint8_t esc = 0x1B;
    d.feed(&esc, 1, 1000, events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(d.deadline(), 1000 + delay);
    // With no delay, one millisecond earlier would lie before the read itself, so there is nothing
    // to check.
    if (delay > 0) {
      d.expire(1000 + delay - 1, events);
      EXPECT_TRUE(events.empty()) << "given up before its time";
    }
    // The deadline is inclusive: expire at exactly that time releases the key, so a caller that
    // sleeps until the deadline needs no extra millisecond.
    d.expire(1000 + delay, events);
    // ASSERT rather than EXPECT, because the next line reads events[0] and must not run on an
    // empty list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 0x011B);
    EXPECT_EQ(d.deadline(), NO_DEADLINE) << "nothing waits any more";
  }
}

// The one key table every console uses: keys by name, with modifiers.
TEST(KeyTable, NamedKeysAndCharactersHaveTheirPcCodes) {
  struct key_row {
    pc_key key;
    unsigned mods;
    std::uint16_t dos;
  };
  // Shift leaves Down at 5000, while Ctrl and Alt move the arrows to codes of their own. F10 with
  // both Alt and Ctrl gives 7100, the Alt code, so Alt takes precedence here just as it does in
  // the decoder's tables.
  const key_row rows[] = {
      {pc_key::up, 0, 0x4800},           {pc_key::down, KEY_MOD_SHIFT, 0x5000},
      {pc_key::left, KEY_MOD_CTRL, 0x7300}, {pc_key::right, KEY_MOD_ALT, 0x9D00},
      {pc_key::f10, 0, 0x4400},          {pc_key::f10, KEY_MOD_ALT | KEY_MOD_CTRL, 0x7100},
      {pc_key::keypad_enter, 0, 0x1C0D}, {pc_key::back_tab, KEY_MOD_SHIFT, 0x0F00},
  };
  for (const key_row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.key));
    EXPECT_EQ(dos_code_for_key(r.key, r.mods), r.dos);
  }
  // Starts at a value no row expects, so a function that returned true without writing its result
  // would fail the next check.
  std::uint16_t dos = 0xFFFF;
  EXPECT_TRUE(dos_code_for_char(U'\u00e9', dos));
  EXPECT_EQ(dos, 0x0082);
  // The euro sign has no byte in the PC character set, so the lookup reports failure. What dos
  // holds afterwards is not checked.
  EXPECT_FALSE(dos_code_for_char(U'\u20ac', dos));
}

// Alt with a character's key, as the PC BIOS gives it (the enhanced keyboard's codes
// for the punctuation keys).
TEST(KeyTable, AltWithACharactersKeyHasItsPcCode) {
  struct alt_row {
    char32_t ch;
    std::uint16_t dos;
  };
  // The low byte is 0 throughout, and both cases of a letter share one code, as they share a key.
  // The digit row runs on from 78: 1 is 7800, 5 is 7C00, 9 is 8000, and 0, minus and = follow at
  // 8100, 8200 and 8300. Both bytes that terminals send for Backspace, 08 and 7F, lead to the same
  // code.
  const alt_row rows[] = {
      {U'a', 0x1E00}, {U'S', 0x1F00}, {U's', 0x1F00}, {U'q', 0x1000}, {U'Z', 0x2C00},
      {U'm', 0x3200}, {U'1', 0x7800}, {U'5', 0x7C00}, {U'9', 0x8000}, {U'0', 0x8100},
      {U'-', 0x8200}, {U'=', 0x8300}, {U'[', 0x1A00}, {U']', 0x1B00}, {U';', 0x2700},
      {U'\'', 0x2800}, {U'`', 0x2900}, {U'\\', 0x2B00}, {U',', 0x3300}, {U'.', 0x3400},
      {U'/', 0x3500}, {0x08, 0x0E00}, {0x7F, 0x0E00}, {U'\r', 0x1C00}, {0x1B, 0x0100},
      {U'\t', 0xA500},
  };
  for (const alt_row& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.ch));
    std::uint16_t dos = 0xFFFF;
    EXPECT_TRUE(dos_alt_code_for_char(r.ch, dos));
    EXPECT_EQ(dos, r.dos);
  }
  // Shifted characters, controls and characters beyond ASCII have no Alt code.
  for (const char32_t ch : {U'!', U'_', U'+', U'{', U' ', char32_t{0x01}, char32_t{0}, U'\u00e9'}) {
    SCOPED_TRACE(static_cast<unsigned>(ch));
    std::uint16_t dos = 0xFFFF;
    // Callers have to go by the return value; the content of dos after a failure is left open
    // here.
    EXPECT_FALSE(dos_alt_code_for_char(ch, dos));
  }
}

TEST(KeyTable, ScanCodesFindTheKeysThatTypeNoCharacter) {
  struct scan_row {
    unsigned scan;
    pc_key key;
  };
  // These are the keyboard's scan codes, not the high bytes of the key codes, and the two differ
  // for F11 and F12: the keyboard sends 57 and 58, while the key codes are 8500 and 8600. That is
  // why 85 is among the refused values below.
  const scan_row rows[] = {
      {0x48, pc_key::up}, {0x4B, pc_key::left}, {0x4D, pc_key::right}, {0x53, pc_key::del},
      {0x3B, pc_key::f1}, {0x44, pc_key::f10}, {0x57, pc_key::f11},    {0x58, pc_key::f12},
  };
  for (const scan_row& r : rows) {
    SCOPED_TRACE(r.scan);
    // Starts as a key that no row expects, so a lookup that succeeds without setting it is caught.
    pc_key key = pc_key::back_tab;
    EXPECT_TRUE(pc_key_for_scan(r.scan, key));
    EXPECT_EQ(key, r.key);
  }
  // Keys that type characters, the modifiers, and no scan code at all.
  for (const unsigned scan : {0x00u, 0x1Cu, 0x0Fu, 0x1Eu, 0x2Au, 0x1Du, 0x85u, 0x100u}) {
    // 0F is refused because Tab types a character, even though Shift-Tab has the key code 0F00.
    // 100 lies beyond one byte and must be refused as it stands, not cut down to its low byte.
    SCOPED_TRACE(scan);
    pc_key key = pc_key::back_tab;
    EXPECT_FALSE(pc_key_for_scan(scan, key));
  }
}
