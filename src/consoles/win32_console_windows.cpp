// The Win32 console: the 80 x 25 screen drawn in a screen buffer of its own with
// WriteConsoleOutputW, keys and mouse read as input records and turned into PC
// events through the DOS key table, and the user's buffer, modes and palette given
// back on every way out, a crash and the console's close button included.
#include "consoles/win32_console_windows.h"

#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "textwin/cp437.h"
#include "textwin/keys.h"
#include "consoles/console_limits.h"
#include "consoles/system_console.h"
#include "consoles/vga_palette.h"

namespace {

constexpr DWORD INPUT_BATCH = 128;
// What cmd.exe and Windows Terminal report for a program ended by Ctrl-C or Ctrl-Break.
constexpr UINT STATUS_ENDED_BY_CONTROL_C = 0xC000013AU;

// The VGA colours by CGA number as COLORREF (0x00BBGGRR): the attribute byte's
// colour bits are already in the console's order.
constexpr std::array<COLORREF, 16> VGA_COLOURS = [] {
  std::array<COLORREF, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = RGB(VGA_RGB[i] >> 16 & 0xFF, VGA_RGB[i] >> 8 & 0xFF, VGA_RGB[i] & 0xFF);
  return colours;
}();

// Keys and pointer in the console; Ctrl-C is a key, as under a raw terminal, and
// the window's size changes are reported.
constexpr DWORD KEYS_MODE = ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
// With the mouse: its events, and quick-edit off, which would take the clicks for
// selecting text.
constexpr DWORD MOUSE_MODE = KEYS_MODE | ENABLE_MOUSE_INPUT;

// Console buttons in dwButtonState, and the layer's names for them.
struct button_bit {
  DWORD bit;
  mouse_button button;
};
constexpr button_bit BUTTONS[] = {
    {FROM_LEFT_1ST_BUTTON_PRESSED, mouse_button::left},
    {FROM_LEFT_2ND_BUTTON_PRESSED, mouse_button::middle},
    {RIGHTMOST_BUTTON_PRESSED, mouse_button::right},
};

// The control characters that keys type, for consoles that report the key alone:
// Wine's gives Esc with no character.
struct control_key {
  WORD virtual_key;
  char32_t ch;
};
constexpr control_key CONTROL_KEYS[] = {
    {VK_ESCAPE, 0x1B}, {VK_RETURN, U'\r'}, {VK_BACK, 0x08}, {VK_TAB, U'\t'}};

// ---- termination ----

// What a control event means, in the signal numbers the layer reports.
struct control_event {
  DWORD type;
  int signal;
  bool ends_process;  // Windows ends the process once the handler returns
};
constexpr control_event CONTROL_EVENTS[] = {
    {CTRL_C_EVENT, SIGINT, false},
    {CTRL_BREAK_EVENT, SIGBREAK, false},
    {CTRL_CLOSE_EVENT, SIGTERM, true},
    {CTRL_LOGOFF_EVENT, SIGTERM, true},
    {CTRL_SHUTDOWN_EVENT, SIGTERM, true},
};

volatile LONG pending_signal = 0;
HANDLE wake_event = nullptr;  // set by the control handler to end a wait

BOOL WINAPI on_control_event(DWORD type) {
  for (const control_event& e : CONTROL_EVENTS) {
    if (e.type != type) continue;
    InterlockedCompareExchange(&pending_signal, e.signal, 0);
    if (wake_event != nullptr) SetEvent(wake_event);
    // For a close, Windows ends the process as soon as this returns: wait here while
    // the program gives the console back and exits (it has a few seconds).
    if (e.ends_process) Sleep(INFINITE);
    return TRUE;
  }
  return FALSE;
}

// What a crash needs to give the console back, set while a console is open.
struct crash_restore {
  HANDLE previous_buffer = nullptr;
  HANDLE input = nullptr;
  DWORD input_mode = 0;
};
crash_restore crash_state;

void restore_after_crash() {
  if (crash_state.previous_buffer != nullptr) SetConsoleActiveScreenBuffer(crash_state.previous_buffer);
  if (crash_state.input != nullptr) SetConsoleMode(crash_state.input, crash_state.input_mode);
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
  restore_after_crash();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort(int) {
  restore_after_crash();
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// ---- the console ----

class win32_console final : public console {
 public:
  win32_console(HANDLE input, HANDLE output) : input_(input), output_(output) {}
  ~win32_console() override { close(); }

  bool open() override;
  void close() override;
  bool enable_mouse() override;
  void show(const screen_cells& cells, const cursor_state& cursor) override;
  bool next_event(input_event& ev, std::uint64_t deadline_ms) override;
  std::uint64_t now_ms() override { return GetTickCount64(); }
  void beep() override;

 private:
  bool size_screen();
  void set_palette();
  void restore_palette();
  void draw_row(const screen_cells& cells, int row);
  void set_cursor(const cursor_state& cursor);
  void read_input();
  void take_key(const KEY_EVENT_RECORD& key);
  void take_mouse(const MOUSE_EVENT_RECORD& mouse);
  void wait_for_input(std::uint64_t deadline_ms);
  void undo_open();

  HANDLE input_;
  HANDLE output_;
  HANDLE previous_ = nullptr;  // the buffer that was active before open()
  HANDLE screen_ = nullptr;    // ours, active while open
  DWORD saved_input_mode_ = 0;
  bool palette_changed_ = false;
  std::array<COLORREF, 16> saved_palette_{};
  bool handler_installed_ = false;
  LPTOP_LEVEL_EXCEPTION_FILTER old_crash_filter_ = nullptr;
  void (*old_abort_)(int) = SIG_DFL;
  bool mouse_on_ = false;
  std::deque<input_event> queue_;
  screen_cells last_cells_{};
  cursor_state last_cursor_{};
  bool shown_once_ = false;
  bool repaint_ = false;  // the window changed: every row goes out again
  int pointer_row_ = -1, pointer_col_ = -1;
  DWORD buttons_ = 0;
};

// ---- opening and closing ----

bool win32_console::open() {
  if (screen_ != nullptr) return true;
  DWORD out_mode = 0;
  if (!GetConsoleMode(input_, &saved_input_mode_) || !GetConsoleMode(output_, &out_mode)) return false;

  // The active buffer, whichever handle standard output holds.
  previous_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (previous_ == INVALID_HANDLE_VALUE) previous_ = nullptr;
  screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (previous_ == nullptr || screen_ == INVALID_HANDLE_VALUE) {
    if (screen_ == INVALID_HANDLE_VALUE) screen_ = nullptr;
    undo_open();
    return false;
  }
  set_palette();
  if (!size_screen()) {
    undo_open();
    return false;
  }
  wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  pending_signal = 0;
  handler_installed_ = SetConsoleCtrlHandler(on_control_event, TRUE) != 0;
  crash_state = crash_restore{previous_, input_, saved_input_mode_};
  old_crash_filter_ = SetUnhandledExceptionFilter(on_crash);
  old_abort_ = std::signal(SIGABRT, on_abort);

  SetConsoleMode(input_, KEYS_MODE);
  FlushConsoleInputBuffer(input_);
  SetConsoleActiveScreenBuffer(screen_);
  const CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(screen_, &hidden);
  queue_.clear();
  shown_once_ = false;
  repaint_ = false;
  last_cursor_ = cursor_state{};
  pointer_row_ = pointer_col_ = -1;
  buttons_ = 0;
  return true;
}

// Makes our buffer 80 x 25 with the window over all of it where the console lets
// us (the window must shrink before the buffer can), and answers whether at least
// 80 x 24 cells can be seen.
bool win32_console::size_screen() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return false;
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  const SMALL_RECT fits{0, 0, static_cast<SHORT>(std::min<SHORT>(width, SCREEN_COLS) - 1),
                        static_cast<SHORT>(std::min<SHORT>(height, SCREEN_ROWS) - 1)};
  SetConsoleWindowInfo(screen_, TRUE, &fits);
  SetConsoleScreenBufferSize(screen_, COORD{SCREEN_COLS, SCREEN_ROWS});
  const SMALL_RECT whole{0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1};
  SetConsoleWindowInfo(screen_, TRUE, &whole);
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return false;
  return window_big_enough(info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1) &&
         window_big_enough(info.dwSize.Y, info.dwSize.X);
}

// The VGA colours, where the console lets a program set them. Some consoles keep
// one palette for all their buffers, so the user's is kept to be put back.
void win32_console::set_palette() {
  CONSOLE_SCREEN_BUFFER_INFOEX user{};
  user.cbSize = sizeof user;
  if (!GetConsoleScreenBufferInfoEx(previous_, &user)) return;
  std::copy(std::begin(user.ColorTable), std::end(user.ColorTable), saved_palette_.begin());
  CONSOLE_SCREEN_BUFFER_INFOEX ours{};
  ours.cbSize = sizeof ours;
  if (!GetConsoleScreenBufferInfoEx(screen_, &ours)) return;
  std::copy(VGA_COLOURS.begin(), VGA_COLOURS.end(), std::begin(ours.ColorTable));
  palette_changed_ = SetConsoleScreenBufferInfoEx(screen_, &ours) != 0;
}

void win32_console::restore_palette() {
  if (!palette_changed_) return;
  palette_changed_ = false;
  CONSOLE_SCREEN_BUFFER_INFOEX user{};
  user.cbSize = sizeof user;
  if (!GetConsoleScreenBufferInfoEx(previous_, &user) ||
      std::equal(saved_palette_.begin(), saved_palette_.end(), std::begin(user.ColorTable)))
    return;
  std::copy(saved_palette_.begin(), saved_palette_.end(), std::begin(user.ColorTable));
  // The window read back is one cell smaller than the one to set: without this,
  // every set would shrink the user's window by a row and a column.
  ++user.srWindow.Right;
  ++user.srWindow.Bottom;
  SetConsoleScreenBufferInfoEx(previous_, &user);
}

// Puts back everything open() did, in reverse order.
void win32_console::undo_open() {
  if (previous_ != nullptr) SetConsoleActiveScreenBuffer(previous_);
  if (handler_installed_) {
    SetConsoleCtrlHandler(on_control_event, FALSE);
    handler_installed_ = false;
  }
  if (wake_event != nullptr) {
    CloseHandle(wake_event);
    wake_event = nullptr;
  }
  if (previous_ != nullptr) {
    restore_palette();
    CloseHandle(previous_);
    previous_ = nullptr;
  }
  if (screen_ != nullptr) {
    CloseHandle(screen_);
    screen_ = nullptr;
  }
}

void win32_console::close() {
  if (screen_ == nullptr) return;
  SetConsoleMode(input_, saved_input_mode_);
  mouse_on_ = false;
  std::signal(SIGABRT, old_abort_ == SIG_ERR ? SIG_DFL : old_abort_);
  SetUnhandledExceptionFilter(old_crash_filter_);
  crash_state = crash_restore{};
  undo_open();
  queue_.clear();
}

bool win32_console::enable_mouse() {
  if (screen_ == nullptr) return false;
  if (!mouse_on_) mouse_on_ = SetConsoleMode(input_, MOUSE_MODE) != 0;
  return mouse_on_;
}

// ---- output ----

void win32_console::draw_row(const screen_cells& cells, int row) {
  std::array<CHAR_INFO, SCREEN_COLS> line{};
  for (int c = 0; c < SCREEN_COLS; ++c) {
    const cell& from = cells[static_cast<std::size_t>(row * SCREEN_COLS + c)];
    CHAR_INFO& to = line[static_cast<std::size_t>(c)];
    // Every glyph of code page 437 lies in the Basic Multilingual Plane.
    to.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(from.ch));
    to.Attributes = from.attr;
  }
  SMALL_RECT where{0, static_cast<SHORT>(row), SCREEN_COLS - 1, static_cast<SHORT>(row)};
  WriteConsoleOutputW(screen_, line.data(), COORD{SCREEN_COLS, 1}, COORD{0, 0}, &where);
}

void win32_console::set_cursor(const cursor_state& cursor) {
  if (cursor.visible) SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(cursor.col), static_cast<SHORT>(cursor.row)});
  if (!shown_once_ || cursor.visible != last_cursor_.visible) {
    const CONSOLE_CURSOR_INFO info{25, cursor.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(screen_, &info);
  }
}

// Only the rows that differ from the last screen shown are written.
void win32_console::show(const screen_cells& cells, const cursor_state& cursor) {
  if (screen_ == nullptr) return;
  const bool every_row = !shown_once_ || repaint_;
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    const auto first = cells.begin() + r * SCREEN_COLS;
    if (every_row || !std::equal(first, first + SCREEN_COLS, last_cells_.begin() + r * SCREEN_COLS))
      draw_row(cells, r);
  }
  if (every_row || cursor.visible != last_cursor_.visible ||
      (cursor.visible && (cursor.row != last_cursor_.row || cursor.col != last_cursor_.col)))
    set_cursor(cursor);
  last_cells_ = cells;
  last_cursor_ = cursor;
  shown_once_ = true;
  repaint_ = false;
}

void win32_console::beep() {
  if (screen_ == nullptr) return;
  DWORD written = 0;
  WriteConsoleW(screen_, L"\a", 1, &written, nullptr);
}

// ---- input ----

char32_t typed_character(const KEY_EVENT_RECORD& key) {
  if (key.uChar.UnicodeChar != 0) return key.uChar.UnicodeChar;
  for (const control_key& k : CONTROL_KEYS)
    if (k.virtual_key == key.wVirtualKeyCode) return k.ch;
  return 0;
}

// The modifier keys held, in the key table's terms.
unsigned modifiers_of(DWORD state) {
  unsigned mods = 0;
  if ((state & SHIFT_PRESSED) != 0) mods |= KEY_MOD_SHIFT;
  if ((state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0) mods |= KEY_MOD_CTRL;
  if ((state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0) mods |= KEY_MOD_ALT;
  return mods;
}

void win32_console::take_key(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return;
  input_event ev;
  const char32_t ch = typed_character(key);
  const unsigned mods = modifiers_of(key.dwControlKeyState);
  if (ch == U'\t' && (mods & KEY_MOD_SHIFT) != 0) {
    ev.key = dos_code_for_key(pc_key::back_tab, 0);
  } else if (ch != 0) {
    if (ch >= 0xD800 && ch <= 0xDFFF) return;  // half of a character code page 437 lacks
    if (!dos_code_for_char(ch, ev.key)) return;
  } else {
    pc_key found{};
    if (!pc_key_for_scan(key.wVirtualScanCode, found)) return;
    ev.key = dos_code_for_key(found, mods);
  }
  for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) queue_.push_back(ev);
}

// Button changes become presses and releases, each at the cell it happened in,
// after the move to that cell. A double click's second press comes flagged as
// such, and counts as a press like any other; the wheel is no button.
void win32_console::take_mouse(const MOUSE_EVENT_RECORD& mouse) {
  if ((mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0) return;
  const int row = std::clamp<int>(mouse.dwMousePosition.Y, 0, SCREEN_ROWS - 1);
  const int col = std::clamp<int>(mouse.dwMousePosition.X, 0, SCREEN_COLS - 1);
  if (row != pointer_row_ || col != pointer_col_) {
    queue_.push_back(input_event{.kind = input_kind::pointer_move, .row = row, .col = col});
    pointer_row_ = row;
    pointer_col_ = col;
  }
  for (const button_bit& b : BUTTONS) {
    const bool was = (buttons_ & b.bit) != 0, is = (mouse.dwButtonState & b.bit) != 0;
    if (was == is) continue;
    queue_.push_back(input_event{.kind = is ? input_kind::button_press : input_kind::button_release,
                                 .row = row, .col = col, .button = b.button});
  }
  buttons_ = mouse.dwButtonState;
}

// Takes every record the console holds now, without waiting.
void win32_console::read_input() {
  std::array<INPUT_RECORD, INPUT_BATCH> records{};
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records.data(), INPUT_BATCH, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == KEY_EVENT) {
        take_key(r.Event.KeyEvent);
      } else if (r.EventType == MOUSE_EVENT) {
        take_mouse(r.Event.MouseEvent);
      } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // The console may have dropped or moved what it showed: paint it all again.
        repaint_ = true;
        if (shown_once_) show(last_cells_, last_cursor_);
      }
    }
  }
}

// Sleeps until input, a control event or the deadline: an idle program costs nothing.
void win32_console::wait_for_input(std::uint64_t deadline_ms) {
  const std::int64_t wait = wait_ms_until(deadline_ms, GetTickCount64(), INFINITE - 1);
  const DWORD wait_ms = wait < 0 ? INFINITE : static_cast<DWORD>(wait);
  HANDLE handles[2] = {input_, wake_event};
  WaitForMultipleObjects(wake_event != nullptr ? 2 : 1, handles, FALSE, wait_ms);
}

bool win32_console::next_event(input_event& ev, std::uint64_t deadline_ms) {
  if (screen_ == nullptr) return false;
  for (;;) {
    if (const LONG sig = InterlockedExchange(&pending_signal, 0); sig != 0) {
      ev = input_event{.kind = input_kind::signal, .signal = static_cast<int>(sig)};
      return true;
    }
    if (queue_.empty()) read_input();
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (GetTickCount64() >= deadline_ms) return false;
    wait_for_input(deadline_ms);
  }
}

// ---- UTF-8 ----

std::string utf8_from_wide(const wchar_t* text) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return {};
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), len, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

std::unique_ptr<console> make_win32_console(HANDLE input, HANDLE output) {
  return std::make_unique<win32_console>(input, output);
}

console& the_console() {
  static win32_console terminal(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
  return terminal;
}

std::vector<std::string> command_line(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8_from_wide(wide[i]));
  LocalFree(wide);
  return args;
}

void die_of_signal(int) {
  std::fflush(nullptr);
  ExitProcess(STATUS_ENDED_BY_CONTROL_C);
}

int program_exit_status(int status) { return status; }

// The help text is printed with the console's own cursor, so the buffer is blanked
// in its own colours and the cursor put at the top left.
void clear_text_screen(std::FILE* out) {
  if (out != stdout && out != stderr) return;
  HANDLE h = GetStdHandle(out == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  std::fflush(out);
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(h, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(h, info.wAttributes, cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(h, COORD{0, 0});
}
