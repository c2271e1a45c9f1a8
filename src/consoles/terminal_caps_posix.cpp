// The terminal's capabilities through libtinfo alone: setupterm reads the entry,
// a table names what the console uses and one loop copies it out, and tiparm fills in
// parameters. Nothing of curses' screen layer is started.
#include "consoles/terminal_caps.h"

#include <term.h>
#include <unistd.h>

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

std::string string_cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(s);
}

int number_cap(const char* name) {
  const int n = tigetnum(name);
  return n < 0 ? 0 : n;
}

bool flag_cap(const char* name) { return tigetflag(name) > 0; }

// One capability the console uses: its terminfo name and where it goes.
enum class cap_kind : unsigned char { string, number, flag };
struct cap_entry {
  constexpr cap_entry(const char* n, std::string terminal_caps::*m) : name(n), kind(cap_kind::string), text(m) {}
  constexpr cap_entry(const char* n, int terminal_caps::*m) : name(n), kind(cap_kind::number), number(m) {}
  constexpr cap_entry(const char* n, bool terminal_caps::*m) : name(n), kind(cap_kind::flag), flag(m) {}
  const char* name;
  cap_kind kind;
  union {
    std::string terminal_caps::*text;
    int terminal_caps::*number;
    bool terminal_caps::*flag;
  };
};

using tc = terminal_caps;
constexpr cap_entry CAPS[] = {
    {"cup", &tc::cup},       {"hpa", &tc::hpa},       {"vpa", &tc::vpa},
    {"cuf", &tc::cuf},       {"cub", &tc::cub},       {"cuu", &tc::cuu},
    {"cud", &tc::cud},       {"cuf1", &tc::cuf1},     {"cub1", &tc::cub1},
    {"cuu1", &tc::cuu1},     {"cr", &tc::cr},         {"clear", &tc::clear},
    {"ech", &tc::ech},       {"rep", &tc::rep},       {"setaf", &tc::setaf},
    {"setab", &tc::setab},   {"setf", &tc::setf},     {"setb", &tc::setb},
    {"sgr0", &tc::sgr0},     {"bold", &tc::bold},     {"blink", &tc::blink},
    {"rev", &tc::rev},       {"smso", &tc::smso},     {"rmso", &tc::rmso},
    {"smam", &tc::smam},     {"rmam", &tc::rmam},     {"ich", &tc::ich},
    {"ich1", &tc::ich1},     {"smir", &tc::smir},     {"rmir", &tc::rmir},
    {"smcup", &tc::smcup},   {"rmcup", &tc::rmcup},   {"civis", &tc::civis},
    {"cnorm", &tc::cnorm},   {"smkx", &tc::smkx},     {"rmkx", &tc::rmkx},
    {"csr", &tc::csr},       {"bel", &tc::bel},       {"kmous", &tc::kmous},
    {"XM", &tc::xm},
    // numbers
    {"lines", &tc::entry_rows}, {"cols", &tc::entry_cols}, {"colors", &tc::colours}, {"pairs", &tc::pairs},
    // flags
    {"am", &tc::auto_margins}, {"xenl", &tc::late_wrap}, {"bce", &tc::erases_in_colour},
};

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

bool load_terminal_caps(const char* term, terminal_caps& out) {
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != 0) return false;
  terminal_caps c;
  for (const cap_entry& e : CAPS) {
    switch (e.kind) {
      case cap_kind::string: c.*e.text = string_cap(e.name); break;
      case cap_kind::number: c.*e.number = number_cap(e.name); break;
      case cap_kind::flag: c.*e.flag = flag_cap(e.name); break;
    }
  }
  del_curterm(cur_term);
  out = std::move(c);
  return true;
}

std::string cap_expand(const std::string& cap, int p1, int p2) {
  if (cap.find('%') == std::string::npos) return without_padding(cap.c_str());
  const char* s = tiparm(cap.c_str(), p1, p2);
  return s != nullptr ? without_padding(s) : std::string();
}
