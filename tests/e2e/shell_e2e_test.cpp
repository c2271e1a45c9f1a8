// The real kestrel binary in a pseudo-terminal: what the user sees and what the
// terminal is left with, from the help text to the logo and the way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/vterm_harness.h"
#include "private_terminfo.h"
#include "program_texts.h"
#include "scratch_dir.h"

namespace {

constexpr int WAIT_MS = 5000;
// No such file exists, so the run ends at the pilot menu with status 255.
const std::string MISSING_FILE = "/nonexistent/kestrel-e2e/COMANCHE.NAM";
constexpr int STATUS_FILE_NOT_OPENED = 255;

// CGA colour numbers.
constexpr int BLACK = 0, CYAN = 3, MAGENTA = 5, LIGHT_BLUE = 9, LIGHT_MAGENTA = 13;

// The logo's lines on the screen: one row and column more than inside its window.
struct logo_line {
  int row, col, fg;
  const char* text;
};
constexpr logo_line LOGO[] = {
    {4, 32, LIGHT_BLUE, "C O M A N C H E"},
    {6, 24, LIGHT_BLUE, "M A X I M U M    O V E R K I L L"},
    {23, 27, CYAN, "by  DADE RAVUR  DADIVUVIZ"},
    {11, 23, LIGHT_MAGENTA, "P I L O T    F I L E    E D I T O R"},
    {14, 18, MAGENTA, "F O R    T H E    O R I G I N A L    G A M E ,"},
    {16, 20, MAGENTA, "M I S S I O N    D I S K    S E T   # 1 ,"},
    {18, 15, MAGENTA, "O V E R   T H E    E D G E ,    A N D   C D R O M ."},
};

const std::string EARLIER = "user@host:~$ kestrel COMANCHE.NAM";
// Printed as "\n\n%s\n\n" on the restored screen, so two rows below the shell's line.
const std::string NOT_FOUND = "ERR -- Your File Could Not Be Found/Opened!";
constexpr int NOT_FOUND_ROW = 3;

vterm_harness::options run_on(std::vector<std::string> args) {
  vterm_harness::options o;
  o.args = std::move(args);
  o.earlier_text = EARLIER + "\r\n";
  return o;
}

// The text at row, col, as long as the ASCII text expected there.
std::string shown(vterm_harness& h, int row, int col, const std::string& expected) {
  return h.text_at(row, col, static_cast<int>(expected.size()));
}

testing::AssertionResult text_is(vterm_harness& h, int row, int col, const std::string& expected) {
  const std::string text = shown(h, row, col, expected);
  if (text == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "at " << row << "," << col << ": \"" << text << "\", expected \""
                                     << expected << "\"";
}

// Every line of the logo is on the screen, down to the frame's last corner.
bool logo_up(vterm_harness& h) {
  return h.wait_for(
      [&] {
        if (h.rows() >= 25 && h.cell_at(24, 79).ch != U'╝') return false;
        for (const logo_line& line : LOGO)
          if (shown(h, line.row, line.col, line.text) != line.text) return false;
        return true;
      },
      WAIT_MS);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temp_path(const char* name) {
  return ::testing::TempDir() + "kestrel_e2e_" + std::to_string(getpid()) + "_" + name;
}

// Checks that the terminal is as the user had it: main screen with its old text,
// cursor shown, no mouse reports, line editing and echo on.
void expect_terminal_given_back(vterm_harness& h) {
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(h.cursor_visible());
  EXPECT_TRUE(text_is(h, 0, 0, EARLIER));
  EXPECT_TRUE(h.mode_set_then_reset(1003)) << "any-event mouse left on";
  EXPECT_TRUE(h.mode_set_then_reset(1049)) << "alternate screen not left";
  EXPECT_TRUE(h.cooked_mode());
}

}  // namespace

TEST(ShellEndToEnd, HelpIsPrintedOnTheTerminalWithStatusZero) {
  struct help_case {
    const char* name;
    std::vector<std::string> args;
  };
  const help_case cases[] = {{"no argument", {}}, {"-?", {"-?"}}};
  for (const help_case& c : cases) {
    SCOPED_TRACE(c.name);
    vterm_harness h(run_on(c.args));
    ASSERT_TRUE(h.start());
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    // The screen is cleared first; tabs stop every eight columns.
    EXPECT_TRUE(text_is(h, 2, 32, "KESTREL VER 1.1"));
    EXPECT_TRUE(text_is(h, 3, 27, "(by Dade Ravur Dadivuviz)"));
    EXPECT_TRUE(text_is(h, 5, 8, "KESTREL is a Pilot File EDITOR for use with Novalogic's COMANCHE"));
    EXPECT_TRUE(text_is(h, 14, 18, "USAGE:  kestrel [pilot filename],"));
    EXPECT_TRUE(text_is(h, 16, 24, "the name of any renamed pilot file."));
    EXPECT_EQ(h.count_in_output("\033[?1049h"), 0u) << "the help must not take over the screen";
  }
}

TEST(ShellEndToEnd, HelpToAFileIsThePlainText) {
  vterm_harness::options o = run_on({"-?"});
  o.stdout_path = temp_path("help.txt");
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(o.stdout_path), HELP_TEXT);
  std::remove(o.stdout_path.c_str());
}

TEST(ShellEndToEnd, ScreenThatCannotHoldTheDosScreenIsRefused) {
  const std::string hostile = private_terminfo(
      "kestrel-hostile-cup|cup taking text,\n\tcup=\\E[%p1%s;%p2%sH, use=xterm-256color,\n"
      "kestrel-hostile-setaf|setaf taking text,\n\tsetaf=\\E[38;5;%p1%sm, use=xterm-256color,\n");
  if (hostile.empty()) GTEST_SKIP() << "no tic";
  struct refuse_case {
    const char* name;
    int rows, cols;
    std::map<std::string, std::optional<std::string>> env;
    bool stdout_to_file;
  };
  const refuse_case cases[] = {
      {"79 columns", 25, 79, {}, false},
      {"23 rows", 23, 80, {}, false},
      {"standard output not a terminal", 25, 80, {}, true},
      {"unknown terminal type", 25, 80, {{"TERM", "kestrel-no-such-terminal"}}, false},
      {"no terminal type", 25, 80, {{"TERM", std::nullopt}}, false},
      {"no colours", 25, 80, {{"TERM", "vt100"}}, false},
      // Entries that would crash the terminfo library: cursor addressing and colours
      // that take their number as text.
      {"cursor addressing with %s", 25, 80, {{"TERM", "kestrel-hostile-cup"}, {"TERMINFO", hostile}}, false},
      {"colours with %s", 25, 80, {{"TERM", "kestrel-hostile-setaf"}, {"TERMINFO", hostile}}, false},
  };
  for (const refuse_case& c : cases) {
    SCOPED_TRACE(c.name);
    vterm_harness::options o = run_on({MISSING_FILE});
    o.rows = c.rows;
    o.cols = c.cols;
    o.env = c.env;
    if (c.stdout_to_file) o.stdout_path = temp_path("refused.txt");
    vterm_harness h(o);
    ASSERT_TRUE(h.start());
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    if (c.stdout_to_file) {
      EXPECT_EQ(read_file(o.stdout_path), INIT_FAILURE_TEXT);
      std::remove(o.stdout_path.c_str());
      EXPECT_EQ(h.output(), "") << "nothing may reach the terminal";
    } else {
      // Printed below the shell's line, on a terminal that was never taken over.
      EXPECT_TRUE(text_is(h, 2, 0, "ERR - Unable to INIT the WINDOWING SYSTEM."));
      EXPECT_TRUE(text_is(h, 3, 8, "This routine needs an 80x25 color text screen."));
      EXPECT_EQ(h.count_in_output("\033[?1049h"), 0u);
      EXPECT_TRUE(h.cooked_mode());
    }
  }
  remove_private_terminfo(hostile);
}

// A terminal of hostile size (LINES and COLUMNS at 100000, or the kernel's largest,
// 65535) without bce used to have its margin built as one string the size of the
// screen: gigabytes, then an abort. Under a limit far below that it runs as usual.
TEST(ShellEndToEnd, HugeTerminalRunsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
  constexpr std::size_t LIMIT = std::size_t{256} << 20;
  for (const char* size : {"100000", "65535"}) {
    SCOPED_TRACE(size);
    vterm_harness::options o = run_on({MISSING_FILE});
    o.env["TERM"] = "screen";
    o.env["LINES"] = size;
    o.env["COLUMNS"] = size;
    o.memory_limit_bytes = LIMIT;
    vterm_harness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_for_text(4, 32, "C O M A N C H E", WAIT_MS));
    h.key(VTERM_KEY_ESCAPE);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
    EXPECT_LT(h.output().size(), std::size_t{64} << 10) << "the margin was painted cell by cell";
  }
#endif
}

TEST(ShellEndToEnd, EightyByTwentyFourTerminalRuns) {
  vterm_harness::options o = run_on({MISSING_FILE});
  o.rows = 24;
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(logo_up(h));
  EXPECT_TRUE(text_is(h, 23, 27, "by  DADE RAVUR  DADIVUVIZ"));
  h.key(VTERM_KEY_ESCAPE);
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
  expect_terminal_given_back(h);
  EXPECT_TRUE(text_is(h, NOT_FOUND_ROW, 0, NOT_FOUND));
}

TEST(ShellEndToEnd, LogoLooksAsDrawnOnThePcScreen) {
  vterm_harness h(run_on({MISSING_FILE}));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(logo_up(h));
  EXPECT_TRUE(h.alt_screen());
  EXPECT_FALSE(h.cursor_visible());
  for (const logo_line& line : LOGO) {
    SCOPED_TRACE(line.text);
    EXPECT_TRUE(text_is(h, line.row, line.col, line.text));
    for (int i = 0; line.text[i] != '\0'; ++i) {
      const auto c = h.cell_at(line.row, line.col + i);
      EXPECT_EQ(c.fg, line.fg) << "column " << line.col + i;
      EXPECT_EQ(c.bg, BLACK) << "column " << line.col + i;
      EXPECT_FALSE(c.blink);
    }
  }
  // The double border is there, black on black; the blank interior is black too.
  struct glyph_case {
    int row, col;
    char32_t ch;
  };
  const glyph_case border[] = {{0, 0, U'╔'}, {0, 40, U'═'}, {0, 79, U'╗'}, {12, 0, U'║'},
                               {12, 79, U'║'}, {24, 0, U'╚'}, {24, 79, U'╝'}};
  for (const glyph_case& g : border) {
    SCOPED_TRACE(testing::Message() << "border at " << g.row << "," << g.col);
    const auto c = h.cell_at(g.row, g.col);
    EXPECT_EQ(c.ch, g.ch);
    EXPECT_EQ(c.fg, BLACK);
    EXPECT_EQ(c.bg, BLACK);
  }
  EXPECT_EQ(h.cell_at(2, 40).bg, BLACK);
  EXPECT_EQ(h.cell_at(2, 40).ch, U' ');
}

TEST(ShellEndToEnd, LogoEndsOnAKeyOrALeftClickAndTheTerminalComesBack) {
  struct end_case {
    const char* name;
    void (*act)(vterm_harness&);
  };
  const end_case cases[] = {
      {"a letter", [](vterm_harness& h) { h.type(U"x"); }},
      {"Enter", [](vterm_harness& h) { h.key(VTERM_KEY_ENTER); }},
      {"a left click", [](vterm_harness& h) { h.click(12, 40); }},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    vterm_harness h(run_on({MISSING_FILE}));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(logo_up(h));
    c.act(h);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
    expect_terminal_given_back(h);
    EXPECT_TRUE(text_is(h, NOT_FOUND_ROW, 0, NOT_FOUND));
  }
}

TEST(ShellEndToEnd, TerminationSignalRestoresTheTerminalAndEndsTheProgramByIt) {
  // Every signal whose default ends a process, not only the ones a terminal sends.
  const int signals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,
                         SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    vterm_harness h(run_on({MISSING_FILE}));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(logo_up(h));
    h.send_signal(sig);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, sig);
    expect_terminal_given_back(h);
    EXPECT_FALSE(text_is(h, NOT_FOUND_ROW, 0, NOT_FOUND)) << "the run ended before the file was opened";
  }
}

TEST(ShellEndToEnd, CrashStillGivesTheTerminalBack) {
  const int signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    vterm_harness h(run_on({MISSING_FILE}));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(logo_up(h));
    h.send_signal(sig);
    vterm_harness::exit_result r;
    ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
    EXPECT_EQ(r.signal, sig);
    expect_terminal_given_back(h);
  }
}

TEST(ShellEndToEnd, ResizedTerminalShowsWhatFitsAndRepaintsWhenLargeAgain) {
  vterm_harness h(run_on({MISSING_FILE}));
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(logo_up(h));
  h.resize(20, 60);
  EXPECT_TRUE(h.wait_for([&] { return h.cell_at(0, 59).ch == U'═'; }, WAIT_MS));
  EXPECT_TRUE(text_is(h, 11, 23, "P I L O T    F I L E    E D I T O R"));
  h.resize(25, 80);
  EXPECT_TRUE(h.wait_for([&] { return h.cell_at(24, 79).ch == U'╝'; }, WAIT_MS));
  for (const logo_line& line : LOGO) {
    SCOPED_TRACE(line.text);
    EXPECT_TRUE(text_is(h, line.row, line.col, line.text));
  }
  EXPECT_EQ(h.cell_at(12, 79).ch, U'║');
  h.key(VTERM_KEY_ESCAPE);
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
}

// Tests of read-only files need a user whom the file's permissions bind; root is not.
TEST(ShellEndToEnd, RunsAsAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "changing user (needs root)";
  vterm_harness::options o = run_on({MISSING_FILE});
  o.as_nobody = true;
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(logo_up(h));
  h.key(VTERM_KEY_ESCAPE);
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
  EXPECT_EQ(r.status, STATUS_FILE_NOT_OPENED);
  expect_terminal_given_back(h);
}

// A tmux server of the test's own, on a socket in the test's scratch directory, so
// that no run leaves a socket behind in the user's tmux directory; killed when the
// test ends, however it ends, before the directory goes.
class own_tmux {
 public:
  own_tmux() : dir_("shell_e2e_tmux") {}
  ~own_tmux() {
    if (!dir_.path().empty()) std::system(("tmux -S '" + socket() + "' kill-server >/dev/null 2>&1").c_str());
  }
  own_tmux(const own_tmux&) = delete;
  own_tmux& operator=(const own_tmux&) = delete;

  bool ready() const { return !dir_.path().empty(); }
  std::string socket() const { return dir_.path() + "/tmux.sock"; }
  std::string file(const char* name) const { return dir_.path() + "/" + name; }

 private:
  scratch_dir dir_;
};

// tmux's terminal type names no SGR mouse mode, so ncurses falls back to the X10
// encoding there; the pointer must still follow and a click still count.
TEST(ShellEndToEnd, InsideTmuxTheLogoShowsInColourAndAnswersAClick) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  own_tmux tmux;
  ASSERT_TRUE(tmux.ready()) << "no scratch directory";
  const std::string conf = tmux.file("tmux.conf");
  {
    std::ofstream out(conf);
    out << "set -g status off\nset -sg escape-time 10\nset -g default-terminal tmux-256color\n";
  }
  vterm_harness::options o;
  o.command = {"tmux", "-S", tmux.socket(), "-f", conf, "new-session",
               std::string(KESTREL_BINARY) + " " + MISSING_FILE};
  o.env["TMUX"] = std::nullopt;
  vterm_harness h(o);
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(logo_up(h));
  EXPECT_EQ(h.cell_at(4, 32).fg, LIGHT_BLUE);
  EXPECT_EQ(h.cell_at(11, 23).fg, LIGHT_MAGENTA);
  EXPECT_EQ(h.cell_at(23, 27).fg, CYAN);
  // Whether the program asked tmux for motion reports, as tmux itself tells.
  std::string flags;
  if (FILE* p = popen(("tmux -S '" + tmux.socket() + "' display -p '#{mouse_any_flag}'").c_str(), "r")) {
    char buf[16] = {};
    if (std::fgets(buf, sizeof buf, p) != nullptr) flags = buf;
    pclose(p);
  }
  EXPECT_EQ(flags, "1\n");
  h.click(12, 40);
  vterm_harness::exit_result r;
  ASSERT_TRUE(h.wait_exit(r, WAIT_MS)) << "the click did not end the logo";
  EXPECT_EQ(r.status, 0);
}
