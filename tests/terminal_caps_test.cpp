// What terminfo tells of each terminal type users have: whether the screen can be
// shown, at which colour depth, and the strings the renderer builds on.
#include "consoles/terminal_caps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "consoles/input_decoder.h"
#include "private_terminfo.h"
#include "scratch_dir.h"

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

// ---- a terminal type terminfo lacks ----

TEST(TerminalCaps, RelativesStandInForATypeTerminfoLacks) {
  struct row {
    const char* term;
    std::vector<std::string> relatives;
  };
  const row rows[] = {
      {"tmux-256color", {"screen-256color", "xterm-256color"}},
      {"screen-256color", {"xterm-256color"}},
      {"tmux", {"screen"}},
      {"xterm-direct", {"xterm-256color"}},
      {"xterm-direct256", {"xterm-256color"}},
      {"tmux-direct", {"tmux-256color", "screen-256color", "xterm-256color"}},
      {"xterm-256color", {}},
      {"vt220", {}},
      {"-direct", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.term);
    EXPECT_EQ(terminal_relatives(r.term), r.relatives);
  }
}

namespace {

// A terminfo folder of our own, holding the entries named, compiled with tic from
// the system's descriptions; each as NAME=SOURCE (the entry NAME, as SOURCE is
// described) or just NAME.
std::string compile_terminfo(const std::string& dir, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    const auto eq = e.find('=');
    const std::string name = e.substr(0, eq), source = eq == std::string::npos ? e : e.substr(eq + 1);
    const std::string src = dir + "/" + name + ".src";
    const std::string command = "infocmp -x -1 '" + source + "' | sed '1,/^[^#]/s/^[^#|]*|/" + name +
                                "|/' > '" + src + "' && tic -x -o '" + dir + "' '" + src + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "tic could not compile " + name;
  }
  return "";
}

}  // namespace

// The fallback as it runs: a type that no database has (…-direct) is read as its
// relative from a TERMINFO folder made here, and with no relative there it fails.
TEST(TerminalCaps, MissingEntryIsReadAsItsNearestRelative) {
  scratch_dir dir("terminfo");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(compile_terminfo(dir.path(), {"kestrel-test-256color=xterm-256color"}), "");
  const char* old = std::getenv("TERMINFO");
  const std::string saved = old != nullptr ? old : "";
  setenv("TERMINFO", dir.path().c_str(), 1);
  terminal_caps caps;
  const bool found = load_terminal_caps("kestrel-test-direct", caps);
  terminal_caps none;
  const bool none_found = load_terminal_caps("kestrel-none-direct", none);
  if (old != nullptr) setenv("TERMINFO", saved.c_str(), 1); else unsetenv("TERMINFO");
  ASSERT_TRUE(found);
  EXPECT_EQ(caps.entry, "kestrel-test-256color");
  EXPECT_TRUE(caps.usable());
  EXPECT_EQ(caps.depth(), colour_depth::cube256);
  EXPECT_FALSE(none_found);
}

namespace {

constexpr int NO_NAMESPACE = 77;

bool write_text(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return done;
}

// Loads term in a child that sees only folder as its terminfo: a user and mount
// namespace of its own, where the folder is mounted over the system's terminfo
// directories. The entry it read, "" for none, or nullopt where this machine gives
// no such namespaces.
std::optional<std::string> entry_seen_with_only(const std::string& folder, const char* term) {
#ifndef __linux__
  static_cast<void>(folder);
  static_cast<void>(term);
  return std::nullopt;  // user and mount namespaces are Linux's
#else
  int out[2];
  if (pipe(out) != 0) return std::string("no pipe");
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(NO_NAMESPACE);
    write_text("/proc/self/setgroups", "deny");
    if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(NO_NAMESPACE);
    for (const char* system_dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
      if (access(system_dir, F_OK) == 0 && mount(folder.c_str(), system_dir, nullptr, MS_BIND, nullptr) != 0)
        _exit(NO_NAMESPACE);
    }
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    setenv("HOME", folder.c_str(), 1);
    terminal_caps caps;
    const std::string seen = load_terminal_caps(term, caps) ? caps.entry : "";
    (void)!write(out[1], seen.data(), seen.size());
    _exit(0);
  }
  close(out[1]);
  std::string seen;
  char buf[256];
  ssize_t n = 0;
  while ((n = read(out[0], buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == NO_NAMESPACE) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("child failed");
  return seen;
#endif
}

}  // namespace

// tmux 3.3 and later set TERM=tmux-256color, which older terminfo databases (macOS's)
// lack: with only a folder that lacks it, KESTREL reads screen-256color, then
// xterm-256color, and fails only with neither.
TEST(TerminalCaps, TmuxTypeWithoutItsEntryIsReadAsScreensOrXterms) {
  struct row {
    const char* name;
    std::vector<std::string> folder;
    const char* entry;
  };
  const row rows[] = {
      {"screen's and xterm's there", {"screen-256color", "xterm-256color"}, "screen-256color"},
      {"only xterm's", {"xterm-256color"}, "xterm-256color"},
      {"neither", {"vt220"}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir dir("terminfo");
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(compile_terminfo(dir.path(), r.folder), "");
    const std::optional<std::string> seen = entry_seen_with_only(dir.path(), "tmux-256color");
    if (!seen) GTEST_SKIP() << "no user and mount namespaces here to hide the system's terminfo";
    EXPECT_EQ(*seen, r.entry);
  }
}

// The entry's key strings, as load_terminal_caps reads them, are what the decoder
// goes by: on FreeBSD's console (cons25, from ncurses-term) ESC [ M is F1 and 0x7F
// Delete; on xterm both stay as xterm has them.
TEST(TerminalCaps, EntryKeysReachTheDecoder) {
  struct row {
    const char* term;
    std::vector<std::uint16_t> codes;  // of ESC [ M, 0x7F, ESC [ L, with the mouse off
  };
  const row rows[] = {
      {"cons25", {0x3B00, 0x5300, 0x5200}},
      {"xterm-256color", {0x0E08}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.term);
    terminal_caps caps;
    ASSERT_TRUE(load_terminal_caps(r.term, caps)) << "no entry (cons25 is in ncurses-term)";
    input_decoder decoder;
    decoder.use_entry_keys(caps.keys);
    const std::string bytes = "\x1b[M\x7f\x1b[L";
    std::vector<input_event> events;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0, events);
    decoder.expire(1000, events);
    std::vector<std::uint16_t> codes;
    for (const input_event& ev : events) codes.push_back(ev.key);
    EXPECT_EQ(codes, r.codes);
  }
}
