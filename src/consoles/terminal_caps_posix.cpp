// The terminal's capabilities through libtinfo alone: setupterm reads the entry,
// a table names what the console uses and one loop copies it out, and tiparm (tparm,
// where the library is older) fills in parameters. Nothing of curses' screen layer
// is started.
#include "consoles/terminal_caps.h"

#include <term.h>
#include <unistd.h>
#undef back_tab  // term.h's name for the cbt string; here the key pc_key::back_tab

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int PAIRS_FULL = 16 * 8;  // every foreground on every background
constexpr int PAIRS_ANSI8 = 8 * 8;

// Padding ("$<5>", "$<2*/>") asks old terminals for a delay; no terminal in use
// needs it, and sent as text it would show.
std::string without_padding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// ncurses before 5.9 (macOS, OpenBSD) takes every name as a plain char *. It never
// writes through it, but a string literal cannot be passed there.
std::string writable(const char* name) { return name; }

std::string string_cap(const char* name) {
  const char* s = tigetstr(writable(name).data());
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(s);
}

int number_cap(const char* name) {
  const int n = tigetnum(writable(name).data());
  return n < 0 ? 0 : n;
}

bool flag_cap(const char* name) { return tigetflag(writable(name).data()) > 0; }

// One capability the console uses: its terminfo name and where it goes.
enum class cap_kind : unsigned char { string, number, flag, key };
struct cap_entry {
  constexpr cap_entry(const char* n, std::string terminal_caps::*m) : name(n), kind(cap_kind::string), text(m) {}
  constexpr cap_entry(const char* n, int terminal_caps::*m) : name(n), kind(cap_kind::number), number(m) {}
  constexpr cap_entry(const char* n, bool terminal_caps::*m) : name(n), kind(cap_kind::flag), flag(m) {}
  constexpr cap_entry(const char* n, pc_key k) : name(n), kind(cap_kind::key), key(k) {}
  const char* name;
  cap_kind kind;
  union {
    std::string terminal_caps::*text;
    int terminal_caps::*number;
    bool terminal_caps::*flag;
    pc_key key;
  };
};

using tc = terminal_caps;
constexpr cap_entry CAPS[] = {
    {"cup", &tc::cup},       {"hpa", &tc::hpa},       {"vpa", &tc::vpa},
    {"cuf", &tc::cuf},       {"cub", &tc::cub},       {"cuu", &tc::cuu},
    {"cud", &tc::cud},       {"cuf1", &tc::cuf1},     {"cub1", &tc::cub1},
    {"cuu1", &tc::cuu1},     {"cr", &tc::cr},         {"clear", &tc::clear},
    {"el", &tc::el},         {"ed", &tc::ed},
    {"ech", &tc::ech},       {"rep", &tc::rep},       {"setaf", &tc::setaf},
    {"setab", &tc::setab},   {"setf", &tc::setf},     {"setb", &tc::setb},
    {"sgr0", &tc::sgr0},     {"bold", &tc::bold},     {"blink", &tc::blink},
    {"rev", &tc::rev},       {"smso", &tc::smso},     {"rmso", &tc::rmso},
    {"smam", &tc::smam},     {"rmam", &tc::rmam},     {"ich", &tc::ich},
    {"ich1", &tc::ich1},     {"smir", &tc::smir},     {"rmir", &tc::rmir},
    {"smcup", &tc::smcup},   {"rmcup", &tc::rmcup},   {"civis", &tc::civis},
    {"cnorm", &tc::cnorm},   {"smkx", &tc::smkx},     {"rmkx", &tc::rmkx},
    {"csr", &tc::csr},       {"bel", &tc::bel},       {"kmous", &tc::kmous},
    {"XM", &tc::xm},         {"kbs", &tc::kbs},
    // numbers
    {"lines", &tc::entry_rows}, {"cols", &tc::entry_cols}, {"colors", &tc::colours}, {"pairs", &tc::pairs},
    // flags
    {"am", &tc::auto_margins}, {"xenl", &tc::late_wrap}, {"bce", &tc::erases_in_colour},
    // keys
    {"kf1", pc_key::f1},     {"kf2", pc_key::f2},     {"kf3", pc_key::f3},     {"kf4", pc_key::f4},
    {"kf5", pc_key::f5},     {"kf6", pc_key::f6},     {"kf7", pc_key::f7},     {"kf8", pc_key::f8},
    {"kf9", pc_key::f9},     {"kf10", pc_key::f10},   {"kf11", pc_key::f11},   {"kf12", pc_key::f12},
    {"kich1", pc_key::insert}, {"kdch1", pc_key::del}, {"khome", pc_key::home}, {"kend", pc_key::end},
    {"kpp", pc_key::page_up}, {"knp", pc_key::page_down}, {"kcbt", pc_key::back_tab},
    {"kcuu1", pc_key::up},   {"kcud1", pc_key::down}, {"kcub1", pc_key::left}, {"kcuf1", pc_key::right},
};

// Whether a capability can be given numbers: a %s or %l takes its parameter as a
// string, and given a number the terminfo library reads memory through it and
// crashes. A hostile or broken entry is the only source of one.
bool takes_numbers_only(const std::string& cap) {
  for (std::size_t i = 0; i + 1 < cap.size(); ++i) {
    if (cap[i] != '%') continue;
    const char op = cap[++i];
    if (op == 's' || op == 'l') return false;
  }
  return true;
}

// The capabilities that are expanded with parameters count as missing where they
// cannot be expanded safely; the terminal is then refused as one without them.
void drop_unexpandable(terminal_caps& c) {
  std::string* const expanded[] = {&c.cup, &c.hpa, &c.vpa, &c.cuf, &c.cub, &c.cuu, &c.cud, &c.ech,
                                   &c.rep, &c.setaf, &c.setab, &c.setf, &c.setb, &c.csr, &c.ich};
  for (std::string* cap : expanded)
    if (!takes_numbers_only(*cap)) cap->clear();
}

// Each rule once: which type stands in for which.
struct relative {
  const char* term;
  const char* stand_in;
};
constexpr relative RELATIVES[] = {
    {"tmux-256color", "screen-256color"},
    {"screen-256color", "xterm-256color"},
    {"tmux", "screen"},
};
constexpr const char* DIRECT = "-direct";  // xterm-direct, xterm-direct256, ...

// setupterm for one name, never writing to the terminal; false when terminfo has no
// such entry (or no database).
bool set_up(const std::string& term) {
  int err = 0;
  std::string name = term;
  return setupterm(name.data(), STDOUT_FILENO, &err) == 0;
}

}  // namespace

colour_depth terminal_caps::depth() const {
  if (colours > 256 && pairs > PAIRS_FULL) return colour_depth::direct;
  if (colours >= 256 && pairs > PAIRS_FULL) return colour_depth::cube256;
  if (colours >= 16 && pairs > PAIRS_FULL) return colour_depth::ansi16;
  return colour_depth::ansi8;
}

bool terminal_caps::usable() const {
  return !cup.empty() && colours >= 8 && pairs >= PAIRS_ANSI8 && (!setaf.empty() || !setf.empty());
}

std::vector<std::string> terminal_relatives(const std::string& term) {
  std::vector<std::string> out;
  std::string name = term;
  for (;;) {
    std::string next;
    const std::size_t direct = name.rfind(DIRECT);
    if (direct != std::string::npos && direct > 0) next = name.substr(0, direct) + "-256color";
    for (const relative& r : RELATIVES)
      if (next.empty() && name == r.term) next = r.stand_in;
    if (next.empty()) return out;
    out.push_back(next);
    name = std::move(next);
  }
}

bool load_terminal_caps(const char* term, terminal_caps& out) {
  const char* named = term != nullptr ? term : std::getenv("TERM");
  if (named == nullptr || *named == '\0') return false;
  std::string entry = named;
  if (!set_up(entry)) {
    const std::vector<std::string> relatives = terminal_relatives(entry);
    const auto found = std::find_if(relatives.begin(), relatives.end(), set_up);
    if (found == relatives.end()) return false;
    entry = *found;
  }
  terminal_caps c;
  for (const cap_entry& e : CAPS) {
    switch (e.kind) {
      case cap_kind::string: c.*e.text = string_cap(e.name); break;
      case cap_kind::number: c.*e.number = number_cap(e.name); break;
      case cap_kind::flag: c.*e.flag = flag_cap(e.name); break;
      case cap_kind::key: {
        std::string bytes = string_cap(e.name);
        if (!bytes.empty()) c.keys.push_back({std::move(bytes), e.key});
        break;
      }
    }
  }
  drop_unexpandable(c);
  c.entry = std::move(entry);
  del_curterm(cur_term);
  out = std::move(c);
  return true;
}

std::string cap_expand(const std::string& cap, int p1, int p2) {
  if (cap.find('%') == std::string::npos) return without_padding(cap.c_str());
#ifdef KESTREL_HAVE_TIPARM
  const char* s = tiparm(cap.c_str(), p1, p2);
#else
  // tparm, where tiparm is missing (ncurses before 5.9), takes nine long parameters.
  std::string text = cap;
  const char* s = tparm(text.data(), long{p1}, long{p2}, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
#endif
  return s != nullptr ? without_padding(s) : std::string();
}
