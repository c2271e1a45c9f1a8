// The static Linux binary (build/static/kestrel) alone in an empty root: a user and
// mount namespace whose root holds only the binary, one pilot file, /dev/pts and one
// terminfo entry, in each place a distribution or the user keeps one, and no locale
// files. One edit there must look and land as it does at home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "e2e/edit_road.h"
#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"

#if defined(__linux__) && defined(KESTREL_STATIC_BINARY)
namespace {

constexpr int NO_NAMESPACE = 99;  // the child's status when it could not build the root
const std::string TERM_NAME = "xterm-256color";

// Where the entry goes in the root, and what tells the program to look there.
struct place {
  const char* name;
  const char* dir;
  std::map<std::string, std::string> env;
};

// The environment the program runs under, and what it must draw with.
struct locale_case {
  const char* name;
  std::map<std::string, std::optional<std::string>> env;
  const char* corner;  // the roster's lower right corner
};

const place PLACES[] = {
    {"/etc/terminfo", "/etc/terminfo", {}},
    {"/lib/terminfo", "/lib/terminfo", {}},
    {"/usr/share/terminfo", "/usr/share/terminfo", {}},
    {"/usr/lib/terminfo", "/usr/lib/terminfo", {}},
    {"$TERMINFO", "/opt/own-terminfo", {{"TERMINFO", "/opt/own-terminfo"}}},
    {"$TERMINFO_DIRS", "/opt/more-terminfo", {{"TERMINFO_DIRS", "/nowhere:/opt/more-terminfo"}}},
    {"~/.terminfo", "/home/player/.terminfo", {{"HOME", "/home/player"}}},
};

const locale_case LOCALES[] = {
    {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}}, "\u255D"},
    {"LANG=C", {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}}, "+"},
};

// The build machine's compiled entry for TERM_NAME; empty when it has none.
std::string host_entry() {
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
    const std::string path = std::string(dir) + "/x/" + TERM_NAME;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  return static_cast<bool>(out << text);
}

// In the child on the pseudo-terminal: the namespace, the root, then the binary.
int run_in_root(const std::string& root) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return NO_NAMESPACE;
  write_text("/proc/self/setgroups", "deny");
  if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("/dev/pts", (root + "/dev/pts").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      ::chroot(root.c_str()) != 0 || ::chdir("/") != 0)
    return NO_NAMESPACE;
  char* argv[] = {const_cast<char*>("kestrel"), const_cast<char*>("/COMANCHE.NAM"), nullptr};
  ::execv("/kestrel", argv);
  return 127;
}

// The root: the binary, the pilot file, a mount point for /dev/pts, the entry.
testing::AssertionResult make_root(const std::string& root, const place& where, const std::string& entry) {
  namespace fs = std::filesystem;
  std::error_code err;
  const fs::path entry_dir = fs::path(root + where.dir) / TERM_NAME.substr(0, 1);
  if (!fs::create_directories(root + "/dev/pts", err) || !fs::create_directories(entry_dir, err) ||
      !fs::copy_file(KESTREL_STATIC_BINARY, root + "/kestrel", err) ||
      !fs::copy_file(entry, entry_dir / TERM_NAME, err) || !write_image_file(root + "/COMANCHE.NAM", crew().image()))
    return testing::AssertionFailure() << "could not build the root: " << err.message();
  return testing::AssertionSuccess();
}

}  // namespace
#endif

TEST(StaticBinary, OneEditInAnEmptyRootWithTheEntryInEachPlace) {
#if !defined(__linux__) || !defined(KESTREL_STATIC_BINARY)
  GTEST_SKIP() << "no static kestrel in this build (Linux, GCC, and the archives of glibc, "
                  "libstdc++ and libtinfo)";
#else
  const std::string entry = host_entry();
  if (entry.empty()) GTEST_SKIP() << "no compiled " << TERM_NAME << " entry here to copy";
  for (const place& where : PLACES) {
    for (const locale_case& loc : LOCALES) {
      SCOPED_TRACE(std::string(where.name) + ", " + loc.name);
      const scratch_dir scratch("static_root");
      ASSERT_FALSE(scratch.path().empty());
      const std::string root = scratch.path();
      ASSERT_TRUE(make_root(root, where, entry));

      vterm_harness::options o;
      o.env = loc.env;
      for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) o.env[name] = std::nullopt;
      for (const auto& [name, value] : where.env) o.env[name] = value;
      o.child_main = [root] { return run_in_root(root); };
      vterm_harness h(o);
      ASSERT_TRUE(h.start());
      // The logo, or the end of a child that found no namespace to build the root in.
      h.pump(300);
      if (!h.running()) {
        vterm_harness::exit_result r;
        ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
        if (r.exited && r.status == NO_NAMESPACE) GTEST_SKIP() << "no user and mount namespaces here";
        FAIL() << "the program ended at once, status " << r.status << ": " << h.row_text(0) << h.row_text(2);
      }
      h.key(VTERM_KEY_ENTER);
      ASSERT_TRUE(h.wait_for_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE, WAIT_MS)) << h.row_text(2);
      ASSERT_TRUE(h.wait_for([&] { return h.text_at(20, 59, 1) == loc.corner; }, WAIT_MS))
          << "the roster's corner is \"" << h.text_at(20, 59, 1) << "\"";
      // Pilot 1's kills to 120, then SAVE with y, then Esc.
      ASSERT_NO_FATAL_FAILURE(edit_kills(h));
      ASSERT_TRUE(h.wait_for_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE, WAIT_MS));
      h.key(VTERM_KEY_UP);
      h.pump(100);
      h.key(VTERM_KEY_UP);
      h.pump(100);
      h.key(VTERM_KEY_ENTER);
      ASSERT_TRUE(h.wait_for_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION, WAIT_MS));
      h.type(U"y");
      h.key(VTERM_KEY_ENTER);
      ASSERT_TRUE(h.wait_for_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE, WAIT_MS));
      h.pump(200);
      h.key(VTERM_KEY_ESCAPE);
      vterm_harness::exit_result r;
      ASSERT_TRUE(h.wait_exit(r, WAIT_MS));
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file_bytes(root + "/COMANCHE.NAM"), crew().kills(0, 120).bytes());
    }
  }
#endif
}
