// Fuzzes the terminal's input: raw bytes, cut into reads at times the input sets,
// go through the decoder, and every event it makes must be well formed; then the
// same events drive a whole editing session, which must neither crash nor hang and
// must keep every window's border whole.
//
// Input: byte 0 sets the length of each read (1 to 32 bytes) in its low five bits,
// with bit 5 the mouse off and bit 6 the keys of FreeBSD's console (cons25); byte 1
// the time between reads in milliseconds; the rest are the bytes the terminal sends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "pilot_builder.h"
#include "roster/roster.h"
#include "shell/shell.h"
#include "consoles/input_decoder.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

namespace {

struct timed_event {
  std::uint64_t at_ms;
  input_event ev;
};

[[noreturn]] void malformed(const char* what) {
  std::fprintf(stderr, "malformed event: %s\n", what);
  std::abort();
}

void check(const input_event& ev) {
  switch (ev.kind) {
    case input_kind::key:
      if (ev.key == 0) malformed("key code 0");
      return;
    case input_kind::pointer_move:
    case input_kind::button_press:
    case input_kind::button_release:
      if (ev.row < 0 || ev.row >= SCREEN_ROWS || ev.col < 0 || ev.col >= SCREEN_COLS) malformed("cell off the screen");
      if (ev.button != mouse_button::left && ev.button != mouse_button::middle && ev.button != mouse_button::right)
        malformed("no such button");
      return;
    case input_kind::signal:
      malformed("a signal from bytes");
  }
  malformed("no such kind");
}

std::vector<timed_event> decode(const std::uint8_t* data, std::size_t size) {
  const std::size_t read_len = 1 + (data[0] & 31);
  const std::uint64_t gap_ms = data[1];
  input_decoder decoder;
  decoder.set_mouse((data[0] & 0x20) == 0);
  if ((data[0] & 0x40) != 0) {
    std::vector<entry_key> cons25 = {{"\x7f", pc_key::del}, {"\x1b[L", pc_key::insert}};
    for (int f = 0; f < 12; ++f) {
      const auto key = static_cast<pc_key>(static_cast<int>(pc_key::f1) + f);
      cons25.push_back({std::string("\x1b[") + static_cast<char>('M' + f), key});
    }
    decoder.use_entry_keys(cons25);
  }
  std::vector<timed_event> events;
  std::vector<input_event> out;
  std::uint64_t now = 0;
  for (std::size_t at = 2; at < size; at += read_len, now += gap_ms) {
    const std::size_t n = std::min(read_len, size - at);
    decoder.feed(data + at, n, now, out);
    if (decoder.deadline() != NO_DEADLINE && decoder.deadline() < now) malformed("a deadline in the past");
    for (const input_event& ev : out) events.push_back({now, ev});
    out.clear();
  }
  decoder.expire(now + DEFAULT_ESC_DELAY_MS, out);
  for (const input_event& ev : out) events.push_back({now + DEFAULT_ESC_DELAY_MS, ev});
  if (decoder.deadline() != NO_DEADLINE) malformed("something still waits after its delay");
  for (const timed_event& t : events) check(t.ev);
  return events;
}

pilot_image start_image() {
  pilot_builder b;
  b.name(0, "ACE").name(1, "MAVERICK").empty_slot(2).name(3, "VIPER").score(0, 5000).kills(1, 12);
  return b.image();
}

std::string scratch_path() {
  static const std::string path = fuzz_scratch_path("kestrel-input-fuzz");
  return path;
}

void queue(scripted_console& con, const std::vector<timed_event>& events) {
  con.at(0).key(KB_ENTER);  // past the logo, so the input reaches the screens
  for (const timed_event& t : events) {
    con.at(t.at_ms);
    const input_event& ev = t.ev;
    switch (ev.kind) {
      case input_kind::key: con.key(ev.key); break;
      case input_kind::pointer_move: con.move(ev.row, ev.col); break;
      case input_kind::button_press: con.move(ev.row, ev.col).press(ev.button); break;
      case input_kind::button_release: con.move(ev.row, ev.col).release(ev.button); break;
      case input_kind::signal: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::vector<timed_event> events = decode(data, size);
  const std::string path = scratch_path();
  // A session may save: each run starts from the same file.
  static const pilot_image start = start_image();
  if (!write_image_file(path, start)) return 0;

  const std::uint64_t last = events.empty() ? 0 : events.back().at_ms;
  scripted_console con(scripted_console::settings{.time_limit_ms = last + 2000});
  queue(con, events);
  con.on_show([](const scripted_console&) {
    if (!wn_borders_intact()) malformed("a window border was overwritten");
  });
  fuzz_run_session(con, path);
  return 0;
}
