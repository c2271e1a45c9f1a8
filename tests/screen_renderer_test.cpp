// The renderer: the bytes it sends for small changes, and, fed into libvterm for
// long random runs of screens, a terminal that shows every cell as the screen holds
// it, on every terminal type users have and in both glyph sets.
#include "consoles/screen_renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "harness/vterm_harness.h"
#include "terminal_cell_check.h"

namespace {

constexpr std::uint8_t GREY_ON_BLUE = 0x17;

// The terminal types of the program's users, and one that wraps as soon as the last
// column is written (so its bottom-right cell is drawn by inserting); each must be
// in the terminfo database.
const char* const TERMINALS[] = {"xterm-256color", "xterm-16color", "xterm", "screen",
                                 "screen-256color", "tmux-256color", "linux", "ansi",
                                 "rxvt-unicode-256color"};

terminal_caps caps_of(const char* term) {
  terminal_caps caps;
  EXPECT_TRUE(load_terminal_caps(term, caps)) << "no terminfo entry for " << term;
  return caps;
}

std::string spelled(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20) {
      out += "^" + std::string(1, static_cast<char>(c + 64));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A libvterm screen that the renderer's bytes are fed into, read back as the user
// sees it: reverse video swapped, bold on eight colours as the bright colours.
//
// libvterm wraps late, as xterm does. A terminal whose entry says it wraps at once
// (am without xenl) is played by moving the cursor on to the next line, scrolling at
// the bottom, as soon as a glyph lands in the last column while wrapping is on; one
// whose entry has no automatic margins by turning wrapping off.
class vterm_screen {
 public:
  enum class wrapping : std::uint8_t { late, at_once, never };
  static wrapping wrapping_of(const terminal_caps& caps) {
    if (!caps.auto_margins) return wrapping::never;
    return caps.late_wrap ? wrapping::late : wrapping::at_once;
  }

  vterm_screen(int rows, int cols, wrapping wraps = wrapping::late) : rows_(rows), cols_(cols), wraps_(wraps) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* self) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<vterm_screen*>(self)->cursor_visible_ = val->boolean != 0;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    if (wraps_ == wrapping::never) write("\033[?7l");
  }
  ~vterm_screen() { vterm_free(vt_); }
  vterm_screen(const vterm_screen&) = delete;
  vterm_screen& operator=(const vterm_screen&) = delete;

  void feed(const std::string& bytes) {
    const std::string expanded = rep_.expand(bytes.data(), bytes.size());
    if (wraps_ != wrapping::at_once) return write(expanded);
    for (const unsigned char b : expanded) wrap_at_once(b);
  }

  vterm_harness::screen_cell at(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    vterm_harness::screen_cell s;
    s.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    s.fg = vterm_colour_to_cga(c.fg);
    s.bg = vterm_colour_to_cga(c.bg);
    s.bold = c.attrs.bold != 0;
    s.blink = c.attrs.blink != 0;
    if (c.attrs.reverse != 0) std::swap(s.fg, s.bg);
    return s;
  }
  // Drawn in reverse video, whatever its colours.
  bool reversed(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c.attrs.reverse != 0;
  }
  // The palette index of the cell's background as sent, -1 for none.
  int raw_bg(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  }
  bool cursor_visible() const { return cursor_visible_; }
  std::pair<int, int> cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // One byte to a terminal that wraps at once: escape sequences and control
  // characters pass as they are (wrapping turned off and on is followed), and a
  // glyph written in the last column takes the cursor on.
  void wrap_at_once(unsigned char b) {
    const char c = static_cast<char>(b);
    if (!sequence_.empty()) {
      sequence_ += c;
      const bool intermediate = b >= 0x20 && b <= 0x2F;
      if (sequence_[1] == '[' ? sequence_.size() == 2 || b < 0x40 || b > 0x7E : intermediate) return;
      if (sequence_ == "\033[?7l") autowrap_ = false;
      if (sequence_ == "\033[?7h") autowrap_ = true;
      write(sequence_);
      sequence_.clear();
      return;
    }
    if (b == 0x1B) {
      sequence_.assign(1, c);
      return;
    }
    if (b < 0x20 || b == 0x7F) return write(std::string(1, c));
    glyph_ += c;
    const auto lead = static_cast<unsigned char>(glyph_[0]);
    const std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (glyph_.size() < need) return;
    const bool last_column = cursor().second == cols_ - 1;
    write(glyph_);
    glyph_.clear();
    if (autowrap_ && last_column) write("\r\n");
  }

  int rows_, cols_;
  wrapping wraps_;
  bool autowrap_ = true;
  std::string sequence_, glyph_;  // an escape sequence, a glyph not yet complete
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  rep_expander rep_;
  bool cursor_visible_ = true;
};

// Whether the terminal shows what the screen holds, cell by cell, and the cursor.
// A terminal whose entry cannot hide the cursor always shows it.
testing::AssertionResult terminal_shows(const vterm_screen& vt, const screen_cells& cells,
                                        const cursor_state& cursor, glyph_set glyphs, bool eight_colours,
                                        bool hides_cursor = true) {
  const int rows = std::min(SCREEN_ROWS, vt.rows());
  const int cols = std::min(SCREEN_COLS, vt.cols());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::string fault = cell_mismatch(vt.at(r, c), cells[static_cast<std::size_t>(r * SCREEN_COLS + c)],
                                              glyphs == glyph_set::unicode, eight_colours);
      if (!fault.empty()) return testing::AssertionFailure() << "cell " << r << "," << c << ": " << fault;
    }
  const bool visible = cursor.visible && cursor.row < rows && cursor.col < cols;
  if (hides_cursor && vt.cursor_visible() != visible) return testing::AssertionFailure() << "cursor visibility";
  if (visible && vt.cursor() != std::make_pair(cursor.row, cursor.col))
    return testing::AssertionFailure() << "cursor at " << vt.cursor().first << "," << vt.cursor().second;
  return testing::AssertionSuccess();
}

// Screens like the program's: windows with double borders opened and closed, text
// in all colours, a highlight bar moving, single cells of any byte and attribute,
// and the cursor coming and going.
class screen_maker {
 public:
  explicit screen_maker(unsigned seed) : rng_(seed) { cells_.fill(cell{' ', GREY_ON_BLUE}); }
  const screen_cells& cells() const { return cells_; }
  const cursor_state& cursor() const { return cursor_; }

  void step() {
    const int changes = pick(1, 3);
    for (int i = 0; i < changes; ++i) change();
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  cell& at(int r, int c) { return cells_[static_cast<std::size_t>(r * SCREEN_COLS + c)]; }
  std::uint8_t plain_attr() { return static_cast<std::uint8_t>(pick(0, 0x7F)); }

  void change() {
    switch (pick(0, 7)) {
      case 0: window(); break;
      case 1: text(); break;
      case 2: bar(); break;
      case 3: at(pick(0, SCREEN_ROWS - 1), pick(0, SCREEN_COLS - 1)) = cell{static_cast<std::uint8_t>(pick(0, 255)),
                                                                           static_cast<std::uint8_t>(pick(0, 255))};
        break;
      case 4: blank_block(); break;
      case 5: cursor_ = cursor_state{pick(0, SCREEN_ROWS - 1), pick(0, SCREEN_COLS - 1), pick(0, 1) == 1}; break;
      case 6: uniform_last_row(); break;
      default: at(SCREEN_ROWS - 1, SCREEN_COLS - 1) = cell{static_cast<std::uint8_t>(pick(0x21, 0xFE)), plain_attr()};
    }
  }
  void window() {
    const int h = pick(2, 12), w = pick(2, 40);
    const int top = pick(0, SCREEN_ROWS - h - 2), left = pick(0, SCREEN_COLS - w - 2);
    const std::uint8_t inside = plain_attr(), border = plain_attr();
    for (int r = 0; r < h + 2; ++r)
      for (int c = 0; c < w + 2; ++c) {
        const bool top_or_bottom = r == 0 || r == h + 1, side = c == 0 || c == w + 1;
        std::uint8_t ch = ' ';
        if (top_or_bottom && side) ch = r == 0 ? (c == 0 ? 0xC9 : 0xBB) : (c == 0 ? 0xC8 : 0xBC);
        else if (top_or_bottom) ch = 0xCD;
        else if (side) ch = 0xBA;
        at(top + r, left + c) = cell{ch, top_or_bottom || side ? border : inside};
      }
  }
  void text() {
    static const char* const WORDS[] = {"Pilot 3:  RED BARON", "SAVE Your Edits", "C O M A N C H E", "====",
                                        "<Esc>  QUIT -- BYE!", "120", "   x   "};
    const std::string word = WORDS[pick(0, 6)];
    const int r = pick(0, SCREEN_ROWS - 1), c = pick(0, SCREEN_COLS - 1);
    const std::uint8_t attr = static_cast<std::uint8_t>(pick(0, 255));
    for (std::size_t i = 0; i < word.size() && c + static_cast<int>(i) < SCREEN_COLS; ++i)
      at(r, c + static_cast<int>(i)) = cell{static_cast<std::uint8_t>(word[i]), attr};
  }
  // A bar in the swapped colours of the line it lies on, and the old one put back.
  void bar() {
    const int r = pick(0, SCREEN_ROWS - 1), c = pick(0, 40), len = pick(10, 39);
    for (int i = 0; i < len; ++i) {
      cell& x = at(r, c + i);
      x.attr = static_cast<std::uint8_t>(((x.attr >> 4) & 7) | (x.attr & 0x88) | ((x.attr << 4) & 0x70));
    }
  }
  // The last row of a terminal of 25 or of 24 rows, one cell all along: drawn in one
  // go it would reach the terminal's last cell.
  void uniform_last_row() {
    const int r = pick(SCREEN_ROWS - 2, SCREEN_ROWS - 1);
    const cell c{pick(0, 1) == 0 ? std::uint8_t{' '} : static_cast<std::uint8_t>(pick(0x21, 0xFE)), plain_attr()};
    for (int x = 0; x < SCREEN_COLS; ++x) at(r, x) = c;
  }
  void blank_block() {
    const int r = pick(0, SCREEN_ROWS - 1), h = pick(1, 10), c = pick(0, SCREEN_COLS - 1), w = pick(1, 80);
    const std::uint8_t attr = plain_attr();
    for (int y = r; y < std::min(SCREEN_ROWS, r + h); ++y)
      for (int x = c; x < std::min(SCREEN_COLS, c + w); ++x) at(y, x) = cell{' ', attr};
  }

  std::mt19937 rng_;
  screen_cells cells_{};
  cursor_state cursor_{};
};

struct terminal_size {
  int rows, cols;
};

// Terminals made by hand from xterm's entry, each without what every entry above has
// (a column move, a repeat, an erase in colour) or wrapping otherwise, so that the
// renderer's ways around what a terminal lacks are drawn too.
struct hand_made {
  const char* name;
  void (*make)(terminal_caps& caps);
};
const hand_made HAND_MADE[] = {
    {"no column or row move", [](terminal_caps& c) { c.hpa.clear(); c.vpa.clear(); }},
    {"no repeat", [](terminal_caps& c) { c.rep.clear(); }},
    {"no erase of cells, none in colour", [](terminal_caps& c) {
       c.ech.clear();
       c.erases_in_colour = false;
     }},
    {"wraps at once", [](terminal_caps& c) { c.late_wrap = false; }},
    {"wraps at once and cannot stop, inserts", [](terminal_caps& c) {
       c.late_wrap = false;
       c.smam.clear();
       c.rmam.clear();
     }},
    {"wraps at once and cannot stop, insert mode only", [](terminal_caps& c) {
       c.late_wrap = false;
       c.smam.clear();
       c.rmam.clear();
       c.ich.clear();
       c.ich1.clear();
     }},
    {"never wraps", [](terminal_caps& c) {
       c.auto_margins = false;
       c.late_wrap = false;
     }},
    {"only absolute moves and text", [](terminal_caps& c) {
       for (std::string* s : {&c.hpa, &c.vpa, &c.cuf, &c.cub, &c.cuu, &c.cud, &c.cuf1, &c.cub1, &c.cuu1, &c.rep,
                              &c.ech, &c.smam, &c.rmam})
         s->clear();
       c.erases_in_colour = false;
       c.late_wrap = false;
     }},
};

struct test_terminal {
  std::string name;
  terminal_caps caps;
};

// The terminal types above as their entries give them, then the ones made by hand.
std::vector<test_terminal> test_terminals() {
  std::vector<test_terminal> terminals;
  for (const char* term : TERMINALS) terminals.push_back({term, caps_of(term)});
  for (const hand_made& h : HAND_MADE) {
    test_terminal t{std::string("xterm-256color, ") + h.name, caps_of("xterm-256color")};
    h.make(t.caps);
    terminals.push_back(t);
  }
  return terminals;
}

// Runs check(caps, glyphs, size) for each terminal, both glyph sets and a terminal
// of the screen's size, one row shorter and one larger; the first fatal failure
// ends the run.
template <class Check>
void on_every_terminal(Check check) {
  const terminal_size sizes[] = {{25, 80}, {24, 80}, {30, 100}};
  for (const test_terminal& t : test_terminals()) {
    for (glyph_set glyphs : {glyph_set::unicode, glyph_set::ascii}) {
      for (const terminal_size& size : sizes) {
        SCOPED_TRACE(testing::Message() << t.name << (glyphs == glyph_set::unicode ? " unicode " : " ascii ")
                                        << size.rows << "x" << size.cols);
        check(t.caps, glyphs, size);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace

// The strongest check: random runs of screens, every cell compared after every
// update, for each terminal type, glyph set and size.
TEST(ScreenRenderer, TerminalShowsEveryScreenOfARandomRun) {
  constexpr int STEPS = 150;
  on_every_terminal([](const terminal_caps& caps, glyph_set glyphs, terminal_size size) {
    const bool eight = caps.depth() == colour_depth::ansi8;
    vterm_screen vt(size.rows, size.cols, vterm_screen::wrapping_of(caps));
    screen_renderer renderer(caps, glyphs);
    renderer.set_size(size.rows, size.cols);
    screen_maker maker(static_cast<unsigned>(size.rows * 1000 + size.cols));
    for (int step = 0; step < STEPS; ++step) {
      maker.step();
      const std::string bytes = renderer.update(maker.cells(), maker.cursor());
      vt.feed(bytes);
      ASSERT_TRUE(terminal_shows(vt, maker.cells(), maker.cursor(), glyphs, eight, !caps.civis.empty()))
          << "after step " << step << ": " << spelled(bytes);
      // Beyond the screen, a larger terminal's black blanks.
      for (int r = 0; r < size.rows; ++r)
        for (int c = r < SCREEN_ROWS ? SCREEN_COLS : 0; c < size.cols; ++c)
          ASSERT_TRUE(vt.at(r, c).ch == U' ' && vt.raw_bg(r, c) == 0) << "margin cell " << r << "," << c << " after step " << step;
      // urxvt shows a reversed cell whose two colours are equal as grey.
      for (int r = 0; r < std::min(SCREEN_ROWS, size.rows); ++r)
        for (int c = 0; c < std::min(SCREEN_COLS, size.cols); ++c)
          if (vt.reversed(r, c)) {
            const std::uint8_t a = maker.cells()[static_cast<std::size_t>(r * SCREEN_COLS + c)].attr;
            ASSERT_NE(a & 0x0F, (a >> 4) & 0x07) << "reversed cell " << r << "," << c << " in equal colours";
          }
      if (glyphs == glyph_set::ascii) {
        for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "a byte outside ASCII";
      }
    }
    // Showing the same again sends nothing.
    EXPECT_EQ(renderer.update(maker.cells(), maker.cursor()), "");
  });
}

// A terminal larger than the screen shows the margin in the terminal's own black,
// not the cube's: the first paint and after a resize.
TEST(ScreenRenderer, MarginOfALargerTerminalIsTheTerminalsBlack) {
  for (const char* term : {"xterm-256color", "xterm", "screen-256color"}) {
    SCOPED_TRACE(term);
    vterm_screen vt(30, 100);
    screen_renderer renderer(caps_of(term), glyph_set::unicode);
    renderer.set_size(30, 100);
    screen_cells cells;
    cells.fill(cell{' ', GREY_ON_BLUE});
    vt.feed(renderer.update(cells, cursor_state{}));
    ASSERT_TRUE(terminal_shows(vt, cells, cursor_state{}, glyph_set::unicode, false));
    for (int r = 0; r < 30; ++r)
      for (int c = r < SCREEN_ROWS ? SCREEN_COLS : 0; c < 100; ++c) {
        ASSERT_EQ(vt.at(r, c).ch, U' ') << r << "," << c;
        ASSERT_EQ(vt.raw_bg(r, c), 0) << r << "," << c;
      }
  }
}

// After a resize or anything else that leaves the terminal unknown, the next update
// paints it all, and the one after sends only what changed.
TEST(ScreenRenderer, ForgottenTerminalIsPaintedWhole) {
  const terminal_caps caps = caps_of("xterm-256color");
  screen_renderer renderer(caps, glyph_set::unicode);
  vterm_screen vt(25, 80);
  screen_maker maker(7);
  for (int i = 0; i < 20; ++i) maker.step();
  vt.feed(renderer.update(maker.cells(), maker.cursor()));
  // The terminal loses its contents behind the renderer's back.
  vt.feed("\033[H\033[2J\033[31mgarbage");
  renderer.forget();
  vt.feed(renderer.update(maker.cells(), maker.cursor()));
  EXPECT_TRUE(terminal_shows(vt, maker.cells(), maker.cursor(), glyph_set::unicode, false));
  maker.step();
  vt.feed(renderer.update(maker.cells(), maker.cursor()));
  EXPECT_TRUE(terminal_shows(vt, maker.cells(), maker.cursor(), glyph_set::unicode, false));
}

namespace {

// One change to a blank grey-on-blue screen already shown, and the bytes it costs on
// xterm-256color, spelled out: the cube's colours (grey 145, blue 19), its moves.
struct byte_case {
  const char* name;
  void (*change)(screen_cells&, cursor_state&);
  const char* bytes;
};

cell& at(screen_cells& s, int row, int col) { return s[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }

void put(screen_cells& s, int row, int col, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    at(s, row, col + static_cast<int>(i)) = cell{static_cast<std::uint8_t>(text[i]), attr};
}

// Each case starts where the one before left the terminal.
const byte_case XTERM_256_STEPS[] = {
    {"nothing changed", [](screen_cells&, cursor_state&) {}, ""},
    {"one glyph, in the colours the pen has", [](screen_cells& s, cursor_state&) { put(s, 3, 5, "A", GREY_ON_BLUE); },
     "\033[4;6HA"},
    // Three blanks already shown are written over rather than jumped.
    {"a glyph further along the row", [](screen_cells& s, cursor_state&) { put(s, 3, 9, "B", GREY_ON_BLUE); },
     "   B"},
    {"down a few rows to column 0, in cyan",
     [](screen_cells& s, cursor_state&) { put(s, 10, 0, "X", 0x13); }, "\033[7B\r\033[38;5;37mX"},
    {"the pen's own colours swapped, by reverse video",
     [](screen_cells& s, cursor_state&) { put(s, 10, 1, "BAR", 0x31); }, "\033[7mBAR"},
    {"back to the plain pen", [](screen_cells& s, cursor_state&) { put(s, 10, 4, "x", 0x13); }, "\033[27mx"},
    {"a run of blanks in red, erased",
     [](screen_cells& s, cursor_state&) { put(s, 20, 10, std::string(30, ' '), 0x47); },
     "\033[21;11H\033[38;5;145m\033[48;5;124m\033[30X"},
    {"a run of one ASCII glyph, repeated",
     [](screen_cells& s, cursor_state&) { put(s, 21, 10, std::string(30, '='), 0x47); },
     "\033[1B=\033[29b"},
    {"the cursor shown", [](screen_cells&, cursor_state& c) { c = cursor_state{5, 10, true}; },
     "\033[6;11H\033[?12l\033[?25h"},
    {"the cursor moved along its row", [](screen_cells&, cursor_state& c) { c = cursor_state{5, 12, true}; },
     "\033[2C"},
    {"the cursor hidden", [](screen_cells&, cursor_state& c) { c = cursor_state{}; }, "\033[?25l"},
    {"the bottom-right cell", [](screen_cells& s, cursor_state&) { put(s, 24, 79, "Z", 0x47); }, "\033[25;80HZ"},
    // After the last column the cursor waits at the margin: only an absolute column
    // is sure to count from there.
    {"then the cell beside it", [](screen_cells& s, cursor_state&) { put(s, 24, 78, "Y", 0x47); }, "\033[79GY"},
};

}  // namespace

TEST(ScreenRenderer, SmallChangesCostTheFewestBytes) {
  screen_renderer renderer(caps_of("xterm-256color"), glyph_set::unicode);
  screen_cells cells;
  cells.fill(cell{' ', GREY_ON_BLUE});
  cursor_state cursor;
  // The first paint of a blank screen is a clear in its colours.
  EXPECT_EQ(spelled(renderer.update(cells, cursor)),
            spelled("\033[?25l\033(B\033[m\033[38;5;145m\033[48;5;19m\033[H\033[2J"));
  for (const byte_case& c : XTERM_256_STEPS) {
    SCOPED_TRACE(c.name);
    c.change(cells, cursor);
    EXPECT_EQ(spelled(renderer.update(cells, cursor)), spelled(c.bytes));
  }
}

// With eight colours a bright foreground is bold, and only sgr0 ends bold: the
// colours go out again after it.
TEST(ScreenRenderer, EightColourTerminalEndsBoldWithAReset) {
  screen_renderer renderer(caps_of("xterm"), glyph_set::unicode);
  screen_cells cells;
  cells.fill(cell{' ', GREY_ON_BLUE});
  renderer.update(cells, cursor_state{});
  put(cells, 0, 0, "HI", 0x1F);  // white on blue
  EXPECT_EQ(spelled(renderer.update(cells, cursor_state{})), spelled("\033[1mHI"));
  put(cells, 0, 2, "lo", GREY_ON_BLUE);
  EXPECT_EQ(spelled(renderer.update(cells, cursor_state{})), spelled("\033(B\033[m\033[37m\033[44mlo"));
}

// Where the terminal has no erase or repeat, blanks go out as blanks, and a long
// stretch already right is jumped.
TEST(ScreenRenderer, TerminalWithoutEraseOrRepeatGetsBlanksAndJumps) {
  screen_renderer renderer(caps_of("screen"), glyph_set::unicode);
  screen_cells cells;
  cells.fill(cell{' ', GREY_ON_BLUE});
  renderer.update(cells, cursor_state{});
  put(cells, 2, 0, "ab", GREY_ON_BLUE);
  put(cells, 2, 40, "cd", GREY_ON_BLUE);
  EXPECT_EQ(spelled(renderer.update(cells, cursor_state{})), spelled("\033[3d\rab\033[41Gcd"));
  put(cells, 3, 0, "     ", 0x47);
  EXPECT_EQ(spelled(renderer.update(cells, cursor_state{})), spelled("\033[1B\r\033[41m     "));
}

TEST(ScreenRenderer, FinishLeavesPlainAttributes) {
  screen_renderer renderer(caps_of("xterm-256color"), glyph_set::unicode);
  EXPECT_EQ(renderer.finish(), "\033(B\033[m");
}

// Where writing the last cell would scroll and automatic margins cannot be turned
// off, the bottom-right cell is drawn one to the left and pushed into place.
TEST(ScreenRenderer, BottomRightCellOfATerminalThatWrapsAtOnceIsInserted) {
  const terminal_caps caps = caps_of("ansi");
  ASSERT_TRUE(caps.auto_margins && !caps.late_wrap && caps.rmam.empty());
  screen_renderer renderer(caps, glyph_set::unicode);
  vterm_screen vt(25, 80);
  screen_cells cells;
  cells.fill(cell{' ', GREY_ON_BLUE});
  put(cells, 0, 0, "TOP", GREY_ON_BLUE);
  put(cells, 24, 78, "=", 0x1E);
  at(cells, 24, 79) = cell{0xBC, 0x4F};  // the border's corner, white on red
  const std::string bytes = renderer.update(cells, cursor_state{});
  EXPECT_NE(bytes.find("\033[1@"), std::string::npos) << spelled(bytes);
  vt.feed(bytes);
  EXPECT_TRUE(terminal_shows(vt, cells, cursor_state{}, glyph_set::unicode, true, false));
}

// A menu as the program draws it on rxvt-unicode-256color: a window over a
// background, a bar in the window's colours swapped moving down its lines, and other
// cells here and there in the bar's colours and in equal colours. Only the bar's
// cells are ever drawn reversed, and the screen is right after every move.
TEST(ScreenRenderer, OnlyTheHighlightBarIsDrawnInReverseVideo) {
  constexpr std::uint8_t BACKGROUND = 0x30;  // black on cyan
  constexpr std::uint8_t WINDOW = 0x30, BORDER = 0x3F, BAR = 0x03;
  constexpr std::uint8_t SAME_COLOURS = 0x11;  // blue on blue
  constexpr int TOP = 6, LEFT = 20, WIDTH = 36, LINES = 10;
  const terminal_caps caps = caps_of("rxvt-unicode-256color");
  screen_renderer renderer(caps, glyph_set::unicode);
  vterm_screen vt(25, 80);
  screen_cells cells;
  cells.fill(cell{0xB0, BACKGROUND});
  put(cells, 0, 0, " KESTREL ", BAR);  // the bar's colours, but no bar
  put(cells, 1, 0, "  ", SAME_COLOURS);
  for (int r = TOP; r < TOP + LINES + 2; ++r)
    for (int c = LEFT; c < LEFT + WIDTH + 2; ++c)
      at(cells, r, c) = cell{' ', r == TOP || r == TOP + LINES + 1 || c == LEFT || c == LEFT + WIDTH + 1 ? BORDER : WINDOW};
  for (int i = 0; i < LINES; ++i) put(cells, TOP + 1 + i, LEFT + 2, "Pilot " + std::to_string(i + 1) + ":  ACE", WINDOW);
  put(cells, 24, 70, "x x", SAME_COLOURS);
  const auto bar = [&](int line, std::uint8_t attr) {
    for (int c = LEFT + 2; c < LEFT + 2 + 15; ++c) at(cells, TOP + 1 + line, c).attr = attr;
  };
  for (int move = 0; move <= 2 * LINES; ++move) {
    const int line = move % LINES;
    bar((line + LINES - 1) % LINES, WINDOW);
    bar(line, BAR);
    const std::string bytes = renderer.update(cells, cursor_state{});
    vt.feed(bytes);
    SCOPED_TRACE(testing::Message() << "bar on line " << line << ": " << spelled(bytes));
    ASSERT_TRUE(terminal_shows(vt, cells, cursor_state{}, glyph_set::unicode, false));
    for (int r = 0; r < SCREEN_ROWS; ++r)
      for (int c = 0; c < SCREEN_COLS; ++c) {
        const bool in_bar = r == TOP + 1 + line && c >= LEFT + 2 && c < LEFT + 2 + 15;
        ASSERT_TRUE(in_bar || !vt.reversed(r, c)) << "cell " << r << "," << c << " outside the bar";
      }
  }
}

// xterm-direct256 takes a colour number below 256 as a palette index: each of the
// sixteen CGA colours, as foreground and as background, must go out as RGB within
// the 256-colour cube's distance of its VGA value, never as an entry of the palette.
TEST(ScreenRenderer, DirectColourEntriesGetEveryVgaColourAsRgb) {
  terminal_caps caps;
  if (!load_terminal_caps("xterm-direct256", caps)) GTEST_SKIP() << "no xterm-direct256 entry (ncurses-term)";
  ASSERT_EQ(caps.depth(), colour_depth::direct);
  // The colour an SGR sequence of xterm-direct256 sets, as RGB; -1 for a palette entry
  // the user's palette decides.
  struct sgr_colours {
    long fg = -2, bg = -2;
  };
  const auto read_sgr = [](const std::string& bytes) {
    sgr_colours got;
    for (std::size_t at = bytes.find("\033["); at != std::string::npos; at = bytes.find("\033[", at + 1)) {
      std::size_t end = at + 2;
      while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
      if (end >= bytes.size() || bytes[end] != 'm') continue;
      const std::string body = bytes.substr(at + 2, end - at - 2);
      long* which = body.rfind("38", 0) == 0 || body[0] == '3' || body[0] == '9' ? &got.fg
                    : body.rfind("48", 0) == 0 || body[0] == '4' || body.rfind("10", 0) == 0 ? &got.bg : nullptr;
      if (which == nullptr) continue;
      unsigned r = 0, g = 0, b = 0;
      if (std::sscanf(body.c_str() + 2, ":2::%u:%u:%u", &r, &g, &b) == 3)
        *which = static_cast<long>(r << 16 | g << 8 | b);
      else
        *which = -1;
    }
    return got;
  };
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const std::uint32_t vga = VGA_PALETTE[static_cast<std::size_t>(colour)];
    const auto near_vga = [&](long rgb) {
      if (rgb < 0) return false;
      for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>(rgb >> shift & 0xFF) - static_cast<int>(vga >> shift & 0xFF)) > 10) return false;
      return true;
    };
    // Text in the colour on a background that differs from it, and the colour as a
    // background behind text in another.
    const auto fg_attr = static_cast<std::uint8_t>(colour | (colour == 0 ? 0x70 : 0x00));
    screen_cells cells;
    cells.fill(cell{'X', fg_attr});
    screen_renderer fg_renderer(caps, glyph_set::unicode);
    const sgr_colours fg = read_sgr(fg_renderer.update(cells, cursor_state{}));
    EXPECT_TRUE(near_vga(fg.fg)) << "foreground sent as " << fg.fg;
    if (colour < 8) {
      cells.fill(cell{'X', static_cast<std::uint8_t>(colour << 4 | (colour == 15 ? 0 : 15))});
      screen_renderer bg_renderer(caps, glyph_set::unicode);
      const sgr_colours bg = read_sgr(bg_renderer.update(cells, cursor_state{}));
      EXPECT_TRUE(near_vga(bg.bg)) << "background sent as " << bg.bg;
    }
  }
}

// A terminal of hostile size without bce: its margin is erased in a few strings,
// never painted cell by cell, so the update stays small whatever the size.
TEST(ScreenRenderer, MarginOfAHugeTerminalCostsTheSameAsASmallOnes) {
  for (const char* term : {"screen", "xterm-256color"}) {
    SCOPED_TRACE(term);
    screen_cells cells;
    cells.fill(cell{' ', GREY_ON_BLUE});
    std::size_t sizes[2] = {};
    int i = 0;
    for (const terminal_size size : {terminal_size{1000, 1000}, terminal_size{65535, 65535}}) {
      screen_renderer renderer(caps_of(term), glyph_set::unicode);
      renderer.set_size(size.rows, size.cols);
      sizes[i++] = renderer.update(cells, cursor_state{}).size();
    }
    EXPECT_LT(sizes[1], 4096u);
    EXPECT_LE(sizes[1], sizes[0] + 16) << "grew with the size";
  }
}

namespace {

// A menu's bar going up and down its lines at random, now and then a cell changed
// elsewhere, the cursor shown or moved, or the terminal forgotten: the same changes
// come back again and again, in varying states of the pen and the cursor.
class menu_walk {
 public:
  static constexpr std::uint8_t WINDOW = 0x17, BAR = 0x71;  // the bar may be reverse video
  static constexpr int TOP = 8, LEFT = 20, WIDTH = 40, LINES = 9;

  explicit menu_walk(unsigned seed) : rng_(seed) {
    cells_.fill(cell{0xB0, 0x30});
    for (int r = TOP; r < TOP + LINES; ++r)
      for (int c = LEFT; c < LEFT + WIDTH; ++c) at(cells_, r, c) = cell{' ', WINDOW};
    for (int i = 0; i < LINES; ++i)
      put(cells_, TOP + i, LEFT + 1, " Pilot " + std::to_string(i + 1) + ":  " + NAMES[i % 4], WINDOW);
    bar(line_, BAR);
  }
  const screen_cells& cells() const { return cells_; }
  const cursor_state& cursor() const { return cursor_; }
  bool forget_now() const { return forget_; }

  void step() {
    const int what = pick(0, 99);
    forget_ = what == 99;
    if (what < 93) {
      bar(line_, WINDOW);
      line_ = (line_ + (pick(0, 1) == 0 ? 1 : LINES - 1)) % LINES;
      bar(line_, BAR);
      // A hint line that changes with some moves and not others, so that a change
      // comes back with other changes beside it.
      if (pick(0, 3) == 0) put(cells_, STATUS_ROW, 2, HINTS[pick(0, 2)], 0x70);
    } else if (what < 99) {
      at(cells_, pick(0, SCREEN_ROWS - 1), pick(0, SCREEN_COLS - 1)) =
          cell{static_cast<std::uint8_t>(pick(0x20, 0xFE)), static_cast<std::uint8_t>(pick(0, 255))};
    }
    // The cursor, with a change or alone.
    if (pick(0, 11) == 0) cursor_ = cursor_state{TOP + pick(0, LINES - 1), pick(LEFT, LEFT + 3), pick(0, 2) != 0};
  }

 private:
  static constexpr const char* NAMES[] = {"RED BARON", "A. VOSS", "EMPTY PILOT SLOT", "ACE"};
  static constexpr const char* HINTS[] = {"F1 Help ", "F2 Save ", "Esc Quit"};
  static constexpr int STATUS_ROW = 23;  // the last row of the smallest terminal
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  void bar(int line, std::uint8_t attr) {
    for (int c = LEFT + 1; c < LEFT + WIDTH - 1; ++c) at(cells_, TOP + line, c).attr = attr;
  }

  std::mt19937 rng_;
  screen_cells cells_{};
  cursor_state cursor_{};
  int line_ = 0;
  bool forget_ = false;
};

}  // namespace

// An update that comes back goes out as it was worked out the first time: the bytes
// are those of a renderer that works every update out afresh, on every terminal type,
// glyph set and size, and the terminal shows every screen.
TEST(ScreenRenderer, KeptUpdatesSendWhatWorkingThemOutSends) {
  constexpr int STEPS = 800;
  on_every_terminal([](const terminal_caps& caps, glyph_set glyphs, terminal_size size) {
    const bool eight = caps.depth() == colour_depth::ansi8;
    vterm_screen vt(size.rows, size.cols, vterm_screen::wrapping_of(caps));
    screen_renderer kept(caps, glyphs), afresh(caps, glyphs, kept_updates::none);
    kept.set_size(size.rows, size.cols);
    afresh.set_size(size.rows, size.cols);
    menu_walk walk(static_cast<unsigned>(size.rows * 1000 + size.cols));
    for (int step = 0; step < STEPS; ++step) {
      walk.step();
      if (walk.forget_now()) {
        kept.forget();
        afresh.forget();
        vt.feed("\033[H\033[2J");
      }
      const std::string bytes = kept.update(walk.cells(), walk.cursor());
      ASSERT_EQ(spelled(bytes), spelled(afresh.update(walk.cells(), walk.cursor()))) << "step " << step;
      vt.feed(bytes);
      ASSERT_TRUE(terminal_shows(vt, walk.cells(), walk.cursor(), glyphs, eight, !caps.civis.empty()))
          << "after step " << step << ": " << spelled(bytes);
    }
    EXPECT_GT(kept.updates_found_kept(), STEPS / 16u) << kept.updates_found_kept();  // put to the test
    EXPECT_EQ(afresh.updates_found_kept(), 0u);
  });
}
