// Turns the 80 x 25 screen into the bytes that make the terminal show it. It keeps
// what the terminal shows (every cell, its pen, its cursor) and sends only the cells
// that differ, each way of getting there priced in bytes with the terminal's own
// capabilities. Writes nothing itself: the console sends what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "textwin/console.h"
#include "consoles/terminal_caps.h"
#include "consoles/update_cache.h"

enum class glyph_set : std::uint8_t { unicode, ascii };
// Whether the renderer keeps the updates it worked out, to send them again when the
// same change comes back; worked out afresh every time is for checking the kept ones.
enum class kept_updates : std::uint8_t { kept, none };

class screen_renderer {
 public:
  screen_renderer(const terminal_caps& caps, glyph_set glyphs, kept_updates kept = kept_updates::kept);

  // The terminal's size; what it showed is forgotten, since a resize may have
  // reflowed or dropped it.
  void set_size(int rows, int cols);
  // Everything about the terminal is unknown: the next update clears and paints it.
  void forget();
  // The bytes that take the terminal from what it shows to cells and cursor; empty
  // when it already shows them. Good until the next update.
  const std::string& update(const screen_cells& cells, const cursor_state& cursor);
  // The cells of the last update, for painting the terminal again.
  const screen_cells& cells() const { return last_cells_; }
  // The one reset of the attributes, for giving the terminal back.
  std::string finish();
  // The console has hidden the cursor itself, as it takes the terminal over.
  void cursor_hidden() { cursor_shown_ = 0; }
  // How many updates went out as kept from an earlier one.
  std::uint64_t updates_found_kept() const { return kept_.found(); }

  static constexpr char32_t UNKNOWN_GLYPH = 0xFFFFFFFF;
  // What the terminal shows in one cell: a glyph in terminal colours.
  struct look {
    char32_t glyph = UNKNOWN_GLYPH;
    int fg = -1, bg = -1;  // the terminal's colour numbers; -1 its default
    bool bold = false, blink = false;
  };

 private:
  // The terminal's current attributes; fg and bg as sent, swapped on screen by rev.
  struct pen {
    int fg = -1, bg = -1;
    bool bold = false, blink = false, rev = false;
    bool known = false;
    bool operator==(const pen&) const = default;
  };
  struct position {
    int row = 0, col = 0;
    bool known = false;
    // Past the last column of a terminal that wraps late: the row is known, and
    // only an absolute column or a carriage return gives a known column again.
    bool at_margin = false;
  };

  look look_of(const cell& c) const {
    look l = attr_looks_[c.attr];
    l.glyph = glyphs_of_[c.ch];
    return l;
  }
  // Bold and blink do not show on a blank, and an erase does not keep them.
  static bool same_look(const look& a, const look& b) {
    if (a.glyph == UNKNOWN_GLYPH || b.glyph == UNKNOWN_GLYPH) return false;
    if (a.glyph == U' ' && b.glyph == U' ') return a.fg == b.fg && a.bg == b.bg;
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink;
  }
  // A way of moving the cursor: a few capability strings in a row, priced by their
  // length before any of them is copied.
  struct way {
    std::array<const std::string*, 6> parts{};
    int count = 0;
    std::size_t size = 0;
    void add(const std::string& s) {
      parts[static_cast<std::size_t>(count++)] = &s;
      size += s.size();
    }
    void add(const way& w) {
      for (int i = 0; i < w.count; ++i) add(*w.parts[static_cast<std::size_t>(i)]);
    }
  };
  static way way_of(const std::string& s) {
    way w;
    w.add(s);
    return w;
  }
  static void append(std::string& out, const way& w) {
    for (int i = 0; i < w.count; ++i) out += *w.parts[static_cast<std::size_t>(i)];
  }

  look attr_look(int attr) const;
  look look_written(char32_t glyph, const pen& p) const;
  // The attribute strings from one pen to another, appended to out: a string, or a
  // byte_count where only their length is wanted.
  template <class Out>
  void pen_change(Out& out, const pen& from, const pen& to) const;
  std::size_t pen_change_size(const pen& from, const pen& to) const;
  pen pen_for(const look& want, bool erasing, int row, int col) const;
  // The current pen draws want at (row, col) as it stands.
  bool pen_draws(const look& want, int row, int col) const;
  // Reverse video may draw want at (row, col): a highlight bar, in the colours of the
  // cell before it on its row swapped, or the bar drawn so far going on.
  bool reverse_may_draw(const look& want, int row, int col) const;
  void drew_to(int row, int col);  // cells up to col were drawn in the current pen
  std::optional<way> along_row(int from, int to, bool at_margin) const;
  void advance(int col);
  way move_to(int row, int col) const;
  void emit_move(std::string& out, int row, int col);
  void clear_screen(std::string& out);
  void paint_margin(std::string& out);
  void erase_margin(std::string& out);
  void draw_row(std::string& out, int row, bool keep_pen);
  void draw_all(std::string& out, const std::array<bool, SCREEN_ROWS>& dirty);
  // Narrows the row's span of cells left to draw; false when none is left.
  bool narrow_span(int row);
  int draw_run(std::string& out, int row, int col, int end, bool keep_pen);
  // The terminal's last cell, which may scroll it when written.
  bool bottom_right(int row, int col) const { return row == rows_ - 1 && col == cols_ - 1; }
  // The cursor is known to stand at (row, col).
  bool cursor_at(int row, int col) const { return at_.known && !at_.at_margin && at_.row == row && at_.col == col; }
  // The cell at (row, col) looks unlike the one after it, or is the last before end.
  bool alone(int row, int col, int end) const { return col + 1 >= end || !same_look(wanted(row, col + 1), wanted(row, col)); }
  // The glyph of want written where the cursor stands, in the pen as it stands.
  void put_as_it_stands(std::string& out, int row, int col, const look& want);
  void put_glyph(std::string& out, int row, int col, const look& want);
  void put_corner_by_inserting(std::string& out, int row, int col, const look& want);
  void place_cursor(std::string& out, const cursor_state& cursor);
  std::string glyph_text(char32_t glyph) const;
  look& shown(int row, int col) { return shown_[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }
  const look& wanted(int row, int col) const { return want_[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }

  // A capability expanded once for each parameter it is given: tiparm is not free,
  // and the same moves and colours come up on every update. The texts a screen uses
  // most sit in one small table, each beside its key, so that a look-up after the
  // program has slept reads one or two cache lines rather than a chain of nodes;
  // the rest go to a map. Neither ever moves a text, so a reference stays good.
  class expanded {
   public:
    explicit expanded(std::string cap) : cap_(std::move(cap)) {}
    bool empty() const { return cap_.empty(); }
    const std::string& operator()(int p1, int p2 = 0) const;

   private:
    static constexpr std::size_t SLOTS = 64;          // a power of two
    static constexpr std::size_t MOST_USED = SLOTS * 3 / 4;  // so that a probe ends
    struct slot {
      std::uint64_t key = 0;
      bool used = false;
      std::string text;
    };
    std::string cap_;
    mutable std::unique_ptr<std::array<slot, SLOTS>> slots_;  // made at the first look-up
    mutable std::size_t used_ = 0;
    mutable std::unordered_map<std::uint64_t, std::string> more_;  // by both parameters
  };

  // What a kept update leaves besides the cells it changed.
  struct state_after {
    pen pen_after;
    position at_after;
    int rev_row = -1, rev_col = -1, cursor_shown = -1;
  };
  void add_state(update_key& key, const cursor_state& cursor) const;
  void take_kept(const update_cache<state_after>::kept& k, const std::array<bool, SCREEN_ROWS>& dirty);

  terminal_caps caps_;
  glyph_set glyphs_;
  bool keeps_updates_;
  update_cache<state_after> kept_;
  colour_depth depth_;
  expanded fg_text_, bg_text_;
  expanded cup_, hpa_, vpa_, cuf_, cub_, cuu_, cud_, ech_, rep_;
  // What each attribute and each character look like, worked out once: look_of runs
  // for every cell of every row that changed.
  std::array<look, 256> attr_looks_{};
  std::array<char32_t, 256> glyphs_of_{};
  std::string rev_off_;  // ends reverse video alone, or empty
  int rows_ = SCREEN_ROWS, cols_ = SCREEN_COLS;
  std::array<look, SCREEN_ROWS * SCREEN_COLS> shown_{};
  std::array<look, SCREEN_ROWS * SCREEN_COLS> want_{};
  // Of each row being drawn, the columns from span_from_ up to span_to_ hold every
  // cell that still differs from what the terminal shows: at first the cells that
  // changed since the last update, or the whole row when the terminal is unknown.
  std::array<int, SCREEN_ROWS> span_from_{}, span_to_{};
  screen_cells last_cells_{};  // the cells of the last update
  pen pen_{};
  position at_{};
  // Where the bar last drawn in reverse video ends: only the cell here may go on in
  // it. Every other cell is drawn with reverse video off (urxvt shows a reversed cell
  // whose colours are equal as grey).
  int rev_row_ = -1, rev_col_ = -1;
  int cursor_shown_ = -1;  // 1 shown, 0 hidden, -1 not known
  bool cleared_ = false;
  std::string out_;  // the last update's bytes, its room kept for the next
};
