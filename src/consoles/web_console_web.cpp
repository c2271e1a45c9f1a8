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

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "consoles/web_console_web.h"

#include "consoles/system_console.h"
#include "consoles/vga_palette.h"
#include "textwin/cp437.h"
#include "textwin/keys.h"

// ---- the page's side ----

// clang-format off
EM_JS(void, page_open_screen, (const char* key_names, const char* ctrl_letters, const char* numbers,
                              const std::uint32_t* palette), {
  Module.page.openScreen(UTF8ToString(key_names), UTF8ToString(ctrl_letters), UTF8ToString(numbers),
                         Array.from(HEAPU32.subarray(palette >> 2, (palette >> 2) + 16)));
});
EM_JS(void, page_close_screen, (), { Module.page.closeScreen(); });
EM_JS(void, page_enable_mouse, (), { Module.page.enableMouse(); });
// The row's text (null: as last sent) and its cells as drawn; beneath_attr is the
// attribute of the cell the pointer covers at pointer_col (-1 for none), which the
// text layer reads.
EM_JS(void, page_show_row, (int row, const char* text, const std::uint8_t* cells, int pointer_col, int beneath_attr), {
  Module.page.showRow(row, text ? UTF8ToString(text) : null, HEAPU8.subarray(cells, cells + 160), pointer_col,
                      beneath_attr);
});
EM_JS(void, page_forget_pointer, (), { Module.page.forgetPointer(); });
EM_JS(void, page_show_changes, (const char* lines), { Module.page.showChanges(UTF8ToString(lines)); });
EM_JS(void, page_show_cursor, (int row, int col, int visible), {
  Module.page.showCursor(row, col, visible);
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

// The page's names for the keys (KeyboardEvent.key) that type no character, and
// for those that type a control character of their own.
struct named_key {
  const char* name;
  pc_key key;        // the key, when it types no character
  char32_t ch = 0;   // or the control character it types
};
constexpr named_key KEY_NAMES[] = {
    {"ArrowUp", pc_key::up},         {"ArrowDown", pc_key::down},     {"ArrowLeft", pc_key::left},
    {"ArrowRight", pc_key::right},   {"Home", pc_key::home},          {"End", pc_key::end},
    {"PageUp", pc_key::page_up},     {"PageDown", pc_key::page_down}, {"Insert", pc_key::insert},
    {"Delete", pc_key::del},         {"F1", pc_key::f1},              {"F2", pc_key::f2},
    {"F3", pc_key::f3},              {"F4", pc_key::f4},              {"F5", pc_key::f5},
    {"F6", pc_key::f6},              {"F7", pc_key::f7},              {"F8", pc_key::f8},
    {"F9", pc_key::f9},              {"F10", pc_key::f10},            {"F11", pc_key::f11},
    {"F12", pc_key::f12},            {"Enter", {}, U'\r'},            {"Escape", {}, 0x1B},
    {"Backspace", {}, 0x08},         {"Tab", {}, U'\t'},
};

// The Ctrl keys the program reads: line input's erase keys. The browser keeps the
// other Ctrl letters for its own shortcuts.
constexpr std::uint16_t CTRL_KEYS_READ[] = {KB_CTRL_C, KB_CTRL_U, KB_CTRL_X};

// The DOS code of a character typed with modifiers; false when no PC key gives it.
bool code_for_typed(char32_t ch, unsigned mods, std::uint16_t& code) {
  if ((mods & KEY_MOD_ALT) != 0) return dos_alt_code_for_char(ch, code);
  if (ch == U'\t' && (mods & KEY_MOD_SHIFT) != 0) {
    code = dos_code_for_key(pc_key::back_tab, 0);
    return true;
  }
  if ((mods & KEY_MOD_CTRL) != 0) return dos_ctrl_code_for_char(ch, code);
  return dos_code_for_char(ch, code);
}

}  // namespace

std::string page_ctrl_letters() {
  std::string letters;
  for (const std::uint16_t key : CTRL_KEYS_READ) letters += static_cast<char>('a' + kb_char(key) - 1);
  return letters;
}

std::string page_key_names() {
  std::string names;
  for (const named_key& k : KEY_NAMES) names += std::string(k.name) + "\n";
  return names;
}

std::string page_numbers() {
  const std::pair<const char*, unsigned> numbers[] = {
      {"shift", KEY_MOD_SHIFT},      {"alt", KEY_MOD_ALT},
      {"ctrl", KEY_MOD_CTRL},        {"namedKey", NAMED_KEY},
      {"character", CHARACTER},      {"pointerMove", POINTER_MOVE},
      {"buttonPress", BUTTON_PRESS}, {"buttonRelease", BUTTON_RELEASE},
  };
  std::string text;
  for (const auto& [name, value] : numbers) text += std::string(name) + " " + std::to_string(value) + "\n";
  return text;
}

bool event_from_page(const page_event& e, input_event& ev) {
  const auto mods = static_cast<unsigned>(e[2]);
  switch (e[0]) {
    case NAMED_KEY: {
      if (e[1] < 0 || e[1] >= static_cast<int>(std::size(KEY_NAMES))) return false;
      const named_key& k = KEY_NAMES[e[1]];
      ev = input_event{.kind = input_kind::key};
      if (k.ch != 0) return code_for_typed(k.ch, mods, ev.key);
      ev.key = dos_code_for_key(k.key, mods);
      return true;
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

namespace {

class web_console final : public console {
 public:
  bool open() override {
    if (open_) return true;
    page_open_screen(page_key_names().c_str(), page_ctrl_letters().c_str(), page_numbers().c_str(), VGA_RGB.data());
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

  // Only the rows that differ from the last screen shown go to the page, and the
  // cursor only when it moved, showed or hid.
  void show(const screen_cells& cells, const cursor_state& cursor) override {
    if (!open_) return;
    std::array<std::uint8_t, SCREEN_COLS * 2> row_cells;
    std::string text;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
      const auto first = cells.begin() + r * SCREEN_COLS;
      // The pointer's rows go again when what lies beneath it changed: the text
      // layer shows that, not the pointer.
      const bool beneath_changed = (r == pointer_row_ || r == shown_pointer_row_) &&
                                   (pointer_row_ != shown_pointer_row_ || pointer_col_ != shown_pointer_col_ ||
                                    beneath_ != shown_beneath_);
      if (shown_once_ && !beneath_changed && std::equal(first, first + SCREEN_COLS, last_.begin() + r * SCREEN_COLS))
        continue;
      const bool pointer_here = pointer_row_ == r, pointer_was = shown_pointer_row_ == r;
      // The text layer holds the screen's text: the letter under the pointer. A bar
      // that moves changes only colours, and the text need not go again.
      const auto text_at = [](const cell& c, bool under_pointer, const cell& beneath) {
        return under_pointer ? beneath.ch : c.ch;
      };
      bool same_text = shown_once_;
      for (int c = 0; c < SCREEN_COLS; ++c) {
        const cell& from = first[c];
        same_text = same_text && text_at(from, pointer_here && c == pointer_col_, beneath_) ==
                                     text_at(last_[static_cast<std::size_t>(r * SCREEN_COLS + c)],
                                             pointer_was && c == shown_pointer_col_, shown_beneath_);
        row_cells[static_cast<std::size_t>(2 * c)] = from.ch;
        row_cells[static_cast<std::size_t>(2 * c + 1)] = from.attr;
      }
      text.clear();
      if (!same_text)
        for (int c = 0; c < SCREEN_COLS; ++c)
          append_utf8(text, cp437_to_unicode(text_at(first[c], pointer_here && c == pointer_col_, beneath_)));
      page_show_row(r, same_text ? nullptr : text.c_str(), row_cells.data(), pointer_here ? pointer_col_ : -1,
                    beneath_.attr);
    }
    // A pointer the program set elsewhere than the page last put it: the page's
    // next move must reach the program even within the cell it sent last.
    if (page_pointer_row_ != NO_CELL && (pointer_row_ != page_pointer_row_ || pointer_col_ != page_pointer_col_)) {
      page_forget_pointer();
      page_pointer_row_ = NO_CELL;
    }
    if (!shown_once_ || cursor.visible != cursor_.visible ||
        (cursor.visible && (cursor.row != cursor_.row || cursor.col != cursor_.col)))
      page_show_cursor(cursor.row, cursor.col, cursor.visible ? 1 : 0);
    last_ = cells;
    shown_pointer_row_ = pointer_row_;
    shown_pointer_col_ = pointer_col_;
    shown_beneath_ = beneath_;
    cursor_ = cursor;
    shown_once_ = true;
  }

  void pointer_over(int row, int col, const cell& beneath) override {
    pointer_row_ = row;
    pointer_col_ = col;
    beneath_ = beneath;
  }

  bool shows_side_list() const override { return true; }

  void show_side_list(const std::vector<std::string>& lines) override {
    if (!open_) return;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    page_show_changes(text.c_str());
  }

  bool next_event(input_event& ev, std::uint64_t deadline_ms) override {
    if (!open_) return false;
    for (;;) {
      page_event e{};
      while (page_take_event(e.data()) != 0)
        if (event_from_page(e, ev)) {
          if (ev.kind == input_kind::pointer_move) {
            page_pointer_row_ = ev.row;
            page_pointer_col_ = ev.col;
          }
          return true;
        }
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
  static constexpr int NO_CELL = -1;
  bool open_ = false;
  bool shown_once_ = false;
  // The layer's pointer on the screen being shown (row NO_CELL: none) and the cell
  // it covers; the cell the page last moved it to (row NO_CELL: none since).
  int pointer_row_ = NO_CELL, pointer_col_ = 0;
  cell beneath_{};
  int shown_pointer_row_ = NO_CELL, shown_pointer_col_ = 0;  // as the last screen shown had them
  cell shown_beneath_{};
  int page_pointer_row_ = NO_CELL, page_pointer_col_ = 0;
  screen_cells last_{};
  cursor_state cursor_{};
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

// The page keeps the printed text in its panel after the end.
void hold_window_for_printed_text() {}

int program_exit_status(int status) {
  std::fflush(nullptr);
  page_program_ended(status);
  return status;
}
