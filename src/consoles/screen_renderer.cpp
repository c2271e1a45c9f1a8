// The renderer: a model of the terminal's screen, pen and cursor, and the cheapest
// bytes from what it shows to what the program wants shown. Cells that look the
// same are left alone (a blank's bold or blink does not show), and each run of
// cells that differ is reached and drawn by whichever of the terminal's moves,
// colour changes, erases and repeats costs fewest bytes.
#include "consoles/screen_renderer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "consoles/vga_palette.h"
#include "textwin/cp437.h"

namespace {

// CGA colour number (the attribute's nibble) to the nearest colour of the 256-colour
// cube, so the screen looks the same whatever palette the user's terminal has.
constexpr std::array<int, 16> VGA_IN_256 = {16, 19, 34, 37, 124, 127, 130, 145,
                                            59, 63, 83, 87, 203, 207, 227, 231};
// CGA order to ANSI order: blue and red, cyan and brown swap places.
constexpr std::array<int, 8> CGA_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

// Direct-colour entries such as xterm-direct256 take a colour number below 256 as a
// palette index, so CGA blue (0x0000AA) would come out as palette entry 170. One step
// more green keeps such a colour RGB, a difference no eye can see.
constexpr int DIRECT_LOWEST_RGB = 0x100;
constexpr int kept_as_rgb(int rgb) { return rgb < DIRECT_LOWEST_RGB ? rgb | DIRECT_LOWEST_RGB : rgb; }

// A margin of up to this many cells is painted blank in the margin's colours on a
// terminal that cannot erase in colour; a larger one (a hostile size) is erased in
// a few strings whatever its size, and shows the terminal's own background.
constexpr long MAX_PAINTED_MARGIN = 1L << 16;

// Beyond the 80 x 25 screen a larger terminal shows light grey on black in the
// terminal's own first colours, as it always has.
constexpr int MARGIN_FG = 7;
constexpr int MARGIN_BG = 0;

// Reverse video is ended alone only by SGR 27, and only where standout is reverse.
constexpr const char* SGR_REVERSE_OFF = "\033[27m";

constexpr int SHORT_STEP_BACK = 4;  // up to here, single steps left may beat a count

// Room for a highlight move or two from the start.
constexpr std::size_t UPDATE_RESERVE = 256;

// Takes the place of a string where only the length of what would be appended counts.
struct byte_count {
  std::size_t size = 0;
  byte_count& operator+=(const std::string& s) {
    size += s.size();
    return *this;
  }
};

}  // namespace

// ---- set-up ----

const std::string& screen_renderer::expanded::operator()(int p1, int p2) const {
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p1)) << 32 | static_cast<std::uint32_t>(p2);
  if (!slots_) slots_ = std::make_unique<std::array<slot, SLOTS>>();
  // Linear probing from the key's mixed bits; the table is never full, so a probe
  // ends at the key or at an empty slot.
  std::size_t i = static_cast<std::size_t>((key * HASH_MIX) >> 58) & (SLOTS - 1);
  while ((*slots_)[i].used) {
    if ((*slots_)[i].key == key) return (*slots_)[i].text;
    i = (i + 1) & (SLOTS - 1);
  }
  if (used_ < MOST_USED) {
    slot& s = (*slots_)[i];
    s.key = key;
    s.text = cap_expand(cap_, p1, p2);
    s.used = true;
    ++used_;
    return s.text;
  }
  auto it = more_.find(key);
  if (it == more_.end()) it = more_.emplace(key, cap_expand(cap_, p1, p2)).first;
  return it->second;
}

screen_renderer::screen_renderer(const terminal_caps& caps, glyph_set glyphs, kept_updates kept)
    : caps_(caps),
      glyphs_(glyphs),
      keeps_updates_(kept == kept_updates::kept),
      depth_(caps.depth()),
      fg_text_(caps.setaf.empty() ? caps.setf : caps.setaf),
      bg_text_(caps.setab.empty() ? caps.setb : caps.setab),
      cup_(caps.cup),
      hpa_(caps.hpa),
      vpa_(caps.vpa),
      cuf_(caps.cuf),
      cub_(caps.cub),
      cuu_(caps.cuu),
      cud_(caps.cud),
      ech_(caps.ech),
      rep_(caps.rep) {
  if (!caps_.rev.empty() && caps_.smso == caps_.rev && caps_.rmso == SGR_REVERSE_OFF) rev_off_ = caps_.rmso;
  // Without ANSI colours the PC's own colour order goes out through setf and setb.
  if (caps_.setaf.empty() && depth_ != colour_depth::ansi8) depth_ = colour_depth::ansi16;
  out_.reserve(UPDATE_RESERVE);
  for (int i = 0; i < 256; ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    attr_looks_[byte] = attr_look(i);
    glyphs_of_[byte] = glyphs_ == glyph_set::unicode ? cp437_to_unicode(byte) : static_cast<char32_t>(cp437_to_ascii(byte));
  }
}

void screen_renderer::set_size(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  forget();
}

void screen_renderer::forget() {
  shown_.fill(look{});
  pen_ = pen{};
  at_ = position{};
  rev_row_ = rev_col_ = -1;
  cursor_shown_ = -1;
  cleared_ = false;
  kept_.clear();
}

// ---- updates kept ----

void screen_renderer::add_state(update_key& key, const cursor_state& cursor) const {
  key.add_int(pen_.fg);
  key.add_int(pen_.bg);
  key.add_flags({pen_.bold, pen_.blink, pen_.rev, pen_.known});
  key.add_int(at_.row);
  key.add_int(at_.col);
  key.add_flags({at_.known, at_.at_margin});
  key.add_int(rev_row_);
  key.add_int(rev_col_);
  key.add_int(cursor_shown_);
  key.add_int(cursor.row);
  key.add_int(cursor.col);
  key.add_flags({cursor.visible});
}

// The bytes of a kept update, and the state they leave: the cells that changed
// show what is wanted.
void screen_renderer::take_kept(const update_cache<state_after>::kept& k, const std::array<bool, SCREEN_ROWS>& dirty) {
  for (std::size_t r = 0; r < SCREEN_ROWS; ++r) {
    if (!dirty[r]) continue;
    const std::size_t first = r * SCREEN_COLS;
    std::copy(&want_[first + static_cast<std::size_t>(span_from_[r])], &want_[first + static_cast<std::size_t>(span_to_[r])],
              &shown_[first + static_cast<std::size_t>(span_from_[r])]);
  }
  pen_ = k.after.pen_after;
  at_ = k.after.at_after;
  rev_row_ = k.after.rev_row;
  rev_col_ = k.after.rev_col;
  cursor_shown_ = k.after.cursor_shown;
  out_ = k.bytes;
}

// ---- looks and pens ----

// The colours, bold and blink the terminal is sent for an attribute.
screen_renderer::look screen_renderer::attr_look(int attr) const {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  look l;
  l.blink = (attr & 0x80) != 0;
  const bool pc_order = caps_.setaf.empty();
  switch (depth_) {
    case colour_depth::direct:
      l.fg = kept_as_rgb(static_cast<int>(VGA_RGB[static_cast<std::size_t>(fg)]));
      l.bg = kept_as_rgb(static_cast<int>(VGA_RGB[static_cast<std::size_t>(bg)]));
      break;
    case colour_depth::cube256:
      l.fg = VGA_IN_256[static_cast<std::size_t>(fg)];
      l.bg = VGA_IN_256[static_cast<std::size_t>(bg)];
      break;
    case colour_depth::ansi16:
      l.fg = pc_order ? fg : CGA_TO_ANSI[static_cast<std::size_t>(fg & 7)] + (fg & 8);
      l.bg = pc_order ? bg : CGA_TO_ANSI[static_cast<std::size_t>(bg)];
      break;
    case colour_depth::ansi8:  // intensity is bold
      l.fg = pc_order ? (fg & 7) : CGA_TO_ANSI[static_cast<std::size_t>(fg & 7)];
      l.bg = pc_order ? bg : CGA_TO_ANSI[static_cast<std::size_t>(bg)];
      l.bold = (fg & 8) != 0;
      break;
  }
  return l;
}

screen_renderer::look screen_renderer::look_written(char32_t glyph, const pen& p) const {
  look l;
  l.glyph = glyph;
  l.fg = p.rev ? p.bg : p.fg;
  l.bg = p.rev ? p.fg : p.bg;
  l.bold = p.bold;
  l.blink = p.blink;
  return l;
}

// Bold and blink end only with sgr0, which also ends the colours.
template <class Out>
void screen_renderer::pen_change(Out& out, const pen& from, const pen& to) const {
  if (from.known && from == to) return;  // the common case, cell after cell
  pen cur = from;
  bool reset = !cur.known || (cur.bold && !to.bold) || (cur.blink && !to.blink);
  if (!reset && cur.rev && !to.rev) {
    if (rev_off_.empty()) {
      reset = true;
    } else {
      out += rev_off_;
      cur.rev = false;
    }
  }
  if (reset) {
    out += caps_.sgr0;
    cur = pen{};
  }
  if (to.bold && !cur.bold) out += caps_.bold;
  if (to.blink && !cur.blink) out += caps_.blink;
  if (to.rev && !cur.rev) out += caps_.rev;
  if (to.fg != cur.fg) out += fg_text_(to.fg);
  if (to.bg != cur.bg) out += bg_text_(to.bg);
}

std::size_t screen_renderer::pen_change_size(const pen& from, const pen& to) const {
  byte_count count;
  pen_change(count, from, to);
  return count.size;
}

bool screen_renderer::pen_draws(const look& want, int row, int col) const {
  if (pen_.rev && !reverse_may_draw(want, row, col)) return false;
  return pen_.known && same_look(look_written(want.glyph, pen_), want);
}

bool screen_renderer::reverse_may_draw(const look& want, int row, int col) const {
  if (want.fg == want.bg || want.bold || want.blink) return false;
  if (row == rev_row_ && col == rev_col_) return true;
  if (col == 0) return false;
  const look& before = wanted(row, col - 1);
  return before.fg == want.bg && before.bg == want.fg;
}

void screen_renderer::drew_to(int row, int col) {
  rev_row_ = pen_.rev ? row : -1;
  rev_col_ = pen_.rev ? col : -1;
}

// The cheapest pen that draws want from the current one: its own colours, or the
// same colours swapped under reverse video; a blank needs no bold or blink. An erase
// takes only the pen's colours, so it never goes with reverse video.
screen_renderer::pen screen_renderer::pen_for(const look& want, bool erasing, int row, int col) const {
  const bool blank = want.glyph == U' ';
  if (pen_draws(want, row, col) && !(erasing && pen_.rev)) return pen_;
  pen candidates[4];
  int count = 0;
  candidates[count++] = pen{want.fg, want.bg, want.bold, want.blink, false, true};
  if (!erasing && !caps_.rev.empty() && reverse_may_draw(want, row, col))
    candidates[count++] = pen{want.bg, want.fg, false, false, true, true};
  if (blank) {
    candidates[count++] = pen{want.fg, want.bg, false, false, false, true};
    if (pen_.known) candidates[count++] = pen{want.fg, want.bg, pen_.bold, pen_.blink, false, true};
  }
  pen best = candidates[0];
  std::size_t best_cost = pen_change_size(pen_, best);
  for (int i = 1; i < count; ++i) {
    const std::size_t cost = pen_change_size(pen_, candidates[i]);
    if (cost < best_cost) {
      best = candidates[i];
      best_cost = cost;
    }
  }
  return best;
}

// ---- the cursor ----

// The cheapest way along a row from column from to column to, once the cursor is on
// the right row; nullopt when the terminal has none.
std::optional<screen_renderer::way> screen_renderer::along_row(int from, int to, bool at_margin) const {
  if (from == to && !at_margin) return way{};
  std::optional<way> best;
  const auto consider = [&](const way& w) {
    if (!best || w.size < best->size) best = w;
  };
  const auto right = [&](int n) -> const std::string* {
    if (n == 1 && !caps_.cuf1.empty()) return &caps_.cuf1;
    if (!cuf_.empty()) return &cuf_(n);
    return nullptr;
  };
  if (!hpa_.empty()) consider(way_of(hpa_(to)));
  if (at_margin) {
    // Relative moves from the margin differ between terminals.
  } else if (to > from) {
    if (const std::string* step = right(to - from)) consider(way_of(*step));
  } else {
    if (!cub_.empty()) consider(way_of(cub_(from - to)));
    if (!caps_.cub1.empty() && from - to <= SHORT_STEP_BACK) {
      way steps;
      for (int i = 0; i < from - to; ++i) steps.add(caps_.cub1);
      consider(steps);
    }
  }
  if (!caps_.cr.empty()) {
    if (to == 0) {
      consider(way_of(caps_.cr));
    } else if (const std::string* step = right(to)) {
      way w = way_of(caps_.cr);
      w.add(*step);
      consider(w);
    }
  }
  return best;
}

// The cheapest way from where the cursor is to (row, col): absolute, or by row and
// then column, each absolute or relative.
screen_renderer::way screen_renderer::move_to(int row, int col) const {
  // Already there: the common case, cell after cell along a row.
  if (cursor_at(row, col)) return way{};
  way best = way_of(cup_(row, col));
  if (!at_.known) return best;
  std::optional<way> vertical;
  const int dr = row - at_.row;
  const auto consider_vertical = [&](const way& w) {
    if (!vertical || w.size < vertical->size) vertical = w;
  };
  if (dr == 0) consider_vertical(way{});
  if (dr == -1 && !caps_.cuu1.empty()) consider_vertical(way_of(caps_.cuu1));
  if (dr < 0 && !cuu_.empty()) consider_vertical(way_of(cuu_(-dr)));
  // Not cud1 or a line feed: the line discipline may turn "\n" into "\r\n".
  if (dr > 0 && !cud_.empty()) consider_vertical(way_of(cud_(dr)));
  if (dr != 0 && !vpa_.empty()) consider_vertical(way_of(vpa_(row)));
  if (!vertical) return best;
  const std::optional<way> horizontal = along_row(at_.col, col, at_.at_margin);
  if (horizontal && vertical->size + horizontal->size < best.size) {
    best = *vertical;
    best.add(*horizontal);
  }
  return best;
}

void screen_renderer::emit_move(std::string& out, int row, int col) {
  if (cursor_at(row, col)) return;
  append(out, move_to(row, col));
  at_ = position{row, col, true, false};
}

// The cursor after text that ended before col. A terminal that wraps at once has
// moved to the next line or scrolled; where it wraps late it waits at the margin.
void screen_renderer::advance(int col) {
  at_.col = col;
  if (col < cols_) return;
  at_.col = cols_ - 1;
  at_.at_margin = true;
  if (!caps_.late_wrap) at_.known = false;
}

void screen_renderer::place_cursor(std::string& out, const cursor_state& cursor) {
  const bool visible = cursor.visible && cursor.row >= 0 && cursor.col >= 0 &&
                       cursor.row < std::min(SCREEN_ROWS, rows_) && cursor.col < std::min(SCREEN_COLS, cols_);
  if (!visible) {
    if (cursor_shown_ != 0) out += caps_.civis;
    cursor_shown_ = 0;
    return;
  }
  emit_move(out, cursor.row, cursor.col);
  if (cursor_shown_ != 1) out += caps_.cnorm;
  cursor_shown_ = 1;
}

// ---- drawing ----

std::string screen_renderer::glyph_text(char32_t glyph) const {
  std::string s;
  append_utf8(s, glyph);
  return s;
}

// The first paint: the screen blanked in one go, in the colour most of it has, or
// where the terminal is larger than the screen in the margin's colours.
void screen_renderer::clear_screen(std::string& out) {
  const bool margin = rows_ > SCREEN_ROWS || cols_ > SCREEN_COLS;
  pen p{MARGIN_FG, MARGIN_BG, false, false, false, true};
  if (!margin) {
    std::map<std::pair<int, int>, int> blanks;  // by foreground and background
    for (int r = 0; r < std::min(SCREEN_ROWS, rows_); ++r)
      for (int c = 0; c < std::min(SCREEN_COLS, cols_); ++c)
        if (wanted(r, c).glyph == U' ') ++blanks[{wanted(r, c).fg, wanted(r, c).bg}];
    if (!blanks.empty()) {
      const auto most = std::max_element(blanks.begin(), blanks.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      p.fg = most->first.first;
      p.bg = most->first.second;
    }
  }
  pen_change(out, pen_, p);
  pen_ = p;
  out += caps_.clear;
  // Without bce the terminal blanks in its own default colours.
  const look blank = caps_.erases_in_colour ? look{U' ', p.fg, p.bg, false, false} : look{U' ', -1, -1, false, false};
  shown_.fill(blank);
  at_ = position{0, 0, true};
  cleared_ = true;
  if (!margin || caps_.erases_in_colour) return;
  const long margin_cells = static_cast<long>(rows_) * cols_ - static_cast<long>(SCREEN_ROWS) * SCREEN_COLS;
  if (margin_cells <= MAX_PAINTED_MARGIN) {
    paint_margin(out);
  } else {
    erase_margin(out);
  }
}

// The margin of a terminal too large to paint: each row of the screen erased from
// column 80 on, and everything below it, in the margin's colours where the terminal
// keeps them. Bytes and memory stay the same whatever the size.
void screen_renderer::erase_margin(std::string& out) {
  const pen p{MARGIN_FG, MARGIN_BG, false, false, false, true};
  pen_change(out, pen_, p);
  pen_ = p;
  if (cols_ > SCREEN_COLS && !caps_.el.empty()) {
    for (int r = 0; r < std::min(SCREEN_ROWS, rows_); ++r) {
      emit_move(out, r, SCREEN_COLS);
      out += caps_.el;
    }
  }
  if (rows_ > SCREEN_ROWS && !caps_.ed.empty()) {
    emit_move(out, SCREEN_ROWS, 0);
    out += caps_.ed;
  }
}

// Blanks beyond the 80 x 25 screen, for a terminal that cannot blank in colour.
void screen_renderer::paint_margin(std::string& out) {
  const pen p{MARGIN_FG, MARGIN_BG, false, false, false, true};
  pen_change(out, pen_, p);
  pen_ = p;
  for (int r = 0; r < rows_; ++r) {
    int from = r < SCREEN_ROWS ? SCREEN_COLS : 0;
    int to = cols_;
    // The bottom-right cell would scroll a terminal that wraps at once.
    if (r == rows_ - 1 && caps_.auto_margins && !caps_.late_wrap) --to;
    if (from >= to) continue;
    emit_move(out, r, from);
    const int n = to - from;
    const std::string rep = caps_.rep.empty() || n < 2 ? std::string() : rep_(' ', n);
    out += !rep.empty() && rep.size() < static_cast<std::size_t>(n) ? rep : std::string(static_cast<std::size_t>(n), ' ');
    advance(to);
  }
}

void screen_renderer::put_as_it_stands(std::string& out, int row, int col, const look& want) {
  if (want.glyph < 0x80)
    out += static_cast<char>(want.glyph);
  else
    append_utf8(out, want.glyph);
  shown(row, col) = look_written(want.glyph, pen_);
  advance(col + 1);
  drew_to(row, col + 1);
}

// One cell drawn where the cursor stands, the pen already set.
void screen_renderer::put_glyph(std::string& out, int row, int col, const look& want) {
  const bool scrolls = bottom_right(row, col) && caps_.auto_margins && !caps_.late_wrap;
  if (scrolls && caps_.rmam.empty()) return put_corner_by_inserting(out, row, col, want);
  if (scrolls) out += caps_.rmam;
  append_utf8(out, want.glyph);
  if (scrolls) out += caps_.smam;
  shown(row, col) = look_written(want.glyph, pen_);
  advance(col + 1);
}

// A terminal that wraps at once and cannot stop wrapping would scroll on its
// bottom-right cell: the cell is drawn one to the left and pushed into place by
// inserting the cell that belongs there in front of it.
void screen_renderer::put_corner_by_inserting(std::string& out, int row, int col, const look& want) {
  const std::string insert = !caps_.ich1.empty() ? caps_.ich1 : (caps_.ich.empty() ? "" : cap_expand(caps_.ich, 1));
  const bool insert_mode = insert.empty() && !caps_.smir.empty() && !caps_.rmir.empty();
  if (col == 0 || (insert.empty() && !insert_mode)) {
    shown(row, col) = want;  // it cannot be drawn without scrolling: left as it is
    return;
  }
  emit_move(out, row, col - 1);
  out += glyph_text(want.glyph);
  const look corner = look_written(want.glyph, pen_);
  at_.col = col;
  emit_move(out, row, col - 1);
  const look left = wanted(row, col - 1);
  const pen p = pen_for(left, false, row, col - 1);
  pen_change(out, pen_, p);
  pen_ = p;
  out += insert_mode ? caps_.smir + glyph_text(left.glyph) + caps_.rmir : insert + glyph_text(left.glyph);
  shown(row, col) = corner;
  shown(row, col - 1) = look_written(left.glyph, pen_);
  at_.col = col;
  drew_to(-1, -1);
}

// Draws the cell at (row, col), the cursor standing there, and the cells after it
// that look the same as far as drawing them in one go pays; returns the column
// after the last one drawn.
int screen_renderer::draw_run(std::string& out, int row, int col, int end, bool keep_pen) {
  const look& want = wanted(row, col);
  // Most cells of a line of text are a glyph unlike the next one, in the pen as it
  // stands: the glyph alone, as the general way below would find.
  if (alone(row, col, end) && pen_draws(want, row, col) && !bottom_right(row, col)) {
    put_as_it_stands(out, row, col, want);
    return col + 1;
  }
  const std::string text = glyph_text(want.glyph);
  // How far the run of the same look goes, and its last cell that needs drawing.
  int run_end = col + 1;
  while (run_end < end && same_look(wanted(row, run_end), want)) ++run_end;
  const bool can_fill = !caps_.rep.empty() || (want.glyph == U' ' && caps_.erases_in_colour && !caps_.ech.empty());
  int last = col;
  for (int j = col + 1; j < run_end; ++j) {
    if (same_look(shown(row, j), wanted(row, j))) continue;
    // Without a fill, a gap written over as text must cost no more than a jump.
    if (!can_fill) {
      const int gap = j - last - 1;
      const std::size_t jump = cuf_.empty() ? caps_.cup.size() : cuf_(gap + 1).size();
      if (static_cast<std::size_t>(gap) * text.size() > jump) break;
    }
    last = j;
  }
  // The terminal's bottom-right cell is drawn on its own.
  if (row == rows_ - 1 && last == cols_ - 1 && last > col) --last;
  const int n = last - col + 1;
  const pen lit = pen_for(want, false, row, col);
  if (n == 1) {
    pen_change(out, pen_, lit);
    pen_ = lit;
    put_glyph(out, row, col, want);
    drew_to(row, col + 1);
    return col + 1;
  }

  // Three ways to draw the n cells: as text, repeated, or erased; priced by length,
  // and only the cheapest written.
  const std::string* rep = nullptr;
  std::size_t fill_size = static_cast<std::size_t>(n) * text.size();
  if (!caps_.rep.empty() && want.glyph < 0x80) {
    const std::string& repeated = rep_(static_cast<int>(want.glyph), n);
    if (repeated.size() < fill_size) {
      rep = &repeated;
      fill_size = repeated.size();
    }
  }
  const std::size_t best_size = pen_change_size(pen_, lit) + fill_size;
  const pen blanker = pen_for(want, true, row, col);
  if (want.glyph == U' ' && caps_.erases_in_colour && !caps_.ech.empty() && !(keep_pen && !(blanker == pen_))) {
    const std::string& erase = ech_(n);
    // An erase leaves the cursor at the run's start: the next cell to draw on the
    // row is further away.
    int next = last + 1;
    while (next < end && same_look(shown(row, next), wanted(row, next))) ++next;
    std::size_t extra = 0;
    if (next < end) {
      const auto from_start = along_row(col, next, false);
      const auto from_end = along_row(last + 1, next, false);
      extra = from_start ? from_start->size - (from_end ? std::min(from_end->size, from_start->size) : 0)
                         : caps_.cup.size();
    }
    if (pen_change_size(pen_, blanker) + erase.size() + extra < best_size) {
      pen_change(out, pen_, blanker);
      out += erase;
      pen_ = blanker;
      for (int i = col; i <= last; ++i) shown(row, i) = look{U' ', pen_.fg, pen_.bg, false, false};
      drew_to(-1, -1);
      return last + 1;
    }
  }
  pen_change(out, pen_, lit);
  pen_ = lit;
  if (rep != nullptr) {
    out += *rep;
  } else {
    for (int i = 0; i < n; ++i) out += text;
  }
  for (int i = col; i <= last; ++i) shown(row, i) = look_written(want.glyph, pen_);
  advance(last + 1);
  drew_to(row, last + 1);
  return last + 1;
}

// Draws what differs on the row; with keep_pen only what the current pen draws as
// it stands.
void screen_renderer::draw_row(std::string& out, int row, bool keep_pen) {
  const int end = std::min(SCREEN_COLS, cols_);
  int col = span_from_[static_cast<std::size_t>(row)];
  const int span_to = span_to_[static_cast<std::size_t>(row)];
  while (col < span_to) {
    const look& want = wanted(row, col);
    if (same_look(shown(row, col), want)) {
      ++col;
      continue;
    }
    const bool drawable = pen_draws(want, row, col);
    if (keep_pen && !drawable) {
      ++col;
      continue;
    }
    // Most cells of a line of text: where the cursor stands, in the pen as it stands,
    // unlike the next one. Written at once, as draw_run would write it, without the
    // move and the pricing that cannot change anything here.
    if (drawable && cursor_at(row, col) && alone(row, col, end) &&
        !bottom_right(row, col)) {
      put_as_it_stands(out, row, col, want);
      ++col;
      continue;
    }
    // Cells between the cursor and here that already show what is wanted may be
    // written over again with the current pen, when that is cheaper than a move.
    bool bridged = false;
    if (at_.known && !at_.at_margin && at_.row == row && at_.col < col && pen_.known) {
      std::string over;
      bool fits = true;
      const int rev_row = rev_row_, rev_col = rev_col_;
      for (int c = at_.col; c < col && fits; ++c) {
        fits = pen_.rev ? pen_draws(wanted(row, c), row, c)
                        : same_look(look_written(wanted(row, c).glyph, pen_), wanted(row, c));
        if (pen_.rev) rev_col_ = c + 1;  // the bar goes on over them
        over += glyph_text(wanted(row, c).glyph);
      }
      if (fits && over.size() <= move_to(row, col).size) {
        out += over;
        at_.col = col;
        bridged = true;
      } else {
        rev_row_ = rev_row;
        rev_col_ = rev_col;
      }
    }
    if (!bridged) emit_move(out, row, col);
    col = draw_run(out, row, col, end, keep_pen);
  }
}

// Everything the current pen draws, then the first cell left in a pen of its own,
// and so on: each colour is sent once however many rows it appears on.
void screen_renderer::draw_all(std::string& out, const std::array<bool, SCREEN_ROWS>& dirty) {
  const int rows = std::min(SCREEN_ROWS, rows_);
  const int end = std::min(SCREEN_COLS, cols_);
  std::array<bool, SCREEN_ROWS> left{};  // rows with cells still to draw
  for (int r = 0; r < rows; ++r) left[static_cast<std::size_t>(r)] = dirty[static_cast<std::size_t>(r)] && narrow_span(r);
  for (;;) {
    if (pen_.known)
      for (int r = 0; r < rows; ++r)
        if (left[static_cast<std::size_t>(r)]) draw_row(out, r, true);
    bool drew = false;
    for (int r = 0; r < rows && !drew; ++r) {
      const auto i = static_cast<std::size_t>(r);
      if (!left[i] || !narrow_span(r)) {
        left[i] = false;
        continue;
      }
      for (int c = span_from_[i]; c < span_to_[i]; ++c) {
        if (same_look(shown(r, c), wanted(r, c))) continue;
        emit_move(out, r, c);
        draw_run(out, r, c, end, false);
        drew = true;
        break;
      }
    }
    if (!drew) return;
  }
}

// Cells outside the span already show what is wanted, and drawing never undoes that,
// so the span only ever shrinks.
bool screen_renderer::narrow_span(int row) {
  int& from = span_from_[static_cast<std::size_t>(row)];
  int& to = span_to_[static_cast<std::size_t>(row)];
  while (from < to && same_look(shown(row, from), wanted(row, from))) ++from;
  while (to > from && same_look(shown(row, to - 1), wanted(row, to - 1))) --to;
  return from < to;
}

const std::string& screen_renderer::update(const screen_cells& cells, const cursor_state& cursor) {
  const int rows = std::min(SCREEN_ROWS, rows_);
  const int cols = std::min(SCREEN_COLS, cols_);
  // After every update the terminal shows every cell as wanted, so only the cells
  // that changed since the last one can differ from what is shown: the menus show
  // their screen on every cycle, mostly unchanged, and a move of the bar changes a
  // stretch of two rows. Once the terminal is unknown, every cell may differ.
  std::array<bool, SCREEN_ROWS> dirty{};
  bool any = false;
  // Only a terminal whose every cell is known has updates worth keeping.
  const bool keepable = keeps_updates_ && cleared_;
  update_key key;
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    const auto first = static_cast<std::size_t>(r * SCREEN_COLS);
    const bool same = std::memcmp(&cells[first], &last_cells_[first], SCREEN_COLS * sizeof(cell)) == 0;
    if (cleared_ && same) continue;
    int from = 0, to = cols;
    if (cleared_) {
      while (from < to && cells[first + static_cast<std::size_t>(from)] == last_cells_[first + static_cast<std::size_t>(from)]) ++from;
      while (to > from && cells[first + static_cast<std::size_t>(to - 1)] == last_cells_[first + static_cast<std::size_t>(to - 1)]) --to;
    }
    if (keepable && r < rows) key.add_row(r, &last_cells_[first], &cells[first]);
    if (!same) std::copy_n(&cells[first], SCREEN_COLS, &last_cells_[first]);
    if (r >= rows) continue;
    for (int c = from; c < to; ++c)
      want_[first + static_cast<std::size_t>(c)] = look_of(cells[first + static_cast<std::size_t>(c)]);
    span_from_[static_cast<std::size_t>(r)] = from;
    span_to_[static_cast<std::size_t>(r)] = to;
    dirty[static_cast<std::size_t>(r)] = any = true;
  }
  const bool keeping = keepable && any && key.fits();
  std::uint64_t hash = 0;
  if (keeping) {
    add_state(key, cursor);
    hash = key.hash();
    if (const auto* k = kept_.find(key, hash)) {
      take_kept(*k, dirty);
      return out_;
    }
  }
  std::string& out = out_;
  out.clear();
  // The cursor goes away before the drawing, and comes back only once it is done.
  const bool hide = !cursor.visible;
  if (hide && cursor_shown_ != 0) {
    out += caps_.civis;
    cursor_shown_ = 0;
  }
  if (!cleared_) clear_screen(out);
  if (any) draw_all(out, dirty);
  if (!hide || cursor_shown_ != 0) place_cursor(out, cursor);
  if (keeping) kept_.keep(key, hash, out, state_after{pen_, at_, rev_row_, rev_col_, cursor_shown_});
  return out;
}

std::string screen_renderer::finish() {
  std::string out = caps_.sgr0;
  pen_ = pen{};
  return out;
}
