// The terminal's capabilities through libtinfo alone: setupterm reads the entry,
// tigetstr and tigetnum copy out what the console uses, and tiparm (tparm, where
// the library is older) fills in parameters. Nothing of curses' screen layer is
// started.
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
  std::string name = term != nullptr ? term : "";
  if (setupterm(term != nullptr ? name.data() : nullptr, STDOUT_FILENO, &err) != 0) return false;
  terminal_caps c;
  c.cup = string_cap("cup");
  c.hpa = string_cap("hpa");
  c.vpa = string_cap("vpa");
  c.cuf = string_cap("cuf");
  c.cub = string_cap("cub");
  c.cuu = string_cap("cuu");
  c.cud = string_cap("cud");
  c.cuf1 = string_cap("cuf1");
  c.cub1 = string_cap("cub1");
  c.cuu1 = string_cap("cuu1");
  c.cr = string_cap("cr");
  c.clear = string_cap("clear");
  c.el = string_cap("el");
  c.ed = string_cap("ed");
  c.ech = string_cap("ech");
  c.rep = string_cap("rep");
  c.setaf = string_cap("setaf");
  c.setab = string_cap("setab");
  c.setf = string_cap("setf");
  c.setb = string_cap("setb");
  c.sgr0 = string_cap("sgr0");
  c.bold = string_cap("bold");
  c.blink = string_cap("blink");
  c.rev = string_cap("rev");
  c.smso = string_cap("smso");
  c.rmso = string_cap("rmso");
  c.smam = string_cap("smam");
  c.rmam = string_cap("rmam");
  c.ich = string_cap("ich");
  c.ich1 = string_cap("ich1");
  c.smir = string_cap("smir");
  c.rmir = string_cap("rmir");
  c.smcup = string_cap("smcup");
  c.rmcup = string_cap("rmcup");
  c.civis = string_cap("civis");
  c.cnorm = string_cap("cnorm");
  c.smkx = string_cap("smkx");
  c.rmkx = string_cap("rmkx");
  c.csr = string_cap("csr");
  c.bel = string_cap("bel");
  c.kmous = string_cap("kmous");
  c.xm = string_cap("XM");
  c.entry_rows = number_cap("lines");
  c.entry_cols = number_cap("cols");
  c.colours = number_cap("colors");
  c.pairs = number_cap("pairs");
  c.auto_margins = flag_cap("am");
  c.late_wrap = flag_cap("xenl");
  c.erases_in_colour = flag_cap("bce");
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
