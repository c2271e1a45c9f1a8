// What terminfo tells of each terminal type users have: whether the screen can be
// shown, at which colour depth, and the strings the renderer builds on.
#include "consoles/terminal_caps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "private_terminfo.h"

namespace {

struct caps_case {
  const char* term;
  colour_depth depth;
  bool erases_in_colour;  // bce
  bool repeats;           // rep
  const char* light_cyan_fg;  // setaf for the colour the renderer sends CGA 11 as
  int light_cyan_number;
};

const caps_case TERMINALS[] = {
    {"xterm-256color", colour_depth::cube256, true, true, "\033[38;5;87m", 87},
    {"xterm-16color", colour_depth::ansi16, true, true, "\033[96m", 14},
    {"xterm", colour_depth::ansi8, true, true, "\033[36m", 6},
    {"screen", colour_depth::ansi8, false, false, "\033[36m", 6},
    {"screen-256color", colour_depth::cube256, false, false, "\033[38;5;87m", 87},
    {"tmux-256color", colour_depth::cube256, false, false, "\033[38;5;87m", 87},
    {"linux", colour_depth::ansi8, true, false, "\033[36m", 6},
};

}  // namespace

TEST(TerminalCaps, EveryTerminalTypeOfTheUsersCanShowTheScreen) {
  for (const caps_case& c : TERMINALS) {
    SCOPED_TRACE(c.term);
    terminal_caps caps;
    ASSERT_TRUE(load_terminal_caps(c.term, caps));
    EXPECT_TRUE(caps.usable());
    EXPECT_EQ(caps.depth(), c.depth);
    EXPECT_EQ(caps.erases_in_colour, c.erases_in_colour);
    EXPECT_EQ(!caps.rep.empty(), c.repeats);
    EXPECT_TRUE(caps.auto_margins && caps.late_wrap) << "the bottom-right cell is drawn plainly";
    EXPECT_EQ(cap_expand(caps.cup, 10, 23), "\033[11;24H");
    EXPECT_EQ(cap_expand(caps.setaf, c.light_cyan_number), c.light_cyan_fg);
    EXPECT_FALSE(caps.sgr0.empty());
    EXPECT_FALSE(caps.civis.empty());
    EXPECT_FALSE(caps.cnorm.empty());
  }
}

TEST(TerminalCaps, TerminalsThatCannotShowTheScreenAreRefused) {
  struct refused_case {
    const char* term;
    bool known;
  };
  const refused_case cases[] = {
      {"dumb", true},    // no cursor addressing
      {"vt100", true},   // no colours
      {"kestrel-no-such-terminal", false},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.term);
    terminal_caps caps;
    EXPECT_EQ(load_terminal_caps(c.term, caps), c.known);
    if (c.known) {
      EXPECT_FALSE(caps.usable());
    }
  }
}

TEST(TerminalCaps, PaddingNeverReachesTheTerminal) {
  EXPECT_EQ(cap_expand("\033[%p1%dX$<5>", 3), "\033[3X");
  EXPECT_EQ(cap_expand("\033[H\033[J$<50/>"), "\033[H\033[J");
  EXPECT_EQ(cap_expand("$100"), "$100");  // a dollar not opening padding stays
  terminal_caps vt100;
  ASSERT_TRUE(load_terminal_caps("vt100", vt100));
  EXPECT_EQ(vt100.clear.find("$<"), std::string::npos);
}

// An entry whose string takes a parameter as text (%s, %l) would have the terminfo
// library read memory through a number: such a capability counts as missing, and a
// terminal left without cursor addressing or colours is refused.
TEST(TerminalCaps, CapabilityThatTakesTextForANumberCountsAsMissing) {
  struct hostile_case {
    const char* name;
    const char* cap;  // as written in the entry's source
    std::string terminal_caps::*field;
    bool usable;
  };
  const hostile_case cases[] = {
      {"kestrel-hostile-cup", "cup=\\E[%p1%s;%p2%dH", &terminal_caps::cup, false},
      {"kestrel-hostile-setaf", "setaf=\\E[38;5;%p1%sm", &terminal_caps::setaf, false},
      {"kestrel-hostile-setab", "setab=\\E[48;5;%p1%lm", &terminal_caps::setab, true},
      {"kestrel-hostile-csr", "csr=\\E[%p1%s;%p2%dr", &terminal_caps::csr, true},
      {"kestrel-hostile-rep", "rep=%p1%c\\E[%p2%sb", &terminal_caps::rep, true},
      {"kestrel-hostile-hpa", "hpa=\\E[%p1%{1}%+%sG", &terminal_caps::hpa, true},
  };
  std::string source;
  for (const hostile_case& c : cases)
    source += std::string(c.name) + "|hostile entry,\n\t" + c.cap + ", use=xterm-256color,\n";
  const std::string dir = private_terminfo(source);
  if (dir.empty()) GTEST_SKIP() << "no tic, or it refused the entries";
  const char* old = std::getenv("TERMINFO");
  const std::string saved = old != nullptr ? old : "";
  setenv("TERMINFO", dir.c_str(), 1);
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_caps caps;
    ASSERT_TRUE(load_terminal_caps(c.name, caps));
    EXPECT_EQ(caps.*c.field, "");
    EXPECT_EQ(caps.usable(), c.usable);
  }
  if (old != nullptr) setenv("TERMINFO", saved.c_str(), 1); else unsetenv("TERMINFO");
  remove_private_terminfo(dir);
}
