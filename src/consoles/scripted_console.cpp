/*
 * Plays a time-ordered queue of input to a program and keeps what it shows. The building calls
 * place entries at script_time_, which is separate from now_, the clock the program sees;
 * next_event takes entries from the front and moves now_ forward. An entry holds either an event
 * to hand over or a function to run on the way, which may itself queue more.
 */
#include "consoles/scripted_console.h"

#include <algorithm>

#include "textwin/keys.h"

// May go back: after at(500), at(100) puts the next entries ahead of those at 500.
scripted_console& scripted_console::at(std::uint64_t ms) {
  script_time_ = ms;
  return *this;
}

scripted_console& scripted_console::after(std::uint64_t ms) {
  script_time_ += ms;
  return *this;
}

scripted_console& scripted_console::push(input_event ev) {
  // Events stay in time order, and in the order given within one time.
  auto pos = std::upper_bound(queue_.begin(), queue_.end(), script_time_,
                              [](std::uint64_t t, const timed_event& e) { return t < e.time; });
  queue_.insert(pos, timed_event{script_time_, ev, {}});
  return *this;
}

scripted_console& scripted_console::key(std::uint16_t code) {
  return push(input_event{.kind = input_kind::key, .key = code});
}

scripted_console& scripted_console::keys(const std::string& text) {
  for (unsigned char ch : text) key(kb_code_for_char(ch));
  return *this;
}

scripted_console& scripted_console::move(int row, int col) {
  return push(input_event{.kind = input_kind::pointer_move, .row = row, .col = col});
}

scripted_console& scripted_console::press(mouse_button b) {
  return push(input_event{.kind = input_kind::button_press, .row = -1, .button = b});
}

scripted_console& scripted_console::release(mouse_button b) {
  return push(input_event{.kind = input_kind::button_release, .row = -1, .button = b});
}

scripted_console& scripted_console::click(int row, int col, mouse_button b) {
  return move(row, col).press(b).release(b);
}

scripted_console& scripted_console::signal(int sig) {
  return push(input_event{.kind = input_kind::signal, .signal = sig});
}

scripted_console& scripted_console::then(std::function<void(scripted_console&)> fn) {
  auto pos = std::upper_bound(queue_.begin(), queue_.end(), script_time_,
                              [](std::uint64_t t, const timed_event& e) { return t < e.time; });
  queue_.insert(pos, timed_event{script_time_, {}, std::move(fn)});
  return *this;
}

std::string scripted_console::row_text(int row) const { return text(row, 0, SCREEN_COLS); }

std::string scripted_console::text(int row, int col, int len) const {
  std::string out;
  // Stops at the row's end rather than running into the next row: from column 78, a len of 5 gives
  // 2 characters.
  for (int c = col; c < col + len && c < SCREEN_COLS; ++c)
    out += static_cast<char>(at_cell(row, c).ch);
  return out;
}

bool scripted_console::open() {
  if (!settings_.can_open) return false;
  open_ = true;
  return true;
}

void scripted_console::close() {
  open_ = false;
  mouse_enabled_ = false;
}

bool scripted_console::enable_mouse() {
  mouse_enabled_ = settings_.has_mouse;
  return mouse_enabled_;
}

void scripted_console::show(const screen_cells& cells, const cursor_state& cursor) {
  shown_ = cells;
  cursor_ = cursor;
  ++shows_;
  if (on_show_) on_show_(*this);
}

bool scripted_console::next_event(input_event& ev, std::uint64_t deadline_ms) {
  while (!queue_.empty() && queue_.front().time <= deadline_ms) {
    // Off the queue before its action runs, since the action may push entries and shift the front.
    timed_event next = std::move(queue_.front());
    queue_.pop_front();
    // An entry queued for a time already past leaves the clock alone: with now_ at 500, one for
    // 200 comes out at 500.
    now_ = std::max(now_, next.time);
    if (next.action) {
      next.action(*this);
      continue;
    }
    ev = next.ev;
    return true;
  }
  // Reached only once no entry is due by the deadline, so even a wait past the limit gets its
  // input first.
  if (deadline_ms > settings_.time_limit_ms)
    throw script_exhausted("the program was still waiting for input when the script ran out");
  // A deadline not ahead of now_ is no wait, so it is not counted.
  if (deadline_ms > now_) ++timeouts_;
  now_ = std::max(now_, deadline_ms);
  return false;
}
