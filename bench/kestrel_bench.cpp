// kestrel_bench: how quick and how light KESTREL is in a terminal, next to dialog,
// whiptail and a floor menu of our own, all driven the same way through the
// libvterm pseudo-terminal the end-to-end tests use.
//
//   kestrel_bench [--rounds N] [--presses N] [--idle-seconds N] [--show NAME [--downs N]]
//                 [--compare KESTREL_BINARY]...
//
// Every figure is a median and a 95th percentile over repetitions. The machines are
// shared, so the ratios to the floor and to the peers count more than the times.
// --show NAME prints the program's menu screen with each cell's attributes, for
// working out what its highlight looks like; --downs N first moves it N items down.
// --compare adds another build of KESTREL as a further column, for before and after.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/vterm_harness.h"
#include "pilot_builder.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int WAIT_MS = 5000;
constexpr int QUIET_MS = 30;          // no output for this long: the update is over
constexpr int CALIBRATE_QUIET_MS = 600;
// Targets: a lone Esc answers within the Esc delay and a little, and a highlight move
// costs no more than the 122 bytes it did while ncurses still read the keys.
constexpr double MAX_ESC_MS = 30;
constexpr double MAX_KITTY_ESC_MS = 2;  // where Esc needs no delay
constexpr double BYTES_PER_MOVE_BEFORE = 122;

// Roster rows in the order the roster lists them, as the pilot file below names them.
const std::vector<std::string> PILOTS = {"ACE",   "MAVERICK", "RED BARON", "VIPER",
                                         "GHOST", "HAWK",     "ICEMAN",    "WOLF"};

// ---- the screen as figures can compare it ----

struct look {
  int fg = -1, bg = -1;
  bool reverse = false, bold = false;
  bool operator==(const look&) const = default;
};

look look_at(vterm_harness& h, int row, int col) {
  const auto c = h.cell_at(row, col);
  return {c.fg, c.bg, c.reverse, c.bold};
}

struct snapshot {
  std::vector<vterm_harness::screen_cell> cells;
  bool operator==(const snapshot& o) const {
    if (cells.size() != o.cells.size()) return false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const auto &a = cells[i], &b = o.cells[i];
      if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.reverse != b.reverse || a.bold != b.bold)
        return false;
    }
    return true;
  }
};

snapshot take(vterm_harness& h) {
  snapshot s;
  for (int r = 0; r < h.rows(); ++r)
    for (int c = 0; c < h.cols(); ++c) s.cells.push_back(h.cell_at(r, c));
  return s;
}

// Reads until the program has written nothing for quiet_ms.
void settle(vterm_harness& h, int quiet_ms) {
  std::size_t before = 0;
  do {
    before = h.output().size();
    h.pump(quiet_ms);
  } while (h.output().size() != before);
}

// ---- /proc ----

struct proc_figures {
  double cpu_ticks = 0;      // utime + stime
  double cpu_ns = -1;        // time on the CPU from schedstat, when the kernel keeps it
  long voluntary_switches = 0;
  long hwm_kb = 0;           // VmHWM
  long write_calls = -1;     // syscw from /proc/PID/io, where it may be read
};

proc_figures read_proc(pid_t pid) {
  proc_figures f;
  const std::string dir = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(dir + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are counted from ')'.
    const auto close = all.rfind(')');
    if (close != std::string::npos) {
      std::istringstream rest(all.substr(close + 2));
      std::vector<std::string> fields;
      std::string field;
      while (rest >> field) fields.push_back(field);
      // Fields 14 and 15 of the line; the state (field 3) is rest's first.
      if (fields.size() > 12) f.cpu_ticks = std::stod(fields[11]) + std::stod(fields[12]);
    }
  }
  {
    std::ifstream in(dir + "/schedstat");
    double ns = 0;
    if (in >> ns) f.cpu_ns = ns;
  }
  {
    std::ifstream io(dir + "/io");
    std::string line;
    while (std::getline(io, line))
      if (line.rfind("syscw:", 0) == 0) f.write_calls = std::stol(line.substr(6));
  }
  std::ifstream in(dir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.voluntary_switches = std::stol(line.substr(24));
    if (line.rfind("VmHWM:", 0) == 0) f.hwm_kb = std::stol(line.substr(6));
  }
  return f;
}

// ---- statistics ----

struct stats {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double quantile(double q) const {
    if (values.empty()) return NAN;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    // Nearest rank: the smallest value with at least q of the values at or below it.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
  }
  double median() const { return quantile(0.5); }
  double p95() const { return quantile(0.95); }
};

// ---- the programs ----

struct program {
  std::string name;
  std::vector<std::string> command;  // the peers' command lines
  bool kestrel = false;
  bool blank_file = false;           // KESTREL on a pilot file with no pilot named
  bool kitty = false;                // on a terminal that speaks the kitty keyboard protocol
  std::string binary;                // another build of KESTREL, to compare with
  std::string pilot_file;            // KESTREL's own, since the sessions run side by side
  bool logo = false;                 // KESTREL's title page comes before its menu
  bool wraps = false;                // Down on the last item goes to the first
  // Once the menu is up: the rows of its items and a column inside every item's bar.
  std::vector<int> item_rows;
  int probe_col = -1;
  look highlight;
  snapshot logo_screen, menu_screen, editing_screen;
};

std::string scratch_dir;
// Where the programs run, or -1: see pin_cpus.
int program_cpu = -1;

// The benchmark on one CPU and every program on another, the same for all: how long
// a wake-up takes depends on where the woken process runs and where its waker does,
// and left to the scheduler two starts of the same program differ by a fifth. On
// Linux only, whose affinity calls these are; elsewhere the scheduler decides.
void pin_cpus() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  // The last two: the first CPU takes most of the machine's interrupts.
  std::vector<int> cpus;
  for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 2; --c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  cpu_set_t own;
  CPU_ZERO(&own);
  CPU_SET(cpus[0], &own);
  if (sched_setaffinity(0, sizeof own, &own) == 0) program_cpu = cpus[1];
#endif
}

std::vector<std::string> peer_items() {
  // Ten items like the roster's eight pilots and its two commands, padded alike.
  std::vector<std::string> items;
  for (const auto& p : PILOTS) items.push_back(p);
  items.push_back("SAVE PILOTS");
  items.push_back("QUIT");
  return items;
}

// The same menu for each peer: a title, ten items, a box about the roster's size.
// dialog and whiptail take the same menu arguments: tag and text for each item.
program make_menu_peer(const char* name, std::vector<std::string> options) {
  program p;
  p.name = name;
  p.command = std::move(options);
  int tag = 1;
  for (const auto& item : peer_items()) {
    p.command.push_back(std::to_string(tag++));
    p.command.push_back(item);
  }
  return p;
}

program make_dialog() {
  return make_menu_peer("dialog", {"dialog", "--keep-tite", "--no-tags", "--title", "PILOT SELECTION/SAVE MENU",
                                   "--menu", "", "16", "34", "10"});
}

program make_whiptail() {
  return make_menu_peer("whiptail",
                        {"whiptail", "--notags", "--title", "PILOT SELECTION/SAVE MENU", "--menu", "", "16", "34", "10"});
}

program make_floor() {
  program p;
  p.name = "floor";
  p.command = {FLOOR_MENU_BINARY, "PILOT SELECTION/SAVE MENU"};
  for (const auto& item : peer_items()) p.command.push_back(item);
  return p;
}

// A fresh pilot file for every run, so nothing one run did is seen by the next.
bool write_pilot_file(const program& p) {
  pilot_builder b;
  if (!p.blank_file) {
    b.pattern();
    for (std::size_t i = 0; i < PILOTS.size(); ++i) {
      const int slot = static_cast<int>(i);
      b.name(slot, PILOTS[i]).missions_won(slot, 3);
    }
  }
  return write_file_bytes(p.pilot_file, b.bytes());
}

vterm_harness::options options_for(const program& p) {
  vterm_harness::options o;
  if (p.kestrel && !p.binary.empty()) {
    o.command = {p.binary, p.pilot_file};
  } else if (p.kestrel) {
    o.args = {p.pilot_file};
  } else {
    o.command = p.command;
  }
  o.kitty_keyboard = p.kitty;
  o.cpu = program_cpu;
  return o;
}

bool is_kestrel(const program& p) { return p.kestrel; }

// Where the menu's items stand: the rows holding their texts, in order, and the
// column of the first text, which every item's bar covers.
bool find_items(vterm_harness& h, program& p) {
  std::vector<std::string> texts = peer_items();
  if (is_kestrel(p)) {
    // The roster's ten selectable items: the eight pilots, save and quit.
    texts = PILOTS;
    if (p.blank_file)
      for (std::size_t i = 0; i < PILOTS.size(); ++i) texts[i] = "Pilot " + std::to_string(i + 1) + ":";
    texts.push_back("SAVE Your Edits");
    texts.push_back("<Esc>  QUIT -- BYE!");
  }
  p.item_rows.clear();
  int first_row = 0;
  for (const auto& t : texts) {
    bool found = false;
    for (int r = first_row; r < h.rows() && !found; ++r) {
      const std::string row = h.row_text(r);
      const auto at = row.find(t);
      // The whole word, not a prefix of a longer one.
      if (at == std::string::npos || (at + t.size() < row.size() && row[at + t.size()] != ' ')) continue;
      if (p.probe_col < 0) {
        // The text's column on the screen: the row is UTF-8, so count characters.
        int col = 0;
        for (std::size_t i = 0; i < at; ++i)
          if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
        p.probe_col = col;
      }
      p.item_rows.push_back(r);
      first_row = r + 1;
      found = true;
    }
    if (!found) return false;
  }
  // Where a name would stand, which every item's bar covers, as on a named file.
  constexpr int NAME_AFTER_LABEL = 10;  // "Pilot 1:  "
  if (p.blank_file) p.probe_col += NAME_AFTER_LABEL;
  return true;
}

bool menu_complete(vterm_harness& h, const program& p) { return take(h) == p.menu_screen; }

// Starts the program and brings it to its menu (through the logo for KESTREL).
bool to_menu(vterm_harness& h, const program& p) {
  if (!h.start()) return false;
  if (p.logo) {
    if (!h.wait_for([&] { return take(h) == p.logo_screen; }, WAIT_MS)) return false;
    h.key(VTERM_KEY_ENTER);
  }
  return h.wait_for([&] { return menu_complete(h, p); }, WAIT_MS);
}

// One run that learns each screen: the logo, the menu and which look its highlight
// has, and (for KESTREL) the editing menu.
bool calibrate(program& p) {
  if (is_kestrel(p) && !write_pilot_file(p)) return false;
  vterm_harness h(options_for(p));
  if (!h.start()) return false;
  settle(h, CALIBRATE_QUIET_MS);
  if (p.logo) {
    p.logo_screen = take(h);
    h.key(VTERM_KEY_ENTER);
    settle(h, CALIBRATE_QUIET_MS);
  }
  p.menu_screen = take(h);
  if (!find_items(h, p)) return false;
  // The first item starts highlighted; it must look unlike every other.
  p.highlight = look_at(h, p.item_rows[0], p.probe_col);
  for (std::size_t i = 1; i < p.item_rows.size(); ++i)
    if (look_at(h, p.item_rows[i], p.probe_col) == p.highlight) return false;
  if (is_kestrel(p) && !p.blank_file) {
    h.key(VTERM_KEY_ENTER);
    settle(h, CALIBRATE_QUIET_MS);
    p.editing_screen = take(h);
    if (p.editing_screen == p.menu_screen) return false;
  }
  return true;
}

struct results {
  stats key_ms, key_first_byte_ms, key_bytes, esc_ms, spawn_ms, logo_key_ms, first_frame_bytes, menu_frame_bytes,
      idle_cpu_percent, idle_wakeups, hwm_kb;
  long move_write_calls = 0;  // write calls over all the highlight moves
  bool write_calls_known = true;
  double idle_cpu_ticks_percent = NAN;  // over the whole idle time, from /proc/PID/stat
  // The program's CPU time over all its highlight moves, and their number.
  double move_cpu_ns = 0;
  int moves = 0;
  bool failed = false;
  std::string failure;
};

double ms_since(steady::time_point t0) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - t0).count()) / 1000.0;
}

void fail(results& r, const program& p, const std::string& what) {
  if (!r.failed) std::fprintf(stderr, "%s: %s\n", p.name.c_str(), what.c_str());
  r.failed = true;
  r.failure = what;
}

// One start: spawn to first frame, the logo's key to the menu, Esc, memory.
void one_start(const program& p, results& r) {
  if (is_kestrel(p) && !write_pilot_file(p)) return fail(r, p, "cannot write the pilot file");
  vterm_harness h(options_for(p));
  const auto t0 = steady::now();
  if (!h.start()) return fail(r, p, "cannot start");
  const snapshot& first = p.logo ? p.logo_screen : p.menu_screen;
  if (!h.wait_for([&] { return take(h) == first; }, WAIT_MS)) return fail(r, p, "first screen never complete");
  r.spawn_ms.add(ms_since(t0));
  r.first_frame_bytes.add(static_cast<double>(h.output().size()));
  if (p.logo) {
    settle(h, QUIET_MS);
    const std::size_t before = h.output().size();
    const auto t1 = steady::now();
    h.key(VTERM_KEY_ENTER);
    if (!h.wait_for([&] { return menu_complete(h, p); }, WAIT_MS)) return fail(r, p, "menu never complete");
    r.logo_key_ms.add(ms_since(t1));
    settle(h, QUIET_MS);
    r.menu_frame_bytes.add(static_cast<double>(h.output().size() - before));
  }
  settle(h, QUIET_MS);
  if (p.blank_file) {
    // An empty slot opens no editing menu: there is no Esc to time.
    r.hwm_kb.add(static_cast<double>(read_proc(h.pid()).hwm_kb));
    return;
  }
  if (is_kestrel(p)) {
    // Into the first pilot's editing menu and back to the roster with Esc.
    h.key(VTERM_KEY_ENTER);
    if (!h.wait_for([&] { return take(h) == p.editing_screen; }, WAIT_MS))
      return fail(r, p, "editing menu never complete");
    settle(h, QUIET_MS);
    const auto t2 = steady::now();
    h.key(VTERM_KEY_ESCAPE);
    if (!h.wait_for([&] { return menu_complete(h, p); }, WAIT_MS)) return fail(r, p, "Esc never back");
    r.esc_ms.add(ms_since(t2));
    settle(h, QUIET_MS);
    r.hwm_kb.add(static_cast<double>(read_proc(h.pid()).hwm_kb));
    return;  // the harness ends it
  }
  r.hwm_kb.add(static_cast<double>(read_proc(h.pid()).hwm_kb));
  // A peer's Esc leaves its menu: done when the terminal has its main screen back.
  const auto t2 = steady::now();
  h.key(VTERM_KEY_ESCAPE);
  if (!h.wait_for([&] { return !h.alt_screen(); }, WAIT_MS)) return fail(r, p, "Esc never left");
  r.esc_ms.add(ms_since(t2));
  vterm_harness::exit_result done;
  h.wait_exit(done, WAIT_MS);
}

bool highlighted(vterm_harness& h, const program& p, std::size_t item) {
  return look_at(h, p.item_rows[item], p.probe_col) == p.highlight;
}

// One program's menu, up for a block of presses. The sessions of all the programs
// are open side by side and pressed in turn, so a busy moment on the machine falls on
// each of them alike.
struct session {
  const program* p = nullptr;
  results* r = nullptr;
  std::unique_ptr<vterm_harness> h;
  std::size_t at = 0;  // the item highlighted
  proc_figures before_keys;
  int moves = 0;
};

bool open_session(session& s) {
  const program& p = *s.p;
  if (is_kestrel(p) && !write_pilot_file(p)) {
    fail(*s.r, p, "cannot write the pilot file");
    return false;
  }
  s.h = std::make_unique<vterm_harness>(options_for(p));
  if (!to_menu(*s.h, p)) {
    fail(*s.r, p, "menu never complete");
    return false;
  }
  settle(*s.h, QUIET_MS);
  // The program's CPU time over the presses (the way back up included for the
  // menus that do not wrap, which is why it is counted per move, up or down).
  s.before_keys = read_proc(s.h->pid());
  return true;
}

// One Down arrow, timed until the next item's bar is on the screen.
bool press_down(session& s, int n) {
  const program& p = *s.p;
  vterm_harness& h = *s.h;
  const std::size_t items = p.item_rows.size();
  if (s.at + 1 == items && !p.wraps) {
    // Back to the top, untimed.
    while (s.at > 0) {
      h.key(VTERM_KEY_UP);
      --s.at;
      ++s.moves;
      if (!h.wait_for([&] { return highlighted(h, p, s.at); }, WAIT_MS)) {
        fail(*s.r, p, "Up lost");
        return false;
      }
      settle(h, QUIET_MS);
    }
  }
  const std::size_t next = (s.at + 1) % items;
  const std::size_t before = h.output().size();
  const auto t0 = steady::now();
  h.key(VTERM_KEY_DOWN);
  // The first byte's arrival splits the time into the program's wake-up and work
  // before it writes, and the writing itself.
  if (!h.wait_for([&] { return h.output().size() > before; }, WAIT_MS)) {
    fail(*s.r, p, "Down unanswered");
    return false;
  }
  s.r->key_first_byte_ms.add(ms_since(t0));
  if (!h.wait_for([&] { return highlighted(h, p, next) && !highlighted(h, p, s.at); }, WAIT_MS)) {
    fail(*s.r, p, "Down lost after press " + std::to_string(n) + ", item " + std::to_string(s.at));
    return false;
  }
  s.r->key_ms.add(ms_since(t0));
  settle(h, QUIET_MS);
  s.r->key_bytes.add(static_cast<double>(h.output().size() - before));
  s.at = next;
  ++s.moves;
  return true;
}

// The presses' CPU time and write calls, then the idle time with the menu up.
void close_session(session& s, int idle_seconds) {
  results& r = *s.r;
  vterm_harness& h = *s.h;
  const proc_figures after_keys = read_proc(h.pid());
  if (after_keys.cpu_ns >= 0) {
    r.move_cpu_ns += after_keys.cpu_ns - s.before_keys.cpu_ns;
    r.moves += s.moves;
  }
  if (after_keys.write_calls >= 0 && s.before_keys.write_calls >= 0)
    r.move_write_calls += after_keys.write_calls - s.before_keys.write_calls;
  else
    r.write_calls_known = false;
  if (idle_seconds > 0) {
    // Idle: one-second windows with the menu up and nothing typed.
    const proc_figures start = read_proc(h.pid());
    proc_figures last = start;
    for (int i = 0; i < idle_seconds; ++i) {
      h.pump(1000);
      const proc_figures now = read_proc(h.pid());
      if (now.cpu_ns >= 0) r.idle_cpu_percent.add((now.cpu_ns - last.cpu_ns) / 1e9 * 100.0);
      r.idle_wakeups.add(static_cast<double>(now.voluntary_switches - last.voluntary_switches));
      last = now;
    }
    const double ticks = last.cpu_ticks - start.cpu_ticks;
    r.idle_cpu_ticks_percent = ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds * 100.0;
    r.hwm_kb.add(static_cast<double>(last.hwm_kb));
  }
  s.h.reset();
}

// A block of presses: every program's menu up, then one press each in turn.
void one_block(const std::vector<program>& programs, std::vector<results>& res, int presses, int idle_seconds) {
  std::vector<session> sessions;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (res[i].failed) continue;
    session s;
    s.p = &programs[i];
    s.r = &res[i];
    if (open_session(s)) sessions.push_back(std::move(s));
  }
  std::vector<bool> going(sessions.size(), true);
  for (int n = 0; n < presses; ++n)
    for (std::size_t i = 0; i < sessions.size(); ++i)
      if (going[i]) going[i] = press_down(sessions[i], n);
  // Idle one at a time: the others' menus are up but nothing reaches them.
  for (std::size_t i = 0; i < sessions.size(); ++i)
    if (going[i]) close_session(sessions[i], idle_seconds);
}

// ---- the table ----

std::string cell_text(const stats& s, int decimals) {
  if (s.values.empty()) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f / %.*f", decimals, s.median(), decimals, s.p95());
  return buf;
}

void print_row(const std::string& label, const std::vector<std::string>& cells) {
  std::printf("%-34s", label.c_str());
  for (const auto& c : cells) std::printf(" %19s", c.c_str());
  std::printf("\n");
}

double ratio(const stats& a, const stats& b) { return a.median() / b.median(); }

std::string ratio_text(double r) {
  if (std::isnan(r) || std::isinf(r)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f x", r);
  return buf;
}

void print_table(const std::vector<program>& programs, const std::vector<results>& res, int rounds,
                 int presses, int idle_seconds) {
  std::printf("kestrel_bench: %d starts and %d Down presses per program, %d s idle; median / p95\n",
              rounds, presses, idle_seconds);
  if (program_cpu >= 0)
    std::printf("every program on CPU %d, the benchmark on another\n", program_cpu);
  std::printf("\n");
  std::vector<std::string> names;
  for (const auto& p : programs) names.push_back(p.name);
  print_row("", names);
  const auto row = [&](const std::string& label, stats results::*field, int decimals) {
    std::vector<std::string> cells;
    for (const auto& r : res) cells.push_back(cell_text(r.*field, decimals));
    print_row(label, cells);
  };
  row("key to screen, Down (ms)", &results::key_ms, 2);
  row("  of which until the first byte (ms)", &results::key_first_byte_ms, 2);
  {
    std::vector<std::string> cells;
    for (const auto& r : res) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", r.move_cpu_ns / 1000.0 / r.moves);
      cells.push_back(r.moves == 0 ? "-" : buf);
    }
    print_row("  program's CPU per move (us)", cells);
  }
  {
    std::vector<std::string> cells;
    for (const auto& r : res) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(r.move_write_calls) / r.moves);
      cells.push_back(r.moves == 0 || !r.write_calls_known ? "-" : buf);
    }
    print_row("  write calls per move", cells);
  }
  row("Esc to menu gone/back (ms)", &results::esc_ms, 2);
  row("bytes per highlight move", &results::key_bytes, 0);
  row("bytes, first full frame (*)", &results::first_frame_bytes, 0);
  row("bytes, logo key to roster", &results::menu_frame_bytes, 0);
  row("start-up: spawn to frame (*) (ms)", &results::spawn_ms, 2);
  row("start-up: logo key to roster (ms)", &results::logo_key_ms, 2);
  row("idle CPU per 1 s window (%)", &results::idle_cpu_percent, 3);
  {
    std::vector<std::string> cells;
    for (const auto& r : res) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", r.idle_cpu_ticks_percent);
      cells.push_back(r.key_ms.values.empty() ? "-" : buf);
    }
    print_row("idle CPU, utime+stime (%)", cells);
  }
  row("idle wake-ups per second", &results::idle_wakeups, 1);
  row("peak resident memory (kB)", &results::hwm_kb, 0);
  std::printf("\n(*) KESTREL: its logo, the first thing it shows; the others have no logo,\n"
              "    so theirs is spawn until the menu is complete.\n");
  std::printf("Esc: KESTREL from its editing menu until the roster is back; the others leave\n"
              "    their menu, so theirs is until the terminal has its main screen back.\n");
  std::printf("blank file: KESTREL on a pilot file of zeros, the roster's eight lines\n"
              "    showing no name.\n");
  std::printf("kitty: KESTREL on a terminal that answers the kitty keyboard protocol's\n"
              "    question, so that Esc arrives as CSI 27 u.\n\n");

  const results& k = res[0];
  std::printf("%-34s %19s %19s %19s\n", "KESTREL's median over", "floor", "dialog", "whiptail");
  const auto ratios = [&](const std::string& label, stats results::*field) {
    std::printf("%-34s %19s %19s %19s\n", label.c_str(), ratio_text(ratio(k.*field, res[1].*field)).c_str(),
                ratio_text(ratio(k.*field, res[2].*field)).c_str(),
                ratio_text(ratio(k.*field, res[3].*field)).c_str());
  };
  ratios("key to screen", &results::key_ms);
  ratios("Esc", &results::esc_ms);
  ratios("bytes per highlight move", &results::key_bytes);
  ratios("bytes, first full frame", &results::first_frame_bytes);
  ratios("start-up to first frame", &results::spawn_ms);
  ratios("peak resident memory", &results::hwm_kb);

  // Idle CPU over the whole idle time, from the finer of the two clocks.
  double idle_total = 0;
  for (double v : k.idle_cpu_percent.values) idle_total += v;
  if (!k.idle_cpu_percent.values.empty()) idle_total /= static_cast<double>(k.idle_cpu_percent.values.size());
  else idle_total = k.idle_cpu_ticks_percent;

  std::printf("\ntargets\n");
  const auto target = [](const std::string& what, bool met, const std::string& figure) {
    std::printf("  %-52s %-6s %s\n", what.c_str(), met ? "met" : "MISSED", figure.c_str());
  };
  const double key_floor = ratio(k.key_ms, res[1].key_ms);
  target("key to screen median within 1.1 x the floor", key_floor <= 1.1, ratio_text(key_floor));
  const double start_floor = ratio(k.spawn_ms, res[1].spawn_ms);
  target("start-up to first frame within 1.5 x the floor", start_floor <= 1.5, ratio_text(start_floor));
  target("key to screen median below dialog and whiptail",
         k.key_ms.median() < res[2].key_ms.median() && k.key_ms.median() < res[3].key_ms.median(),
         ratio_text(ratio(k.key_ms, res[2].key_ms)) + ", " + ratio_text(ratio(k.key_ms, res[3].key_ms)));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f ms", k.esc_ms.median());
  target("Esc median under 30 ms", k.esc_ms.median() < MAX_ESC_MS, buf);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (!programs[i].kitty) continue;
    std::snprintf(buf, sizeof buf, "%.2f ms", res[i].esc_ms.median());
    target("Esc median at most 2 ms on a kitty-protocol terminal", res[i].esc_ms.median() <= MAX_KITTY_ESC_MS, buf);
  }
  std::snprintf(buf, sizeof buf, "%.0f bytes", k.key_bytes.median());
  target("bytes per highlight move no more than 122", k.key_bytes.median() <= BYTES_PER_MOVE_BEFORE, buf);
  std::snprintf(buf, sizeof buf, "%.3f %%", idle_total);
  target("idle CPU below 0.1 %", idle_total < 0.1, buf);
  std::snprintf(buf, sizeof buf, "%.1f a second", k.idle_wakeups.median());
  target("no wake-ups in an idle menu", k.idle_wakeups.median() == 0.0, buf);
  target("peak memory no more than dialog's", k.hwm_kb.median() <= res[2].hwm_kb.median(),
         ratio_text(ratio(k.hwm_kb, res[2].hwm_kb)));
  const results& blank = res[4];
  std::snprintf(buf, sizeof buf, "%.0f and %.0f (blank file)", k.key_bytes.median(), blank.key_bytes.median());
  target("bytes per highlight move at most 90", k.key_bytes.median() <= 90 && blank.key_bytes.median() <= 90, buf);
  std::snprintf(buf, sizeof buf, "%.0f", k.first_frame_bytes.median());
  target("first frame of the logo at most 1354 bytes", k.first_frame_bytes.median() <= 1354, buf);
  if (k.write_calls_known && k.moves > 0) {
    const double calls = static_cast<double>(k.move_write_calls) / k.moves;
    std::snprintf(buf, sizeof buf, "%.2f", calls);
    target("one write call per update", calls <= 1.0, buf);
  }
  for (std::size_t i = 0; i < res.size(); ++i)
    if (res[i].failed) std::printf("\n%s FAILED: %s\n", programs[i].name.c_str(), res[i].failure.c_str());
}

void show(program& p, int downs) {
  if (!calibrate(p)) std::fprintf(stderr, "%s: calibration failed\n", p.name.c_str());
  vterm_harness h(options_for(p));
  if (!to_menu(h, p)) {
    std::fprintf(stderr, "%s: menu never complete\n", p.name.c_str());
    return;
  }
  settle(h, CALIBRATE_QUIET_MS);
  std::string last_move;
  for (int i = 0; i < downs; ++i) {
    const std::size_t before = h.output().size();
    h.key(VTERM_KEY_DOWN);
    settle(h, CALIBRATE_QUIET_MS);
    last_move = h.output().substr(before);
  }
  std::map<std::string, char> legend;
  char next_mark = 'a';
  for (int r = 0; r < h.rows(); ++r) {
    std::string marks;
    for (int c = 0; c < h.cols(); ++c) {
      const look l = look_at(h, r, c);
      const std::string key = std::to_string(l.fg) + "/" + std::to_string(l.bg) + (l.reverse ? " rev" : "") +
                              (l.bold ? " bold" : "");
      if (!legend.count(key)) legend[key] = next_mark++;
      marks += legend[key];
    }
    std::printf("%2d |%s|  %s\n", r, h.row_text(r).c_str(), marks.c_str());
  }
  for (const auto& [key, mark] : legend) std::printf("  %c = fg/bg %s\n", mark, key.c_str());
  std::printf("items at rows");
  for (int r : p.item_rows) std::printf(" %d", r);
  std::printf(", probe column %d\n", p.probe_col);
  if (downs > 0) {
    // What the last Down made the program write, escapes spelled out.
    std::printf("last move, %zu bytes: ", last_move.size());
    for (const char ch : last_move) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == 0x1B) std::printf("\\e");
      else if (b < 0x20 || b >= 0x7F) std::printf("\\x%02x", b);
      else std::printf("%c", b);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 30, presses = 200, idle_seconds = 10, downs = 0;
  std::string show_name;
  std::vector<std::string> other_builds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--presses" && i + 1 < argc) presses = std::atoi(argv[++i]);
    else if (a == "--idle-seconds" && i + 1 < argc) idle_seconds = std::atoi(argv[++i]);
    else if (a == "--show" && i + 1 < argc) show_name = argv[++i];
    else if (a == "--downs" && i + 1 < argc) downs = std::atoi(argv[++i]);
    else if (a == "--compare" && i + 1 < argc) other_builds.push_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: kestrel_bench [--rounds N] [--presses N] [--idle-seconds N] [--show NAME [--downs N]] [--compare KESTREL_BINARY]...\n");
      return 2;
    }
  }
  char dir_template[] = "/tmp/kestrel-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  scratch_dir = dir_template;
  pin_cpus();

  program kestrel;
  kestrel.name = "KESTREL";
  kestrel.kestrel = true;
  kestrel.logo = true;
  kestrel.wraps = true;
  program blank = kestrel;
  blank.name = "blank file";
  blank.blank_file = true;
  program kitty = kestrel;
  kitty.name = "kitty";
  kitty.kitty = true;
  std::vector<program> programs = {kestrel, make_floor(), make_dialog(), make_whiptail(), blank, kitty};
  for (std::size_t i = 0; i < other_builds.size(); ++i) {
    program other = kestrel;
    other.name = "build " + std::to_string(i + 2);
    other.binary = other_builds[i];
    programs.push_back(other);
  }
  for (std::size_t i = 0; i < programs.size(); ++i)
    if (programs[i].kestrel) programs[i].pilot_file = scratch_dir + "/PILOT" + std::to_string(i) + ".NAM";
  int status = 0;
  if (!show_name.empty()) {
    for (auto& p : programs)
      if (p.name == show_name) show(p, downs);
  } else {
    std::vector<results> res(programs.size());
    for (std::size_t i = 0; i < programs.size(); ++i)
      if (!calibrate(programs[i])) fail(res[i], programs[i], "calibration failed");
    // Interleaved, so a busy spell on the machine falls on every program alike.
    for (int round = 0; round < rounds; ++round)
      for (std::size_t i = 0; i < programs.size(); ++i)
        if (!res[i].failed) one_start(programs[i], res[i]);
    // The presses in blocks, each a fresh start of every program, pressed in turn for
    // the same reason; the idle time follows the last block.
    constexpr int BLOCKS = 5;
    for (int block = 0; block < BLOCKS; ++block) {
      const int in_block = presses / BLOCKS + (block < presses % BLOCKS ? 1 : 0);
      one_block(programs, res, in_block, block + 1 == BLOCKS ? idle_seconds : 0);
    }
    print_table(programs, res, rounds, presses, idle_seconds);
    for (const auto& r : res)
      if (r.failed) status = 1;
  }
  for (const auto& p : programs)
    if (p.kestrel) std::remove(p.pilot_file.c_str());
  rmdir(scratch_dir.c_str());
  return status;
}
