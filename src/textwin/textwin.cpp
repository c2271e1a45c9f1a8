// The text-window layer: a virtual 80 x 25 screen with a stack of bordered windows,
// line input, the keyboard buffer and a text-mode mouse. Each window keeps its own
// cells, and the screen is the base with the windows laid over it bottom to top, so
// closing or raising a window always shows exactly what lies beneath.
#include "textwin/textwin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

#include "textwin/program_end.h"

struct window {
  int row, col;        // top-left border corner on the screen
  int width, height;   // interior
  int attr, battr;
  int cur_row = 0, cur_col = 0;  // text cursor, interior cell
  std::vector<cell> cells;       // (height + 2) x (width + 2), border included

  cell& at(int r, int c) { return cells[static_cast<std::size_t>(r * (width + 2) + c)]; }
  // Interior cell r, c.
  cell& inside(int r, int c) { return at(r + 1, c + 1); }
};

struct mouse {
  int row = 12, col = 40;
  int buttons = 0;
  int releases = 0;
  int release_row = 0, release_col = 0;
  // The last left release counted: the cell the terminal gave for it (before the
  // pointer's confinement) and when it came.
  int reported_row = 0, reported_col = 0;
  std::uint64_t release_ms = 0;
  // The last release the program acted on, for telling a double click's second half.
  bool used = false;
  int used_row = 0, used_col = 0;
  std::uint64_t used_ms = 0;
  bool shown = false;
  int ptr_ch = -1;  // -1: the default pointer, the cell in reverse colours
  int ptr_attr = 0;
  int top = 0, left = 0, bottom = SCREEN_ROWS - 1, right = SCREEN_COLS - 1;
};

namespace {

constexpr int PRINTF_MAX = 255;
constexpr std::size_t KEYBOARD_BUFFER_MAX = 256;
constexpr std::size_t MOUSE_LOG_MAX = 10000;
constexpr std::uint8_t BORDER_TOP_LEFT = 0xC9, BORDER_TOP_RIGHT = 0xBB,
                       BORDER_BOTTOM_LEFT = 0xC8, BORDER_BOTTOM_RIGHT = 0xBC,
                       BORDER_HORIZONTAL = 0xCD, BORDER_VERTICAL = 0xBA;
constexpr cell BLANK_CELL{' ', 0x07};
constexpr int GETS_DIGITS = 2;  // digits, "-" and "+"
constexpr int GETS_VALID = 6;   // the characters of the valid set
constexpr std::uint64_t DOUBLE_CLICK_MS = 400;

struct layer_state {
  console* con = nullptr;
  bool started = false;
  screen_cells base{};        // the mode 3 screen under every window
  screen_cells saved_base{};  // what wn_startup found, for wn_shutdown
  std::vector<std::unique_ptr<window>> stack;  // bottom first
  screen_cells composed{};
  bool composed_stale = true;
  bool show_pending = true;
  cursor_state cursor;
  std::deque<std::uint16_t> keys;
  bool mouse_on = false;
  mouse pointer;
  std::vector<std::string> mouse_log;
  std::function<std::vector<std::string>()> side_list;
  std::vector<std::string> side_list_shown;
  bool side_list_sent = false;
};

layer_state& layer() {
  static layer_state state;
  return state;
}

void touch() {
  layer().composed_stale = true;
  layer().show_pending = true;
}

// Rows first to last of the window, border rows counted, laid onto the screen.
void blit_rows(screen_cells& screen, window& w, int first, int last) {
  for (int r = first; r <= last; ++r)
    std::copy_n(&w.at(r, 0), w.width + 2, &screen[static_cast<std::size_t>((w.row + r) * SCREEN_COLS + w.col)]);
}

void blit(screen_cells& screen, window& w) { blit_rows(screen, w, 0, w.height + 1); }

// Interior rows first to last of the top window changed. What the top window holds
// is what the screen shows there, so a composed screen takes just those rows: a
// highlight move need not lay every window again.
void top_rows_changed(window& w, int first, int last) {
  layer_state& s = layer();
  if (!s.composed_stale && !s.stack.empty() && s.stack.back().get() == &w)
    blit_rows(s.composed, w, first + 1, last + 1);
  else
    s.composed_stale = true;
  s.show_pending = true;
}

void top_window_changed(window& w) { top_rows_changed(w, 0, w.height - 1); }

const screen_cells& composed() {
  layer_state& s = layer();
  if (s.composed_stale) {
    s.composed = s.base;
    for (auto& w : s.stack) blit(s.composed, *w);
    s.composed_stale = false;
  }
  return s.composed;
}

// Sends the screen, with the pointer laid over it, to the console if it changed.
void present() {
  layer_state& s = layer();
  if (!s.started || !s.show_pending) return;
  composed();
  // The pointer is laid over the composed screen for the console's look only, and
  // the cell beneath put back: cheaper than a copy of the screen on every update.
  const mouse& m = s.pointer;
  const bool pointer = s.mouse_on && m.shown;
  cell& under = s.composed[static_cast<std::size_t>(m.row * SCREEN_COLS + m.col)];
  const cell beneath = under;
  if (pointer) {
    if (m.ptr_ch < 0)
      under.attr = static_cast<std::uint8_t>(attr_reverse(under.attr));
    else
      under = cell{static_cast<std::uint8_t>(m.ptr_ch), static_cast<std::uint8_t>(m.ptr_attr)};
  }
  s.show_pending = false;
  if (s.con->shows_side_list() && (s.side_list || !s.side_list_shown.empty())) {
    std::vector<std::string> lines = s.side_list ? s.side_list() : std::vector<std::string>{};
    if (!s.side_list_sent || lines != s.side_list_shown) {
      s.con->show_side_list(lines);
      s.side_list_shown = std::move(lines);
      s.side_list_sent = true;
    }
  }
  s.con->pointer_over(pointer ? m.row : -1, m.col, beneath);
  s.con->show(s.composed, s.cursor);
  under = beneath;
}

[[noreturn]] void bad_handle(const char* op) {
  end_program(1, format_text("%s called with a bad handle!!\n", op));
}

[[noreturn]] void bad_mouse(const char* op) {
  end_program(1, format_text("%s called with a bad mouse handle\n", op));
}

// The window's place on the stack; a handle that is not a live window ends the run.
std::size_t find_window(window* w, const char* op) {
  auto& stack = layer().stack;
  for (std::size_t i = 0; i < stack.size(); ++i)
    if (stack[i].get() == w) return i;
  bad_handle(op);
}

// Using a lower window brings it to the top, as on the PC.
window& use_window(window* w, const char* op) {
  auto& stack = layer().stack;
  const std::size_t i = find_window(w, op);
  if (i + 1 != stack.size()) {
    std::rotate(stack.begin() + static_cast<std::ptrdiff_t>(i),
                stack.begin() + static_cast<std::ptrdiff_t>(i) + 1, stack.end());
    touch();
  }
  return *stack.back();
}

void log_mouse_call(layer_state& s, const char* op) {
  if (s.con != nullptr && s.con->logs_mouse_calls() && s.mouse_log.size() < MOUSE_LOG_MAX)
    s.mouse_log.emplace_back(op);
}

mouse& use_mouse(mouse* m, const char* op) {
  layer_state& s = layer();
  if (m != &s.pointer || !s.mouse_on) bad_mouse(op);
  log_mouse_call(s, op);
  return s.pointer;
}

void clamp_pointer(mouse& m) {
  m.row = std::clamp(m.row, m.top, m.bottom);
  m.col = std::clamp(m.col, m.left, m.right);
}

void move_pointer(int row, int col) {
  mouse& m = layer().pointer;
  m.row = row;
  m.col = col;
  clamp_pointer(m);
  if (m.shown) layer().show_pending = true;
}

void apply(const input_event& ev) {
  layer_state& s = layer();
  switch (ev.kind) {
    case input_kind::key:
      if (s.keys.size() < KEYBOARD_BUFFER_MAX)
        s.keys.push_back(ev.key);
      else
        s.con->beep();  // the keyboard buffer is full, as the BIOS beeps
      return;
    case input_kind::signal:
      end_program_by_signal(ev.signal);
    case input_kind::pointer_move:
    case input_kind::button_press:
    case input_kind::button_release:
      break;
  }
  if (!s.mouse_on) return;
  mouse& m = s.pointer;
  const int at_row = ev.row >= 0 ? ev.row : m.row;
  const int at_col = ev.row >= 0 ? ev.col : m.col;
  if (ev.row >= 0) move_pointer(ev.row, ev.col);
  if (ev.button != mouse_button::left || ev.kind == input_kind::pointer_move) return;
  if (ev.kind == input_kind::button_press) {
    m.buttons |= 1;
    return;
  }
  m.buttons &= ~1;
  const std::uint64_t now = s.con->now_ms();
  // The second release of a double click on what the first one chose would choose
  // again on the next screen: the user meant one click.
  if (m.used && at_row == m.used_row && at_col == m.used_col && now - m.used_ms <= DOUBLE_CLICK_MS) return;
  ++m.releases;
  m.release_row = m.row;
  m.release_col = m.col;
  m.reported_row = at_row;
  m.reported_col = at_col;
  m.release_ms = now;
}

// Takes the events the console already has, without waiting. A full keyboard
// buffer leaves the rest with the console, so a long paste loses nothing.
void pump() {
  layer_state& s = layer();
  input_event ev;
  while (s.keys.size() < KEYBOARD_BUFFER_MAX && s.con->next_event(ev, s.con->now_ms())) apply(ev);
}

bool input_waiting() {
  const layer_state& s = layer();
  return !s.keys.empty() || (s.mouse_on && s.pointer.releases > 0);
}

// Waits until a keystroke or a left-button release waits, or the clock reaches
// deadline; false at the deadline. Whatever arrived together with an event is taken
// in before the wait ends, so that a key and a click of one moment are seen together.
bool wait_for_input_until(std::uint64_t deadline) {
  layer_state& s = layer();
  while (!input_waiting()) {
    input_event ev;
    if (!s.con->next_event(ev, deadline)) return false;
    apply(ev);
    pump();
    present();  // the pointer follows the mouse while the program waits
  }
  return true;
}

bool require_started() { return layer().started && layer().con != nullptr; }

void newline(window& w) {
  w.cur_col = 0;
  if (w.cur_row + 1 < w.height) {
    ++w.cur_row;
    return;
  }
  for (int r = 0; r + 1 < w.height; ++r)
    for (int c = 0; c < w.width; ++c) w.inside(r, c) = w.inside(r + 1, c);
  for (int c = 0; c < w.width; ++c)
    w.inside(w.height - 1, c) = cell{' ', static_cast<std::uint8_t>(w.attr)};
}

// Writes one character at the cursor; past the right edge it is dropped.
void put_at_cursor(window& w, std::uint8_t ch) {
  if (w.cur_col < w.width)
    w.inside(w.cur_row, w.cur_col) = cell{ch, static_cast<std::uint8_t>(w.attr)};
  ++w.cur_col;
}

void set_cursor(const window& w, bool visible) {
  cursor_state& cur = layer().cursor;
  cur.visible = visible && w.cur_col < w.width;
  cur.row = w.row + 1 + w.cur_row;
  cur.col = w.col + 1 + std::min(w.cur_col, w.width - 1);
  layer().show_pending = true;
}

bool gets_accepts(int mode, const char* valid, std::uint8_t ch) {
  if (mode == GETS_DIGITS) return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
  if (mode == GETS_VALID) return valid != nullptr && std::strchr(valid, ch) != nullptr;
  return true;
}

// The border cell at r, c of a width x height window, or false inside it.
bool border_cell(int r, int c, int width, int height, std::uint8_t& ch) {
  const bool top = r == 0, bottom = r == height + 1, left = c == 0, right = c == width + 1;
  if (!top && !bottom && !left && !right) return false;
  if (top || bottom)
    ch = left ? (top ? BORDER_TOP_LEFT : BORDER_BOTTOM_LEFT)
              : right ? (top ? BORDER_TOP_RIGHT : BORDER_BOTTOM_RIGHT) : BORDER_HORIZONTAL;
  else
    ch = BORDER_VERTICAL;
  return true;
}

}  // namespace

void wn_set_console(console* con) { layer().con = con; }

void wn_set_side_list(std::function<std::vector<std::string>()> lines) {
  layer_state& s = layer();
  s.side_list = std::move(lines);
  s.side_list_sent = false;
  s.show_pending = true;
}

// ---- video and the window stack ----

void vid_setmode(int) {
  layer().base.fill(BLANK_CELL);
  touch();
}

int wn_startup() {
  layer_state& s = layer();
  if (s.started || s.con == nullptr || !s.con->open()) return 0;
  s.started = true;
  s.saved_base = s.base;
  s.stack.clear();
  s.keys.clear();
  s.mouse_on = false;
  s.pointer = mouse{};
  s.cursor = cursor_state{};
  touch();
  return 1;
}

void wn_shutdown() {
  layer_state& s = layer();
  if (!s.started) return;
  s.stack.clear();
  s.base = s.saved_base;
  s.pointer.shown = false;
  s.cursor = cursor_state{};
  touch();
  present();
  wn_release_console();
}

void wn_release_console() {
  layer_state& s = layer();
  if (s.con != nullptr) s.con->close();
  s.started = false;
  s.mouse_on = false;
  s.stack.clear();
  touch();
}

void wn_setdirect(int) {}
void vid_configure(int) {}

window* wn_create(int, int row, int col, int width, int height, int attr, int battr) {
  if (!require_started() || row < 0 || col < 0 || width < 1 || height < 1 ||
      row + height + 2 > SCREEN_ROWS || col + width + 2 > SCREEN_COLS)
    return nullptr;
  auto w = std::make_unique<window>();
  *w = window{row, col, width, height, attr, battr, 0, 0, {}};
  w->cells.assign(static_cast<std::size_t>((width + 2) * (height + 2)),
                  cell{' ', static_cast<std::uint8_t>(attr)});
  for (int r = 0; r < height + 2; ++r)
    for (int c = 0; c < width + 2; ++c)
      if (std::uint8_t ch; border_cell(r, c, width, height, ch))
        w->at(r, c) = cell{ch, static_cast<std::uint8_t>(battr)};
  layer().stack.push_back(std::move(w));
  touch();
  return layer().stack.back().get();
}

window* wn_create_or_end(int page, int row, int col, int width, int height, int attr, int battr,
                         const char* name) {
  window* w = wn_create(page, row, col, width, height, attr, battr);
  // The handle's value in the message, as the DOS program printed it: always 0 here.
  if (w == nullptr) end_program(0, format_text("ERR - BAD %s = %#x\n", name, 0u));
  return w;
}

void wn_close(window* w) {
  auto& stack = layer().stack;
  stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(find_window(w, "wn_close")));
  touch();
}

void wn_putsa(window* handle, int row, int col, const char* text, int attr) {
  window& w = use_window(handle, "wn_putsa");
  if (row < 0 || row >= w.height || text == nullptr) return;
  for (int c = col; *text != '\0' && c < w.width; ++c, ++text)
    if (c >= 0) w.inside(row, c) = cell{static_cast<std::uint8_t>(*text), static_cast<std::uint8_t>(attr)};
  top_rows_changed(w, row, row);
}

int wn_printf(window* handle, const char* fmt, ...) {
  window& w = use_window(handle, "wn_printf");
  char text[PRINTF_MAX + 1];
  va_list args;
  va_start(args, fmt);
  const int len = std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n')
      newline(w);
    else if (*p == '\r')
      w.cur_col = 0;
    else
      put_at_cursor(w, static_cast<std::uint8_t>(*p));
  }
  top_window_changed(w);
  // Printed text shows at once, so a message stays visible while the program works.
  present();
  return std::min(len, PRINTF_MAX);
}

char* wn_gets(window* handle, char* buf, int mode, const char* valid) {
  window& w = use_window(handle, "wn_gets");
  int len = 0;
  auto erase_one = [&] {
    --len;
    --w.cur_col;
    w.inside(w.cur_row, w.cur_col) = cell{' ', static_cast<std::uint8_t>(w.attr)};
    top_rows_changed(w, w.cur_row, w.cur_row);
  };
  for (;;) {
    set_cursor(w, true);
    const std::uint16_t key = kb_getkey();
    const std::uint8_t ch = kb_char(key);
    if (key == KB_ENTER || ch == '\r') break;
    if (key == KB_ESC || ch == 0x1B) {
      len = 0;
      break;
    }
    if (key == KB_BACKSPACE || key == KB_DEL || ch == 0x08) {
      if (len > 0) erase_one();
    } else if (key == KB_CTRL_X || key == KB_CTRL_U || key == KB_CTRL_C ||
               ch == 0x18 || ch == 0x15 || ch == 0x03) {
      while (len > 0) erase_one();
    } else if (ch >= 0x20 && ch != 0x7F) {
      // A full buffer or a full row refuses further characters the same way.
      if (!gets_accepts(mode, valid, ch) || len >= WN_GETS_MAX || w.cur_col >= w.width) {
        layer().con->beep();
        continue;
      }
      buf[len++] = static_cast<char>(ch);
      put_at_cursor(w, ch);
      top_rows_changed(w, w.cur_row, w.cur_row);
    }
  }
  buf[len] = '\0';
  newline(w);
  set_cursor(w, false);
  top_window_changed(w);
  return buf;
}

void wn_clr(window* handle) {
  window& w = use_window(handle, "wn_clr");
  for (int r = 0; r < w.height; ++r)
    for (int c = 0; c < w.width; ++c) w.inside(r, c) = cell{' ', static_cast<std::uint8_t>(w.attr)};
  w.cur_row = 0;
  w.cur_col = 0;
  top_window_changed(w);
}

void wn_sync(window* handle, int show_cursor) {
  window& w = use_window(handle, "wn_sync");
  set_cursor(w, show_cursor != 0);
}

const screen_cells& vid_screen() { return composed(); }

bool wn_borders_intact() {
  for (const auto& w : layer().stack) {
    const int rows = w->height + 2, cols = w->width + 2;
    auto intact = [&](int r, int c) {
      std::uint8_t ch = 0;
      border_cell(r, c, w->width, w->height, ch);
      return w->at(r, c) == cell{ch, static_cast<std::uint8_t>(w->battr)};
    };
    for (int c = 0; c < cols; ++c)
      if (!intact(0, c) || !intact(rows - 1, c)) return false;
    for (int r = 1; r + 1 < rows; ++r)
      if (!intact(r, 0) || !intact(r, cols - 1)) return false;
  }
  return true;
}

cell vid_cell(int row, int col) {
  return composed()[static_cast<std::size_t>(row * SCREEN_COLS + col)];
}

std::string vid_row_text(int row) {
  std::string text;
  for (int c = 0; c < SCREEN_COLS; ++c) text += static_cast<char>(vid_cell(row, c).ch);
  return text;
}

// ---- keyboard ----

// Not a wait: the screen is shown when the program next waits, so that a menu's
// cycle sends only how it ends.
bool kb_hit() {
  if (!require_started()) return false;
  pump();
  return !layer().keys.empty();
}

std::uint16_t kb_getkey() {
  layer_state& s = layer();
  if (!require_started()) return KB_ESC;
  // A key that waits already is no wait: the menu reads one in the middle of its cycle.
  if (s.keys.empty()) present();
  pump();
  while (s.keys.empty()) {
    input_event ev;
    if (s.con->next_event(ev, std::numeric_limits<std::uint64_t>::max())) apply(ev);
    present();
  }
  const std::uint16_t key = s.keys.front();
  s.keys.pop_front();
  return key;
}

void kb_delay(int ms) {
  layer_state& s = layer();
  if (!require_started()) return;
  present();
  pump();
  wait_for_input_until(s.con->now_ms() + static_cast<std::uint64_t>(std::max(ms, 0)));
}

void kb_idle_delay(int ms) {
  layer_state& s = layer();
  if (!require_started()) return;
  present();
  pump();
  if (input_waiting()) return;
  const std::uint64_t start = s.con->now_ms();
  const std::uint64_t cycle = static_cast<std::uint64_t>(std::max(ms, 1));
  input_event ev;
  if (!s.con->next_event(ev, std::numeric_limits<std::uint64_t>::max())) return;
  const std::uint64_t arrived = s.con->now_ms();
  apply(ev);
  pump();
  present();
  // The cycles slept through changed nothing; the one the input came in ends as the
  // polling would have ended it.
  const std::uint64_t cycles = std::max<std::uint64_t>(1, (arrived - start + cycle - 1) / cycle);
  wait_for_input_until(start + cycles * cycle);
}

// ---- mouse ----

mouse* mo_startup() {
  layer_state& s = layer();
  if (!require_started()) return nullptr;
  if (!s.mouse_on) {
    if (!s.con->enable_mouse()) return nullptr;
    s.mouse_on = true;
  }
  const bool was_shown = s.pointer.shown;
  s.pointer = mouse{};
  log_mouse_call(s, "mo_startup");
  if (was_shown) s.show_pending = true;
  return &s.pointer;
}

void mo_show(mouse* handle) {
  use_mouse(handle, "mo_show").shown = true;
  layer().show_pending = true;
}

void mo_hide(mouse* handle) {
  use_mouse(handle, "mo_hide").shown = false;
  layer().show_pending = true;
}

void mo_rcpos(mouse* handle, int* buttons, int* row, int* col) {
  mouse& m = use_mouse(handle, "mo_rcpos");
  *buttons = m.buttons;
  *row = m.row;
  *col = m.col;
}

void mo_release(mouse* handle, int button, int* buttons, int* count, int* row, int* col) {
  mouse& m = use_mouse(handle, "mo_release");
  *buttons = m.buttons;
  if (button != 0) {  // only the left button is counted
    *count = 0;
    *row = m.row;
    *col = m.col;
    return;
  }
  *count = m.releases;
  *row = m.release_row;
  *col = m.release_col;
  m.releases = 0;
}

void mo_release_used(mouse* handle) {
  mouse& m = use_mouse(handle, "mo_release_used");
  m.used = true;
  m.used_row = m.reported_row;
  m.used_col = m.reported_col;
  m.used_ms = m.release_ms;
}

void mo_cmove(mouse* handle, int row, int col) {
  use_mouse(handle, "mo_cmove");
  move_pointer(row, col);
}

void mo_reigon(mouse* handle, int row, int col, int width, int height) {
  mouse& m = use_mouse(handle, "mo_reigon");
  m.top = std::clamp(row, 0, SCREEN_ROWS - 1);
  m.left = std::clamp(col, 0, SCREEN_COLS - 1);
  m.bottom = std::clamp(row + height - 1, m.top, SCREEN_ROWS - 1);
  m.right = std::clamp(col + width - 1, m.left, SCREEN_COLS - 1);
  move_pointer(m.row, m.col);
}

void mo_setptr(mouse* handle, int ch, int attr) {
  mouse& m = use_mouse(handle, "mo_setptr");
  m.ptr_ch = ch & 0xFF;
  m.ptr_attr = attr & 0xFF;
  if (m.shown) layer().show_pending = true;
}

const std::vector<std::string>& mo_call_log() { return layer().mouse_log; }
void mo_clear_call_log() { layer().mouse_log.clear(); }
