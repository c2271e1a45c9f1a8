// The web console: the 80 x 25 screen on the page (a canvas drawn from the page's
// 8 x 16 code page 437 font, and a text layer of the same rows as Unicode), keys
// and pointer from the page's events, turned into PC events through the DOS key
// table. The program runs on the page's main thread: a wait hands the thread back
// to the browser (ASYNCIFY) until the page's next event or the deadline.
//
// The page's side is web/kestrel-page.js; every call here goes to its one object,
// Module.page. The page never calls into the program while it waits: its handlers
// queue the event and wake the wait.
#include <emscripten.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "consoles/system_console.h"
#include "textwin/cp437.h"
#include "textwin/keys.h"
#include "textwin/key_decode.h"  // TEMP until keys-caps lands

// ---- the page's side ----

// clang-format off
EM_JS(void, page_open_screen, (const char* key_names), {
  Module.page.openScreen(UTF8ToString(key_names));
});
EM_JS(void, page_close_screen, (), { Module.page.closeScreen(); });
EM_JS(void, page_enable_mouse, (), { Module.page.enableMouse(); });
EM_JS(void, page_show_row, (int row, const char* text, const std::uint8_t* cells), {
  Module.page.showRow(row, UTF8ToString(text), HEAPU8.subarray(cells, cells + 160));
});
EM_JS(void, page_beep, (), { Module.page.beep(); });
// An event as five numbers: its kind, then what the page gives for that kind.
EM_JS(int, page_take_event, (int* out), {
  const e = Module.page.takeEvent();
  if (!e) return 0;
  for (let i = 0; i < 5; i++) HEAP32[(out >> 2) + i] = e[i] | 0;
  return 1;
});
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.page.wait(ms); });
EM_JS(double, page_now_ms, (), { return performance.now(); });
EM_JS(void, page_program_ended, (int status), { Module.page.programEnded(status); });
// clang-format on

namespace {

// TEMP until keys-caps lands
bool dos_alt_code_for_char(char32_t, std::uint16_t&) { return false; }

// What the page queues, in the order of the numbers it sends.
enum page_event : int {
  NAMED_KEY = 1,  // index into KEY_NAMES, modifiers
  CHARACTER = 2,  // code point, modifiers
  POINTER_MOVE = 3,  // row, col
  BUTTON_PRESS = 4,  // button (0 left, 1 middle, 2 right), row, col
  BUTTON_RELEASE = 5,
};

// The page's names for the keys (KeyboardEvent.key) that type no character, and
// for those that type a control character of their own.
struct named_key {
  const char* name;
  bool is_char;
  pc_key key;
  char32_t ch;
};
constexpr named_key KEY_NAMES[] = {
    {"ArrowUp", false, pc_key::up, 0},        {"ArrowDown", false, pc_key::down, 0},
    {"ArrowLeft", false, pc_key::left, 0},    {"ArrowRight", false, pc_key::right, 0},
    {"Home", false, pc_key::home, 0},         {"End", false, pc_key::end, 0},
    {"PageUp", false, pc_key::page_up, 0},    {"PageDown", false, pc_key::page_down, 0},
    {"Insert", false, pc_key::insert, 0},     {"Delete", false, pc_key::del, 0},
    {"F1", false, pc_key::f1, 0},             {"F2", false, pc_key::f2, 0},
    {"F3", false, pc_key::f3, 0},             {"F4", false, pc_key::f4, 0},
    {"F5", false, pc_key::f5, 0},             {"F6", false, pc_key::f6, 0},
    {"F7", false, pc_key::f7, 0},             {"F8", false, pc_key::f8, 0},
    {"F9", false, pc_key::f9, 0},             {"F10", false, pc_key::f10, 0},
    {"F11", false, pc_key::f11, 0},           {"F12", false, pc_key::f12, 0},
    {"Enter", true, pc_key::keypad_enter, U'\r'}, {"Escape", true, pc_key::up, 0x1B},
    {"Backspace", true, pc_key::up, 0x08},    {"Tab", true, pc_key::up, U'\t'},
};

// Ctrl with a letter or one of @[\]^_ types its control character, as on a terminal.
bool control_character(char32_t ch, char32_t& control) {
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < '@' || ch > '_') return false;
  control = ch & 0x1F;
  return true;
}

// The DOS code of a character typed with modifiers; false when no PC key gives it.
bool code_for_typed(char32_t ch, unsigned mods, std::uint16_t& code) {
  if ((mods & KEY_MOD_ALT) != 0) return dos_alt_code_for_char(ch, code);
  if (ch == U'\t' && (mods & KEY_MOD_SHIFT) != 0) {
    code = dos_code_for_key(pc_key::back_tab, 0);
    return true;
  }
  if (ch == U'\r' && (mods & KEY_MOD_CTRL) != 0) ch = U'\n';  // Ctrl-Enter
  char32_t control = 0;
  if ((mods & KEY_MOD_CTRL) != 0 && ch >= 0x20 && control_character(ch, control)) ch = control;
  return dos_code_for_char(ch, code);
}

bool event_from_page(const std::array<int, 5>& e, input_event& ev) {
  const auto mods = static_cast<unsigned>(e[2]);
  switch (e[0]) {
    case NAMED_KEY: {
      if (e[1] < 0 || e[1] >= static_cast<int>(std::size(KEY_NAMES))) return false;
      const named_key& k = KEY_NAMES[e[1]];
      ev = input_event{.kind = input_kind::key};
      if (!k.is_char) {
        ev.key = dos_code_for_key(k.key, mods);
        return true;
      }
      return code_for_typed(k.ch, mods, ev.key);
    }
    case CHARACTER:
      ev = input_event{.kind = input_kind::key};
      return code_for_typed(static_cast<char32_t>(e[1]), mods, ev.key);
    case POINTER_MOVE:
      ev = input_event{.kind = input_kind::pointer_move, .row = e[1], .col = e[2]};
      return true;
    case BUTTON_PRESS:
    case BUTTON_RELEASE: {
      if (e[1] < 0 || e[1] > 2) return false;
      ev = input_event{.kind = e[0] == BUTTON_PRESS ? input_kind::button_press : input_kind::button_release,
                       .row = e[3], .col = e[4], .button = static_cast<mouse_button>(e[1])};
      return true;
    }
    default:
      return false;
  }
}

class web_console final : public console {
 public:
  bool open() override {
    if (open_) return true;
    std::string names;
    for (const named_key& k : KEY_NAMES) names += std::string(k.name) + "\n";
    page_open_screen(names.c_str());
    open_ = true;
    shown_once_ = false;
    return true;
  }

  void close() override {
    if (!open_) return;
    page_close_screen();
    open_ = false;
  }

  bool enable_mouse() override {
    if (!open_) return false;
    page_enable_mouse();
    return true;
  }

  // Only the rows that differ from the last screen shown go to the page.
  void show(const screen_cells& cells, const cursor_state&) override {
    if (!open_) return;
    std::array<std::uint8_t, SCREEN_COLS * 2> row_cells;
    std::string text;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
      const auto first = cells.begin() + r * SCREEN_COLS;
      if (shown_once_ && std::equal(first, first + SCREEN_COLS, last_.begin() + r * SCREEN_COLS)) continue;
      text.clear();
      for (int c = 0; c < SCREEN_COLS; ++c) {
        const cell& from = first[c];
        append_utf8(text, cp437_to_unicode(from.ch));
        row_cells[static_cast<std::size_t>(2 * c)] = from.ch;
        row_cells[static_cast<std::size_t>(2 * c + 1)] = from.attr;
      }
      page_show_row(r, text.c_str(), row_cells.data());
    }
    last_ = cells;
    shown_once_ = true;
  }

  bool next_event(input_event& ev, std::uint64_t deadline_ms) override {
    if (!open_) return false;
    for (;;) {
      std::array<int, 5> e{};
      while (page_take_event(e.data()) != 0)
        if (event_from_page(e, ev)) return true;
      const std::uint64_t now = now_ms();
      if (now >= deadline_ms) return false;
      // A wait for ever is a wait until the page's next event.
      page_wait(deadline_ms == UINT64_MAX ? -1.0 : static_cast<double>(deadline_ms - now));
    }
  }

  std::uint64_t now_ms() override { return static_cast<std::uint64_t>(page_now_ms()); }

  void beep() override {
    if (open_) page_beep();
  }

 private:
  bool open_ = false;
  bool shown_once_ = false;
  screen_cells last_{};
};

}  // namespace

console& the_console() {
  static web_console page;
  return page;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

// The page sends the program no signals; should one end a run, the page hears of it
// as of any other end.
void die_of_signal(int sig) {
  std::fflush(nullptr);
  page_program_ended(128 + sig);
  std::_Exit(128 + sig);
}

// The page shows printed text in a panel of its own, which starts empty.
void clear_text_screen(std::FILE*) {}

int program_exit_status(int status) {
  std::fflush(nullptr);
  page_program_ended(status);
  return status;
}
