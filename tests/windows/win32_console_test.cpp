// The Win32 console on the process's own console: input records put into its queue
// with WriteConsoleInputW come out as the PC events the layer expects, and what it
// shows is read back cell by cell with ReadConsoleOutputW. The mouse and the
// colours are checked here because a terminal under Wine shows neither.
#include "consoles/win32_console_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "textwin/keys.h"
#include "textwin/textwin.h"

namespace {

// Scan code 0x15 in the high byte, the character 0x79 in the low one.
constexpr std::uint16_t KB_Y = 0x1579;  // the y key, as the BIOS gives it

// Opening by name reaches the console even when the standard handles are redirected. A failure
// comes back as nullptr, so that callers have one value to test; the caller closes the handle.
HANDLE open_console(const wchar_t* name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The active screen buffer's cells on one row.
std::array<CHAR_INFO, SCREEN_COLS> read_row(int row) {
  // Zeroed first: if the console cannot be opened, the caller gets cells that match no expected
  // glyph.
  std::array<CHAR_INFO, SCREEN_COLS> cells{};
  // Opened afresh on every call, because CONOUT$ means the buffer that is active at the moment of
  // opening. A handle kept from before con->open() or con->close() would go on reading the buffer
  // that was active then.
  HANDLE active = open_console(L"CONOUT$");
  if (active == nullptr) return cells;
  // The edges of a SMALL_RECT are inclusive, hence SCREEN_COLS - 1, and the same row for top and
  // bottom.
  SMALL_RECT where{0, static_cast<SHORT>(row), SCREEN_COLS - 1, static_cast<SHORT>(row)};
  ReadConsoleOutputW(active, cells.data(), COORD{SCREEN_COLS, 1}, COORD{0, 0}, &where);
  CloseHandle(active);
  return cells;
}

// Writes past the console object, which therefore does not know of the change. The tests use this
// to leave marks and see later whether they were drawn over.
void write_cell(HANDLE buffer, int row, int col, wchar_t ch, WORD attr) {
  CHAR_INFO c{};
  c.Char.UnicodeChar = ch;
  c.Attributes = attr;
  SMALL_RECT where{static_cast<SHORT>(col), static_cast<SHORT>(row), static_cast<SHORT>(col),
                   static_cast<SHORT>(row)};
  WriteConsoleOutputW(buffer, &c, COORD{1, 1}, COORD{0, 0}, &where);
}

// The defaults make one plain key press. A character of 0 stands for a key that types none, and a
// repeat above 1 for a key held down, reported in a single record.
INPUT_RECORD key_record(WORD virtual_key, WORD scan, wchar_t ch, DWORD modifiers = 0, BOOL down = TRUE,
                        WORD repeat = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  r.Event.KeyEvent.wVirtualScanCode = scan;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = modifiers;
  return r;
}

// The buttons are those down after the event, not the one that changed: a release is a record with
// 0, and which button it was follows only from the record before it. COORD takes the column first.
INPUT_RECORD mouse_record(int row, int col, DWORD buttons, DWORD flags = 0) {
  INPUT_RECORD r{};
  r.EventType = MOUSE_EVENT;
  r.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(col), static_cast<SHORT>(row)};
  r.Event.MouseEvent.dwButtonState = buttons;
  r.Event.MouseEvent.dwEventFlags = flags;
  return r;
}

// Spaces in grey on black; the tests change single cells of this.
screen_cells blank_screen() {
  screen_cells cells;
  cells.fill(cell{' ', 0x07});
  return cells;
}

// The process's console (CONIN$ and CONOUT$, whatever standard input and output
// are), its handles closed again at the end of the test.
class ConsoleHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    input = open_console(L"CONIN$");
    output = open_console(L"CONOUT$");
    if (input == nullptr || output == nullptr) GTEST_SKIP() << "this process has no console";
  }
  void TearDown() override {
    if (input != nullptr) CloseHandle(input);
    if (output != nullptr) CloseHandle(output);
  }

  // Puts the records into the console's input queue, as typing would.
  bool write_records(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written) &&
           written == records.size();
  }

  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// A Windows console opened on the process's console, closed again at the end.
class WindowsConsole : public ConsoleHandles {
 protected:
  void SetUp() override {
    ConsoleHandles::SetUp();
    if (IsSkipped()) return;
    con = make_win32_console(input, output);
    ASSERT_TRUE(con->open());
  }
  void TearDown() override {
    if (con) con->close();
    ConsoleHandles::TearDown();
  }

  void put(const std::vector<INPUT_RECORD>& records) { ASSERT_TRUE(write_records(records)); }

  // Every event the console has now.
  std::vector<input_event> events() {
    // The deadline given is the present moment, so the loop takes what is queued and does not wait
    // for more. Records that make no event, such as a resize, are dealt with on the way.
    std::vector<input_event> out;
    input_event ev;
    while (con->next_event(ev, con->now_ms())) out.push_back(ev);
    return out;
  }

  std::unique_ptr<console> con;
};

// ---- keys ----

TEST_F(WindowsConsole, KeyEventsBecomePcKeyCodes) {
  // The expected keys are a list because one record can give none, one or several.
  struct key_case {
    const char* name;
    INPUT_RECORD record;
    std::vector<std::uint16_t> keys;
  };
  const key_case cases[] = {
      {"Down", key_record(VK_DOWN, 0x50, 0), {KB_DOWN}},
      {"Up", key_record(VK_UP, 0x48, 0), {KB_UP}},
      {"Home", key_record(VK_HOME, 0x47, 0), {KB_HOME}},
      {"PgDn", key_record(VK_NEXT, 0x51, 0), {KB_PGDN}},
      {"Del", key_record(VK_DELETE, 0x53, 0), {KB_DEL}},
      {"F1", key_record(VK_F1, 0x3B, 0), {KB_F1}},
      {"F10", key_record(VK_F10, 0x44, 0), {0x4400}},
      {"F11", key_record(VK_F11, 0x57, 0), {KB_F11}},
      {"F12", key_record(VK_F12, 0x58, 0), {KB_F12}},
      {"Enter", key_record(VK_RETURN, 0x1C, L'\r'), {KB_ENTER}},
      {"Esc with its character", key_record(VK_ESCAPE, 0x01, 0x1B), {KB_ESC}},
      {"Esc without one, as Wine gives it", key_record(VK_ESCAPE, 0x01, 0), {KB_ESC}},
      {"Backspace", key_record(VK_BACK, 0x0E, 0x08), {KB_BACKSPACE}},
      {"Tab", key_record(VK_TAB, 0x0F, L'\t'), {KB_TAB}},
      {"Shift-Tab", key_record(VK_TAB, 0x0F, L'\t', SHIFT_PRESSED), {KB_SHIFT_TAB}},
      {"y", key_record('Y', 0x15, L'y'), {KB_Y}},
      {"Ctrl-C is a key", key_record('C', 0x2E, 0x03, LEFT_CTRL_PRESSED), {KB_CTRL_C}},
      {"e acute as its screen byte", key_record(0, 0, 0xE9), {0x0082}},
      {"a key held down", key_record(VK_DOWN, 0x50, 0, 0, TRUE, 3), {KB_DOWN, KB_DOWN, KB_DOWN}},
      {"euro sign has no screen byte", key_record(0, 0, 0x20AC), {}},
      {"key release", key_record(VK_DOWN, 0x50, 0, 0, FALSE), {}},
      {"Shift alone", key_record(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), {}},
      {"Ctrl-Up", key_record(VK_UP, 0x48, 0, LEFT_CTRL_PRESSED), {0x8D00}},
      {"Alt-F4", key_record(VK_F4, 0x3E, 0, LEFT_ALT_PRESSED), {0x6B00}},
      {"Shift-F1", key_record(VK_F1, 0x3B, 0, SHIFT_PRESSED), {0x5400}},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    // One record at a time, and the queue is emptied before the next, so whatever comes out
    // belongs to this case.
    put({c.record});
    std::vector<std::uint16_t> got;
    for (const input_event& ev : events()) {
      EXPECT_EQ(ev.kind, input_kind::key);
      got.push_back(ev.key);
    }
    // The whole list is compared, so a key too many fails as surely as a missing one.
    EXPECT_EQ(got, c.keys);
  }
}

// Every key of the key table that types no character, plain and with each modifier,
// as the console reports it: its virtual key and the PC's scan code. The codes are
// the PC BIOS's, written out here, so that a key found under another's scan code
// (Left for Right) shows.
TEST_F(WindowsConsole, EveryKeyThatTypesNoCharacterWithEveryModifier) {
  struct key_row {
    const char* name;
    WORD virtual_key, scan;
    std::uint16_t plain, shift, ctrl, alt;
  };
  // Outside F11 and F12 the plain code is the scan code moved up one byte: Up, 0x48, gives 0x4800.
  // F11 has scan code 0x57 but code 0x8500. Shift leaves the keys from Up to Del as they are and
  // gives the function keys codes of their own, F1 0x5400.
  const key_row rows[] = {
      {"Up", VK_UP, 0x48, 0x4800, 0x4800, 0x8D00, 0x9800},
      {"Down", VK_DOWN, 0x50, 0x5000, 0x5000, 0x9100, 0xA000},
      {"Left", VK_LEFT, 0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00},
      {"Right", VK_RIGHT, 0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00},
      {"Home", VK_HOME, 0x47, 0x4700, 0x4700, 0x7700, 0x9700},
      {"End", VK_END, 0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00},
      {"PgUp", VK_PRIOR, 0x49, 0x4900, 0x4900, 0x8400, 0x9900},
      {"PgDn", VK_NEXT, 0x51, 0x5100, 0x5100, 0x7600, 0xA100},
      {"Ins", VK_INSERT, 0x52, 0x5200, 0x5200, 0x9200, 0xA200},
      {"Del", VK_DELETE, 0x53, 0x5300, 0x5300, 0x9300, 0xA300},
      {"F1", VK_F1, 0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},
      {"F2", VK_F2, 0x3C, 0x3C00, 0x5500, 0x5F00, 0x6900},
      {"F3", VK_F3, 0x3D, 0x3D00, 0x5600, 0x6000, 0x6A00},
      {"F4", VK_F4, 0x3E, 0x3E00, 0x5700, 0x6100, 0x6B00},
      {"F5", VK_F5, 0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00},
      {"F6", VK_F6, 0x40, 0x4000, 0x5900, 0x6300, 0x6D00},
      {"F7", VK_F7, 0x41, 0x4100, 0x5A00, 0x6400, 0x6E00},
      {"F8", VK_F8, 0x42, 0x4200, 0x5B00, 0x6500, 0x6F00},
      {"F9", VK_F9, 0x43, 0x4300, 0x5C00, 0x6600, 0x7000},
      {"F10", VK_F10, 0x44, 0x4400, 0x5D00, 0x6700, 0x7100},
      {"F11", VK_F11, 0x57, 0x8500, 0x8700, 0x8900, 0x8B00},
      {"F12", VK_F12, 0x58, 0x8600, 0x8800, 0x8A00, 0x8C00},
  };
  // The member pointer picks the column of key_row that holds the code for this modifier, so
  // r.*m.code for Left with Ctrl is 0x7300.
  struct modifier {
    const char* name;
    DWORD state;
    std::uint16_t key_row::*code;
  };
  const modifier modifiers[] = {
      {"plain", 0, &key_row::plain},
      {"Shift", SHIFT_PRESSED, &key_row::shift},
      {"Ctrl", LEFT_CTRL_PRESSED, &key_row::ctrl},
      {"Alt", LEFT_ALT_PRESSED, &key_row::alt},
  };
  for (const key_row& r : rows) {
    for (const modifier& m : modifiers) {
      SCOPED_TRACE(std::string(m.name) + " " + r.name);
      put({key_record(r.virtual_key, r.scan, 0, m.state)});
      std::vector<std::uint16_t> got;
      for (const input_event& ev : events()) got.push_back(ev.key);
      EXPECT_EQ(got, std::vector<std::uint16_t>{r.*m.code});
    }
  }
  // A key the table gains needs its row here.
  for (unsigned scan = 0; scan <= 0xFF; ++scan) {
    // The key itself is not looked at; the call only tells whether the table knows this scan code.
    pc_key key{};
    if (!pc_key_for_scan(scan, key)) continue;
    // Matches the scan code alone, as the loop above has already checked the codes of every row.
    const bool has_row = std::any_of(std::begin(rows), std::end(rows), [&](const key_row& r) { return r.scan == scan; });
    EXPECT_TRUE(has_row) << "no row for scan code " << scan;
  }
}

// ---- termination ----

TEST_F(WindowsConsole, CtrlBreakEndsTheWaitAsATerminationSignal) {
  // Ctrl-Break is sent to every process on the console; ours takes it and goes on.
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) GTEST_SKIP() << "this console sends no Ctrl-Break (Wine's GenerateConsoleCtrlEvent fails)";
  input_event ev;
  // Windows delivers the event on a thread of its own, some time after the call above returns, so
  // this waits for it. The deadline is a point on the console's clock, not a length of time.
  ASSERT_TRUE(con->next_event(ev, con->now_ms() + 5000)) << "the wait was not ended";
  EXPECT_EQ(ev.kind, input_kind::signal);
  EXPECT_EQ(ev.signal, SIGBREAK);
}

// ---- mouse ----

TEST_F(WindowsConsole, MouseRecordsBecomeMovesPressesAndReleasesAtTheirCells) {
  EXPECT_TRUE(con->enable_mouse());
  // Ten records make nine events: the repeated move and the wheel give none, while the right press
  // at a new cell gives two, a move there and then the press. The wheel's distance, 0x0078, sits
  // in the high word of the button state and must not be read as buttons.
  put({mouse_record(10, 30, 0, MOUSE_MOVED),
       mouse_record(10, 30, 0, MOUSE_MOVED),  // same cell: no second move
       mouse_record(10, 30, FROM_LEFT_1ST_BUTTON_PRESSED),
       mouse_record(10, 30, 0),
       mouse_record(10, 30, FROM_LEFT_1ST_BUTTON_PRESSED, DOUBLE_CLICK),
       mouse_record(10, 30, 0),
       mouse_record(10, 30, 0x00780000, MOUSE_WHEELED),  // the wheel is no button
       mouse_record(12, 31, RIGHTMOST_BUTTON_PRESSED),
       mouse_record(12, 31, 0),
       mouse_record(30, 99, 0, MOUSE_MOVED)});  // beyond the screen: its last cell
  // The button counts only for presses and releases; for a move the left button merely fills the
  // place.
  struct want {
    input_kind kind;
    int row, col;
    mouse_button button;
  };
  // The last record's row 30, column 99 is brought back to row 24, column 79.
  const want wanted[] = {
      {input_kind::pointer_move, 10, 30, mouse_button::left},
      {input_kind::button_press, 10, 30, mouse_button::left},
      {input_kind::button_release, 10, 30, mouse_button::left},
      {input_kind::button_press, 10, 30, mouse_button::left},
      {input_kind::button_release, 10, 30, mouse_button::left},
      {input_kind::pointer_move, 12, 31, mouse_button::left},
      {input_kind::button_press, 12, 31, mouse_button::right},
      {input_kind::button_release, 12, 31, mouse_button::right},
      {input_kind::pointer_move, 24, 79, mouse_button::left},
  };
  const std::vector<input_event> got = events();
  // Must hold before the loop, which indexes wanted by the number of events received.
  ASSERT_EQ(got.size(), std::size(wanted));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(got[i].kind, wanted[i].kind);
    EXPECT_EQ(got[i].row, wanted[i].row);
    EXPECT_EQ(got[i].col, wanted[i].col);
    if (got[i].kind != input_kind::pointer_move) {
      EXPECT_EQ(got[i].button, wanted[i].button);
    }
  }
}

TEST_F(WindowsConsole, ClickReachesTheLayerAsOneLeftRelease) {
  // The fixture has opened the console already; it is closed so that the layer starts from a
  // closed one.
  con->close();
  wn_set_console(con.get());
  ASSERT_EQ(wn_startup(), 1);
  mouse* m = mo_startup();
  ASSERT_NE(m, nullptr);
  put({mouse_record(7, 44, 0, MOUSE_MOVED), mouse_record(7, 44, FROM_LEFT_1ST_BUTTON_PRESSED),
       mouse_record(7, 44, 0)});
  // The release ends the wait at once, long before the 10 s.
  const std::uint64_t before = con->now_ms();
  // The records are queued before the wait begins. A wait that missed the release would last the
  // full 10000 ms, so the 5000 ms bound tells the two apart and still leaves room for a slow
  // machine.
  kb_delay(10000);
  EXPECT_LT(con->now_ms() - before, 5000u);
  // The starting values all differ from the expected ones, so a result that mo_release leaves
  // unwritten fails; buttons starts at -1 because 0 is the right answer.
  int buttons = -1, count = 0, row = 0, col = 0;
  mo_release(m, 0, &buttons, &count, &row, &col);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 44);
  // The layer holds only a bare pointer to the console, so it is shut down and the pointer taken
  // back before the fixture destroys the object.
  wn_shutdown();
  wn_set_console(nullptr);
}

// ---- the screen ----

TEST_F(WindowsConsole, CellsShowAsTheirGlyphsInTheirAttributes) {
  // The byte is in code page 437, the glyph in Unicode. The attribute has the background in its
  // high four bits and the text colour in the low four: 0x34 is red, 4, on cyan, 3.
  struct shown_cell {
    const char* name;
    std::uint8_t ch, attr;
    wchar_t glyph;
  };
  const shown_cell cells[] = {
      {"frame corner on cyan", 0xC9, 0x30, L'\u2554'},
      {"frame line", 0xCD, 0x30, L'\u2550'},
      {"completion mark, grey on blue", 0x7F, 0x17, L'\u2302'},
      {"default mark, grey on magenta", 0xFB, 0x57, L'\u221A'},
      {"pointer, red on cyan", 0x0F, 0x34, L'\u263C'},
      {"letter, black on green", 'S', 0x20, L'S'},
      {"letter, black on brown", 'M', 0x60, L'M'},
      {"bright white on red", 'X', 0x4F, L'X'},
      {"blue on black", 'C', 0x01, L'C'},
      {"zero byte shows blank", 0x00, 0x07, L' '},
  };
  screen_cells screen = blank_screen();
  // The screen is one flat array, row after row; the cells stand side by side on row 5 from column
  // 10.
  for (std::size_t i = 0; i < std::size(cells); ++i)
    screen[5 * SCREEN_COLS + 10 + i] = cell{cells[i].ch, cells[i].attr};
  con->show(screen, cursor_state{});
  const auto row = read_row(5);
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    SCOPED_TRACE(cells[i].name);
    EXPECT_EQ(row[10 + i].Char.UnicodeChar, cells[i].glyph);
    // Only the low byte holds the colours; the bits above it are other flags of the console.
    EXPECT_EQ(row[10 + i].Attributes & 0xFF, cells[i].attr);
  }
}

TEST_F(WindowsConsole, OnlyChangedRowsAreWrittenAndAResizePaintsThemAll) {
  screen_cells screen = blank_screen();
  // The first show sets the picture that later ones are compared with.
  con->show(screen, cursor_state{});
  HANDLE active = open_console(L"CONOUT$");
  ASSERT_NE(active, nullptr);
  // Marks the console holds but the program never drew.
  write_cell(active, 3, 0, L'#', 0x4E);
  // Row 3 will stay as the program last drew it, while row 9 is about to change.
  write_cell(active, 9, 0, L'#', 0x4E);
  // The change is in column 5 and the mark in column 0, so the mark goes only if the row is
  // written whole.
  screen[9 * SCREEN_COLS + 5] = cell{'A', 0x1F};
  con->show(screen, cursor_state{});
  EXPECT_EQ(read_row(3)[0].Char.UnicodeChar, L'#') << "an unchanged row was written";
  EXPECT_EQ(read_row(9)[0].Char.UnicodeChar, L' ') << "the changed row was not written whole";
  EXPECT_EQ(read_row(9)[5].Char.UnicodeChar, L'A');

  // After the window changed, every row goes out again.
  INPUT_RECORD resized{};
  resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
  // The size is the screen's own, so the record's arrival is enough to bring the repaint, without
  // any new size.
  resized.Event.WindowBufferSizeEvent.dwSize = COORD{SCREEN_COLS, SCREEN_ROWS};
  put({resized});
  // This call takes the record from the queue and thereby repaints, so it must come before the
  // rows are read. The program itself hears nothing of the resize.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(read_row(3)[0].Char.UnicodeChar, L' ');
  EXPECT_EQ(read_row(3)[0].Attributes & 0xFF, 0x07);
  CloseHandle(active);
}

TEST_F(WindowsConsole, OwnBufferWhileOpenAndTheUsersBackWithItsModesAfterwards) {
  // Closes what SetUp opened, so that the user's buffer is active and the mode read below is the
  // user's.
  con->close();
  // The user's screen before the program: a mark in a corner, and the input mode.
  HANDLE users = open_console(L"CONOUT$");
  // This handle goes on naming the user's buffer after con->open() has made another one active.
  ASSERT_NE(users, nullptr);
  write_cell(users, 0, 0, L'@', 0x2E);
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(input, &mode_before));

  ASSERT_TRUE(con->open());
  // The row is read from whichever buffer is active now, so the mark is absent only if that is
  // another buffer.
  EXPECT_NE(read_row(0)[0].Char.UnicodeChar, L'@') << "the program draws in the user's buffer";
  HANDLE ours = open_console(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(ours, &info));
  EXPECT_GE(info.dwSize.X, SCREEN_COLS);
  EXPECT_GE(info.dwSize.Y, 24);
  CloseHandle(ours);
  DWORD mode_open = 0;
  ASSERT_TRUE(GetConsoleMode(input, &mode_open));
  EXPECT_EQ(mode_open & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C would not reach the program as a key";
  EXPECT_EQ(mode_open & ENABLE_LINE_INPUT, 0u);
  ASSERT_TRUE(con->enable_mouse());
  // Read again, because enable_mouse changes the mode after open() has set it.
  ASSERT_TRUE(GetConsoleMode(input, &mode_open));
  EXPECT_NE(mode_open & ENABLE_MOUSE_INPUT, 0u);
  EXPECT_EQ(mode_open & ENABLE_QUICK_EDIT_MODE, 0u) << "quick edit would take the clicks";

  con->close();
  EXPECT_EQ(read_row(0)[0].Char.UnicodeChar, L'@') << "the user's buffer is not active again";
  DWORD mode_after = 0;
  ASSERT_TRUE(GetConsoleMode(input, &mode_after));
  // The whole mode word is compared, so a single flag left changed shows.
  EXPECT_EQ(mode_after, mode_before);
  CloseHandle(users);
  ASSERT_TRUE(con->open());  // for TearDown
}

TEST_F(WindowsConsole, VgaPaletteWhileOpenAndTheUsersAfterwards) {
  con->close();
  HANDLE users = open_console(L"CONOUT$");
  ASSERT_NE(users, nullptr);
  CONSOLE_SCREEN_BUFFER_INFOEX before{};
  // The call fails unless the structure's size is filled in first.
  before.cbSize = sizeof before;
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(users, &before));

  ASSERT_TRUE(con->open());
  HANDLE ours = open_console(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFOEX open{};
  open.cbSize = sizeof open;
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(ours, &open));
  CloseHandle(ours);
  // Two entries stand for the palette: brown, whose green is half its red, and blue. The answer is
  // kept for the end, because a skip here would leave out the check that the user's colours come
  // back.
  const bool vga = open.ColorTable[6] == RGB(0xAA, 0x55, 0x00) && open.ColorTable[1] == RGB(0x00, 0x00, 0xAA);
  con->close();

  CONSOLE_SCREEN_BUFFER_INFOEX after{};
  after.cbSize = sizeof after;
  // The colours are read through the user's own handle, after con has let go of the console.
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(users, &after));
  CloseHandle(users);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(after.ColorTable[i], before.ColorTable[i]) << "colour " << i;
  ASSERT_TRUE(con->open());  // for TearDown
  // Wine takes the new colour table without a word and reads back zeros.
  if (!vga) GTEST_SKIP() << "this console reads back no colour table of ours (Wine keeps none)";
}

// ---- the question before the window closes ----

constexpr wchar_t CLOSE_QUESTION[] = L"Press any key to close this window.";

// The whole of a screen buffer's text.
std::wstring buffer_text(HANDLE buffer) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return {};
  std::wstring text(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), L' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(buffer, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &got);
  text.resize(got);
  return text;
}

bool asked(HANDLE buffer) { return buffer_text(buffer).find(CLOSE_QUESTION) != std::wstring::npos; }

// The console's own buffer and input, blanked and emptied for each case; a typist
// that waits for the question before it types, as a player would.
class CloseQuestion : public ConsoleHandles {
 protected:
  void SetUp() override {
    ConsoleHandles::SetUp();
    if (IsSkipped()) return;
    // Under Wine the console reads its terminal only once a program waits for input:
    // what the terminal sent at the start (script(1) sends a byte at the end of its
    // own input) is taken in here, so that it cannot be typed at a question.
    for (int i = 0; i < 3; ++i) {
      WaitForSingleObject(input, 100);
      FlushConsoleInputBuffer(input);
    }
  }
  void TearDown() override {
    if (input != nullptr) FlushConsoleInputBuffer(input);
    ConsoleHandles::TearDown();
  }

  void start_afresh() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y),
                                COORD{0, 0}, &done);
    SetConsoleCursorPosition(output, COORD{0, 0});
    FlushConsoleInputBuffer(input);
  }

  void put(const std::vector<INPUT_RECORD>& records) { ASSERT_TRUE(write_records(records)); }

  // Types the records once the question shows (or after ten seconds without it).
  std::thread type_at_question(std::vector<INPUT_RECORD> records) {
    return std::thread([this, records] {
      for (int i = 0; i < 1000 && !asked(output); ++i) Sleep(10);
      write_records(records);
    });
  }

  // The virtual keys of the records still waiting, 0 for a record of another kind.
  std::vector<WORD> waiting() {
    std::vector<WORD> keys;
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
      INPUT_RECORD r{};
      DWORD got = 0;
      if (!ReadConsoleInputW(input, &r, 1, &got) || got == 0) break;
      keys.push_back(r.EventType == KEY_EVENT ? r.Event.KeyEvent.wVirtualKeyCode : 0);
    }
    return keys;
  }

};

// Asked only when this process is alone on its console, the count a fake one here.
// A key typed before the question is never its answer, and is left alone where no
// question is asked.
TEST_F(CloseQuestion, AskedOnlyWhenThisProcessIsAloneOnItsConsole) {
  struct count_case {
    const char* name;
    DWORD processes;
    bool asks;
  };
  const count_case cases[] = {
      {"a double click: this process alone", 1, true},
      {"started from cmd", 2, false},
      {"from PowerShell in Windows Terminal", 3, false},
      {"the count failed", 0, false},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    DWORD mode_before = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode_before));
    put({key_record('Q', 0x10, L'q')});
    std::thread typist;
    if (c.asks) typist = type_at_question({key_record('X', 0x2D, L'x'), key_record('Y', 0x15, L'y')});
    const bool waited = hold_window_for_key(input, output, c.processes);
    if (typist.joinable()) typist.join();
    EXPECT_EQ(waited, c.asks);
    EXPECT_EQ(asked(output), c.asks);
    EXPECT_EQ(waiting(), c.asks ? std::vector<WORD>{'Y'} : std::vector<WORD>{'Q'});
    DWORD mode_after = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode_after));
    EXPECT_EQ(mode_after, mode_before);
  }
}

// Each record is typed at the question, then Z, then Y: what answers leaves Z and Y
// waiting; what does not leaves Y, for Z was the answer.
TEST_F(CloseQuestion, AnyKeyAnswersButALoneModifierOrLock) {
  struct answer_case {
    const char* name;
    INPUT_RECORD record;
    bool answers;
  };
  INPUT_RECORD resized{};
  resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resized.Event.WindowBufferSizeEvent.dwSize = COORD{SCREEN_COLS, SCREEN_ROWS};
  const answer_case cases[] = {
      {"a letter", key_record('X', 0x2D, L'x'), true},
      {"Enter", key_record(VK_RETURN, 0x1C, L'\r'), true},
      {"Esc", key_record(VK_ESCAPE, 0x01, 0x1B), true},
      {"Space", key_record(VK_SPACE, 0x39, L' '), true},
      {"Ctrl-C as a key", key_record('C', 0x2E, 0x03, LEFT_CTRL_PRESSED), true},
      {"F1", key_record(VK_F1, 0x3B, 0), true},
      {"Down", key_record(VK_DOWN, 0x50, 0), true},
      {"Shift alone", key_record(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), false},
      {"Ctrl alone", key_record(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), false},
      {"Alt alone", key_record(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED), false},
      {"the Windows key", key_record(VK_LWIN, 0x5B, 0), false},
      {"Caps Lock", key_record(VK_CAPITAL, 0x3A, 0), false},
      {"a letter let go", key_record('X', 0x2D, L'x', 0, FALSE), false},
      {"a mouse move", mouse_record(3, 4, 0, MOUSE_MOVED), false},
      {"a click", mouse_record(3, 4, FROM_LEFT_1ST_BUTTON_PRESSED), false},
      {"the window resized", resized, false},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    std::thread typist = type_at_question({c.record, key_record('Z', 0x2C, L'z'), key_record('Y', 0x15, L'y')});
    EXPECT_TRUE(hold_window_for_key(input, output, 1));
    typist.join();
    EXPECT_EQ(waiting(), (c.answers ? std::vector<WORD>{'Z', 'Y'} : std::vector<WORD>{'Y'}));
  }
}

// Text that went to a file, or keys that come from one, have no window to keep.
TEST_F(CloseQuestion, NeverAskedWithAFileForInputOrOutput) {
  const std::string path = ::testing::TempDir() + "close_question.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  start_afresh();
  EXPECT_FALSE(hold_window_for_key(input, file, 1));
  EXPECT_EQ(GetFileSize(file, nullptr), 0u) << "the question went into the file";
  EXPECT_FALSE(hold_window_for_key(file, output, 1));
  EXPECT_FALSE(asked(output));
  CloseHandle(file);
}

// Stands outside the fixture, since it has to work without a console too.
TEST(WindowsConsoleStart, InputThatIsNoConsoleIsRefused) {
  const std::string path = ::testing::TempDir() + "not_a_console.txt";
  // The file vanishes when its handle is closed, so nothing is left to clean up.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE output = open_console(L"CONOUT$");
  // Without a console the file serves as both handles, and the refusal is still expected.
  std::unique_ptr<console> con = make_win32_console(file, output != nullptr ? output : file);
  EXPECT_FALSE(con->open());
  // The handles change places: now the file is the output.
  std::unique_ptr<console> other = make_win32_console(output != nullptr ? output : file, file);
  EXPECT_FALSE(other->open());
  // A missing output is still null here, even where the file stood in for it, so the file is
  // closed just once.
  if (output != nullptr) CloseHandle(output);
  CloseHandle(file);
}

}  // namespace
