// Reliability end to end: the real program in a pseudo-terminal, with the disk full,
// the file taken away between load and save, a signal on each kind of screen and a
// resize in the middle of a menu. Each run checks what reached the disk, what the
// user saw, and that the terminal came back as the user had it.
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "harness/e2e_screens.h"
#include "harness/pseudo_terminal.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- where the screens stand on the 80 x 25 screen, row first ----
constexpr int LAST_ROW = 24, LAST_COL = 79;  // the logo's frame ends in this cell
constexpr int ROSTER_TOP = 5, ROSTER_LEFT = 20, ROSTER_BOTTOM = 20, ROSTER_RIGHT = 59;
constexpr int PILOT_LINE_ROW = 8, PILOT_LINE_COL = 23, PILOT_LINE_LEN = 34;
constexpr int SAVE_LINE_ROW = 16, SAVE_LINE_COL = 23;
constexpr int QUIT_LINE_ROW = 18, QUIT_LINE_COL = 29;
constexpr int KILLS_LINE_ROW = 11, KILLS_LINE_COL = 15;
constexpr int PROMPT_TEXT_ROW = 12, PROMPT_INPUT_ROW = 13, PROMPT_COL = 16;
constexpr int PROMPT_BOTTOM = 16, PROMPT_RIGHT = 64;  // the kills prompt's last border cell
constexpr int SMALL_ROWS = 20, SMALL_COLS = 60;
constexpr int FULL_ROWS = 25, FULL_COLS = 80;

const std::string SAVE_LINE = " SAVE Your Edits                  ";
const std::string QUIT_LINE = " <Esc>  QUIT -- BYE! ";
const std::string KILLS_TEXT = "  Your Pilot's number of KILLS is ";
const std::string KILLS_PROMPT = "  a NEW number(0=>9999) (<Esc> to exit):  ";
const std::string ANY_MESSAGE = "ERR -";
const std::string EARLIER = "user@host:~$ kestrel COMANCHE.NAM";


// xterm's mouse modes: button reports, any-event motion, and SGR encoding.
constexpr int MOUSE_MODES[] = {1000, 1003, 1006};

const char* const ROSTER_LINES[PILOT_COUNT] = {
    " Pilot 1:  ACE                    ", " Pilot 2:  EMPTY PILOT SLOT       ",
    " Pilot 3:  RED BARON              ", " Pilot 4:  VIPER                  ",
    " Pilot 5:  EMPTY PILOT SLOT       ", " Pilot 6:  GHOST                  ",
    " Pilot 7:  HAWK                   ", " Pilot 8:  EMPTY PILOT SLOT       ",
};

// Bytes after the image, which no save may touch.
bytes tail() { return bytes(300, 0xA5); }

bytes file_of(const pilot_builder& b, const bytes& after = tail()) {
  bytes out = b.bytes();
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

// ---- what the terminal was left with ----

struct mode_history {
  bool ever_set = false;
  bool ever_reset = false;
  bool last_set = false;  // the state the last sequence naming the mode left it in
};

// Every DEC private mode sequence (CSI ? Pm h or l) in the output, each mode of a list
// counted, as xterm reads them all.
std::map<int, mode_history> private_modes(const std::string& out) {
  std::map<int, mode_history> modes;
  for (std::size_t at = out.find("\x1b[?"); at != std::string::npos; at = out.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';')) ++end;
    if (end >= out.size() || (out[end] != 'h' && out[end] != 'l')) continue;
    const bool set = out[end] == 'h';
    const std::string list = out.substr(at + 3, end - at - 3);
    for (std::size_t p = 0; p < list.size();) {
      const std::size_t semi = std::min(list.find(';', p), list.size());
      if (semi > p) {
        mode_history& m = modes[std::atoi(list.c_str() + p)];
        (set ? m.ever_set : m.ever_reset) = true;
        m.last_set = set;
      }
      p = semi + 1;
    }
  }
  return modes;
}

// The user's terminal as they had it: the main screen with the shell's text, the
// cursor shown, every mouse mode the program set switched off again, and line
// editing with echo.
void expect_terminal_given_back(vterm_harness& h) {
  EXPECT_FALSE(h.alt_screen());
  EXPECT_TRUE(h.cursor_visible());
  EXPECT_EQ(h.text_at(0, 0, static_cast<int>(EARLIER.size())), EARLIER);
  const auto modes = private_modes(h.output());
  for (int mode : MOUSE_MODES) {
    SCOPED_TRACE("mouse mode " + std::to_string(mode));
    const auto m = modes.find(mode);
    ASSERT_NE(m, modes.end()) << "the program never turned it on";
    EXPECT_TRUE(m->second.ever_set);
    EXPECT_FALSE(m->second.last_set) << "left on";
  }
  EXPECT_TRUE(h.cooked_mode());
}

// The write-failure message stands on the restored screen, printed after the
// program left its alternate screen, framed by two empty lines each side.
void expect_message_after_restore(vterm_harness& h, const std::string& message) {
  const std::string framed = "\r\n\r\n" + message + "\r\n\r\n";
  const std::size_t restored = h.output().rfind(LEAVE_ALT_SCREEN);
  ASSERT_NE(restored, std::string::npos) << "the screen was never given back";
  const std::size_t at = h.output().find(framed);
  ASSERT_NE(at, std::string::npos) << "no message";
  EXPECT_GT(at, restored) << "the message went to the program's own screen";
  bool on_screen = false;
  for (int r = 0; r < FULL_ROWS; ++r) on_screen = on_screen || h.row_text(r).find(message) == 0;
  EXPECT_TRUE(on_screen) << "the message is not on the user's screen";
}

void expect_no_message(vterm_harness& h) {
  EXPECT_EQ(h.output().find(ANY_MESSAGE), std::string::npos) << "a message after a good save";
}

// The line that says no backup was kept, on the restored screen after the program
// left its own and after any closing message.
void expect_no_backup_line(vterm_harness& h, const std::string& reason) {
  const std::string line = NO_BACKUP + reason + ").\r\n";
  const std::size_t at = h.output().find(line);
  ASSERT_NE(at, std::string::npos) << "no line for the backup that could not be kept";
  EXPECT_GT(at, h.output().rfind(LEAVE_ALT_SCREEN)) << "the line went to the program's own screen";
  const std::size_t message = h.output().find(ANY_MESSAGE);
  if (message != std::string::npos) {
    EXPECT_GT(at, message) << "the line came before the closing message";
  }
}

void expect_no_backup_line_at_all(vterm_harness& h) {
  EXPECT_EQ(h.output().find(NO_BACKUP), std::string::npos) << "a backup was said to be missing";
}

// ---- one run of the program ----

class session {
 public:
  // change, when given, sets more of the run's options (its user, its command).
  explicit session(const std::string& path,
                   const std::function<void(vterm_harness::options&)>& change = nullptr) {
    vterm_harness::options o;
    o.args = {path};
    o.earlier_text = EARLIER + "\r\n";
    if (change) change(o);
    h_ = std::make_unique<vterm_harness>(o);
  }

  vterm_harness& h() { return *h_; }

  bool shows(int row, int col, const std::string& text) {
    return h_->text_at(row, col, static_cast<int>(text.size())) == text;
  }
  bool wait_text(int row, int col, const std::string& text) {
    return h_->wait_for_text(row, col, text, WAIT_MS);
  }

  void to_logo() {
    ASSERT_TRUE(h_->start());
    ASSERT_TRUE(h_->wait_for([&] { return h_->cell_at(LAST_ROW, LAST_COL).ch == U'\u255D'; }, WAIT_MS));
  }

  void to_roster() {
    ASSERT_NO_FATAL_FAILURE(to_logo());
    h_->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(roster_up()) << h_->row_text(ROSTER_TITLE_ROW);
  }

  // The roster is drawn in one update, so its title, last line and last corner
  // show that all of it is there.
  bool roster_up() {
    return h_->wait_for(
        [&] {
          return shows(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE) &&
                 shows(HELP_LINE_ROW, HELP_LINE_COL, HELP_LINE) &&
                 h_->cell_at(ROSTER_BOTTOM, ROSTER_RIGHT).ch == U'\u255D';
        },
        WAIT_MS);
  }

  // From the roster's first line into pilot 1's editing menu.
  void open_first_pilot() {
    h_->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  }

  // Entry 3 of the editing menu, up to its prompt.
  void open_kills_prompt() {
    h_->type(U"3");
    h_->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(PROMPT_TEXT_ROW, PROMPT_COL, KILLS_TEXT));
    ASSERT_TRUE(wait_text(PROMPT_INPUT_ROW, PROMPT_COL, KILLS_PROMPT));
  }

  // Pilot 1's kills set to value through its prompt, then back to the roster, unsaved.
  void edit_kills_of_first_pilot(const std::u32string& value, const std::string& shown) {
    ASSERT_NO_FATAL_FAILURE(open_first_pilot());
    ASSERT_NO_FATAL_FAILURE(open_kills_prompt());
    h_->type(value);
    h_->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(KILLS_LINE_ROW, KILLS_LINE_COL, "3)   Edit Total Number of KILLS - " + shown));
    h_->key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(roster_up());
  }

  // From the roster's first line to the save question.
  void open_save_question() {
    // Up from the first pilot wraps to the QUIT line; once more is SAVE.
    h_->key(VTERM_KEY_UP);
    h_->key(VTERM_KEY_UP);
    h_->key(VTERM_KEY_ENTER);
    ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION));
  }

  // The row between the OVERWRITE line and the question, all of it.
  std::string warning_row() { return h_->text_at(SAVE_WARNING_ROW, SAVE_INTERIOR_COL, SAVE_INTERIOR_WIDTH); }

  // The warning row holds warning (empty for none), in black on green.
  void expect_warning(const std::string& warning) {
    EXPECT_EQ(warning_row(), warning + std::string(SAVE_INTERIOR_WIDTH - warning.size(), ' '));
    for (int col = SAVE_INTERIOR_COL; col < SAVE_INTERIOR_COL + SAVE_INTERIOR_WIDTH; ++col) {
      const auto c = h_->cell_at(SAVE_WARNING_ROW, col);
      EXPECT_TRUE(c.fg == BLACK && c.bg == GREEN) << "column " << col;
    }
  }

  // Types answer after the question and Enter; the caller waits for what follows.
  void answer_save_question(const std::u32string& answer) {
    h_->type(answer);
    std::string shown;
    for (char32_t ch : answer) shown += static_cast<char>(ch);
    ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION + "    " + shown));
    h_->key(VTERM_KEY_ENTER);
  }

  // From the roster's first line to the save question, with y typed after it.
  void type_yes_to_save_question() {
    ASSERT_NO_FATAL_FAILURE(open_save_question());
    h_->type(U"y");
    ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION + "    y"));
  }

  // The save entry, y and Enter; the caller waits for what follows.
  void answer_save_with_yes() {
    ASSERT_NO_FATAL_FAILURE(type_yes_to_save_question());
    h_->key(VTERM_KEY_ENTER);
  }

  // After a save that went through: the question is gone and the roster is back.
  bool back_at_roster_after_save() {
    return h_->wait_for(
        [&] {
          return !shows(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION) &&
                 shows(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
        },
        WAIT_MS);
  }

  vterm_harness::exit_result finish() {
    vterm_harness::exit_result r;
    EXPECT_TRUE(h_->wait_exit(r, WAIT_MS)) << "the program did not end";
    return r;
  }

  // Esc in the roster ends the run normally, with status 0; with edits not saved,
  // after a y to the quit question.
  void quit(bool edits_unsaved = false) {
    h_->key(VTERM_KEY_ESCAPE);
    if (edits_unsaved) {
      ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, QUIT_QUESTION));
      h_->type(U"y");
      h_->key(VTERM_KEY_ENTER);
    }
    const vterm_harness::exit_result r = finish();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
  }

 private:
  std::unique_ptr<vterm_harness> h_;
};

// ---- the file system under the test ----

// Fills the file system holding dir to its last byte. False when it never said so.
bool fill_up(const std::string& dir) {
  const std::string filler = dir + "/FILLER";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  bool full = errno == ENOSPC;
  // The last block may be partly used: take the rest of it byte by byte.
  while (::write(fd, block.data(), 1) > 0) {
  }
  full = full && errno == ENOSPC;
  ::close(fd);
  struct statvfs fs {};
  return full && ::statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

// A file of size bytes that holds no block at all: every byte reads as zero, and a
// write into it must first find a free block.
bool write_hole_file(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, size) == 0;
  return ::close(fd) == 0 && ok;
}

blkcnt_t blocks_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_blocks : -1;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// What an open descriptor's file holds now, whatever name it has or has lost.
bytes read_descriptor(int fd) {
  bytes out;
  std::uint8_t buf[4096];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n) out.insert(out.end(), buf, buf + n);
  return out;
}

class ReliabilityE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    path = dir + "/COMANCHE.NAM";
  }

#ifdef __linux__
  void TearDown() override {
    for (const std::string& m : mounts) {
      if (::umount(m.c_str()) != 0) ::umount2(m.c_str(), MNT_DETACH);
    }
  }

  // A fresh small tmpfs; an empty text, or why the machine would not mount it.
  std::string mount_small_tmpfs(const std::string& at) {
    if (::mkdir(at.c_str(), 0755) != 0) return std::string("mkdir: ") + std::strerror(errno);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("mount -t tmpfs: ") + std::strerror(errno);
    mounts.push_back(at);
    return {};
  }

  void unmount(const std::string& at) {
    EXPECT_EQ(::umount(at.c_str()), 0) << std::strerror(errno);
    std::erase(mounts, at);
  }
#else
  // Each system mounts a memory file system of its own kind, by its own call.
  std::string mount_small_tmpfs(const std::string&) { return "a sized tmpfs is mounted so on Linux only"; }
  void unmount(const std::string&) {}
#endif

  scratch_dir scratch{"reliability_e2e"};
  std::string dir = scratch.path();
  std::string path;
  std::vector<std::string> mounts;
};

// ---- the disk full ----

// The save overwrites bytes in place. On a full disk that still works where the
// file's blocks are already there, and fails where the file has none to overwrite
// (a hole here; on a copy-on-write file system every overwrite needs new blocks):
// either the right bytes are on disk and nothing is said, or the user is told.
TEST_F(ReliabilityE2e, SaveOnAFullDiskIsRightOrSaysItCouldNotWrite) {
  struct row {
    const char* name;
    bool hole;   // the file holds no blocks: a save needs a new one
    bool saves;  // the write goes through
  };
  const row rows[] = {
      {"file with its blocks", false, true},
      {"file that is one hole", true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string disk = dir + "/disk_" + (r.hole ? "hole" : "blocks");
    const std::string why = mount_small_tmpfs(disk);
    if (!why.empty()) GTEST_SKIP() << "no small file system to fill: " << why;
    const std::string file = disk + "/COMANCHE.NAM";
    // A hole reads as zeros: eight nameless pilots, each with 0 kills.
    const pilot_builder start = r.hole ? pilot_builder() : crew();
    const bytes before = r.hole ? start.bytes() : file_of(start);
    if (r.hole) {
      ASSERT_TRUE(write_hole_file(file, PILOT_FILE_SIZE));
      ASSERT_EQ(blocks_of(file), 0);
    } else {
      ASSERT_TRUE(write_file_bytes(file, before));
    }

    session s(file);
    ASSERT_NO_FATAL_FAILURE(s.to_roster());
    // The disk fills up while the user edits.
    ASSERT_TRUE(fill_up(disk));
    ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
    ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());

    pilot_builder edited(start.image());
    edited.kills(0, 120);
    if (r.saves) {
      ASSERT_TRUE(s.back_at_roster_after_save());
      ASSERT_NO_FATAL_FAILURE(s.quit());
      expect_no_message(s.h());
      EXPECT_EQ(read_file_bytes(file), r.hole ? edited.bytes() : file_of(edited));
      expect_no_backup_line(s.h(), std::strerror(ENOSPC));
    } else {
      const vterm_harness::exit_result end = s.finish();
      EXPECT_TRUE(end.exited);
      EXPECT_EQ(end.status, 0);
      expect_message_after_restore(s.h(), WRITE_FAILED);
      EXPECT_EQ(read_file_bytes(file), before) << "the failed save left part of the image";
      expect_no_backup_line(s.h(), std::strerror(ENOSPC));
    }
    expect_terminal_given_back(s.h());
    unmount(disk);
  }
}

// ---- the file changed under the program ----

// Another program writes into the file while the user is in the roster: the save
// window warns, and the answer decides as always.
TEST_F(ReliabilityE2e, FileChangedInPlaceWhileInTheRosterIsNamedAtTheSave) {
  struct row {
    const char* name;
    std::u32string answer;
  };
  const row rows[] = {{"y", U"y"}, {"n", U"n"}};
  // The other program's pilot 4 and a byte of its own past the image.
  const bytes theirs = crew().name(3, "OTHER ONE").bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, file_of(crew())));
    session s(path);
    ASSERT_NO_FATAL_FAILURE(s.to_roster());
    ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
    ASSERT_TRUE(write_bytes_at(path, 0, theirs));
    ASSERT_TRUE(write_bytes_at(path, PILOT_FILE_SIZE + 7, {0x01}));
    bytes after_them = file_of(crew().name(3, "OTHER ONE"));
    after_them[PILOT_FILE_SIZE + 7] = 0x01;

    ASSERT_NO_FATAL_FAILURE(s.open_save_question());
    s.expect_warning(CHANGED_WARNING);
    ASSERT_NO_FATAL_FAILURE(s.answer_save_question(r.answer));
    ASSERT_TRUE(s.back_at_roster_after_save());
    ASSERT_NO_FATAL_FAILURE(s.quit(r.answer == U"n"));
    expect_no_message(s.h());
    expect_terminal_given_back(s.h());
    bytes expected = after_them;
    if (r.answer == U"y") {
      const bytes edited = crew().kills(0, 120).bytes();
      std::copy(edited.begin(), edited.end(), expected.begin());
    }
    EXPECT_EQ(read_file_bytes(path), expected);
  }
}

// The program keeps the loaded file open, but a save is meant for the file by the
// name the user gave: the warning says the name has another file or none, y writes
// the one that has it, and a name with no file is a failed save, never a new file.
TEST_F(ReliabilityE2e, FileReplacedOrDeletedBetweenLoadAndSave) {
  enum class change : std::uint8_t { deleted, replaced, renamed_away };
  struct row {
    const char* name;
    change what;
    std::u32string answer;
  };
  const row rows[] = {
      {"deleted, y", change::deleted, U"y"},
      {"replaced by another file renamed over it, y", change::replaced, U"y"},
      {"replaced by another file renamed over it, n", change::replaced, U"n"},
      {"renamed to another name, y", change::renamed_away, U"y"},
  };
  const bytes other = file_of(pilot_builder().pattern().name(0, "SOMEONE ELSE"), bytes(50, 0x3C));
  const bytes loaded = file_of(crew());
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, loaded));
    const std::string moved = path + ".OLD";
    session s(path);
    ASSERT_NO_FATAL_FAILURE(s.to_roster());
    ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));

    // Held by the test to see what the loaded file holds once it has no name.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    switch (r.what) {
      case change::deleted:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        break;
      case change::replaced:
        ASSERT_TRUE(replace_file(path, other));
        break;
      case change::renamed_away:
        ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
        break;
    }

    ASSERT_NO_FATAL_FAILURE(s.open_save_question());
    s.expect_warning(REPLACED_WARNING);
    ASSERT_NO_FATAL_FAILURE(s.answer_save_question(r.answer));
    const bool writes_other = r.what == change::replaced && r.answer == U"y";
    const bool fails = r.what != change::replaced && r.answer == U"y";
    if (fails) {
      const vterm_harness::exit_result end = s.finish();
      EXPECT_TRUE(end.exited);
      EXPECT_EQ(end.status, 0);
      expect_message_after_restore(s.h(), WRITE_FAILED);
      EXPECT_FALSE(exists(path)) << "the save made a new file";
    } else {
      ASSERT_TRUE(s.back_at_roster_after_save()) << "the program ended at the save";
      ASSERT_NO_FATAL_FAILURE(s.quit(r.answer == U"n"));
      expect_no_message(s.h());
    }
    expect_terminal_given_back(s.h());

    EXPECT_EQ(read_descriptor(held), loaded) << "the file that lost the name was written";
    ::close(held);
    if (r.what == change::replaced) {
      bytes expected = other;
      if (writes_other) {
        const bytes edited = crew().kills(0, 120).bytes();
        std::copy(edited.begin(), edited.end(), expected.begin());
      }
      EXPECT_EQ(read_file_bytes(path), expected);
    }
    ::unlink(path.c_str());
    ::unlink(moved.c_str());
  }
}

// Two copies of the program on one file, as a user with two terminals might have:
// each save after the other's warns, and y leaves the file with its own image.
TEST_F(ReliabilityE2e, TwoProgramsOnOneFileWarnEachOther) {
  ASSERT_TRUE(write_file_bytes(path, file_of(crew())));
  session first(path);
  session second(path);
  ASSERT_NO_FATAL_FAILURE(first.to_roster());
  ASSERT_NO_FATAL_FAILURE(second.to_roster());
  ASSERT_NO_FATAL_FAILURE(first.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(second.edit_kills_of_first_pilot(U"55", "55"));

  // The first save finds the file as both read it: no warning.
  ASSERT_NO_FATAL_FAILURE(first.open_save_question());
  first.expect_warning("");
  ASSERT_NO_FATAL_FAILURE(first.answer_save_question(U"y"));
  ASSERT_TRUE(first.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 120)));

  ASSERT_NO_FATAL_FAILURE(second.open_save_question());
  second.expect_warning(CHANGED_WARNING);
  ASSERT_NO_FATAL_FAILURE(second.answer_save_question(U"y"));
  ASSERT_TRUE(second.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 55)));

  // The first program's next save now warns in its turn; n leaves the second's image.
  ASSERT_NO_FATAL_FAILURE(first.open_save_question());
  first.expect_warning(CHANGED_WARNING);
  ASSERT_NO_FATAL_FAILURE(first.answer_save_question(U"n"));
  ASSERT_TRUE(first.back_at_roster_after_save());

  // And the second, having written last, has nothing to warn of.
  ASSERT_NO_FATAL_FAILURE(second.open_save_question());
  second.expect_warning("");
  ASSERT_NO_FATAL_FAILURE(second.answer_save_question(U"n"));
  ASSERT_TRUE(second.back_at_roster_after_save());

  ASSERT_NO_FATAL_FAILURE(first.quit());
  ASSERT_NO_FATAL_FAILURE(second.quit());
  expect_no_message(first.h());
  expect_no_message(second.h());
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 55)));
}

// ---- the save writes only what the y was for ----

std::string backup_of(const std::string& path) { return path + ".bak"; }

mode_t permission_bits(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// After a y that found the file changed since the question: the question again,
// empty, with the warning for what is there now.
bool asked_again(session& s, const std::string& warning) {
  const std::string padded = warning + std::string(SAVE_INTERIOR_WIDTH - warning.size(), ' ');
  const int answer_col = SAVE_QUESTION_COL + static_cast<int>(SAVE_QUESTION.size()) + 4;
  return s.h().wait_for(
      [&] {
        return s.shows(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION) && s.warning_row() == padded &&
               s.h().text_at(SAVE_QUESTION_ROW, answer_col, 1) == " ";
      },
      WAIT_MS);
}

// The question was shown for the file as it was read; before the y, another program
// changes what the name stands for. Nothing is written: the question comes again
// with the warning for what is there now, and only a y to that decides.
TEST_F(ReliabilityE2e, ChangeBetweenTheQuestionAndTheYAsksAgain) {
  enum class change : std::uint8_t { in_place, renamed_over, deleted, link_planted };
  struct row {
    const char* name;
    change what;
    const std::string& warning;
  };
  const row rows[] = {
      {"written in place", change::in_place, CHANGED_WARNING},
      {"another file renamed over it", change::renamed_over, REPLACED_WARNING},
      {"deleted", change::deleted, REPLACED_WARNING},
      {"a symbolic link planted at the name", change::link_planted, REPLACED_WARNING},
  };
  const bytes loaded = file_of(crew());
  const bytes theirs = file_of(crew().kills(1, 4242), bytes(80, 0x42));
  const std::string elsewhere = dir + "/ELSEWHERE";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink(path.c_str());
    ASSERT_TRUE(write_file_bytes(path, loaded));
    ASSERT_TRUE(write_file_bytes(elsewhere, theirs));
    session s(path);
    ASSERT_NO_FATAL_FAILURE(s.to_roster());
    ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
    ASSERT_NO_FATAL_FAILURE(s.type_yes_to_save_question());
    s.expect_warning("");
    switch (r.what) {
      case change::in_place: ASSERT_TRUE(write_bytes_at(path, 0, theirs)); break;
      case change::renamed_over: ASSERT_TRUE(replace_file(path, theirs)); break;
      case change::deleted: ASSERT_TRUE(remove_file(path)); break;
      case change::link_planted:
        ASSERT_TRUE(remove_file(path));
        ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
        break;
    }
    const bytes now = r.what == change::deleted ? bytes() : read_file_bytes(path);
    s.h().key(VTERM_KEY_ENTER);
    ASSERT_TRUE(asked_again(s, r.warning)) << s.warning_row();
    EXPECT_EQ(r.what == change::deleted ? bytes() : read_file_bytes(path), now) << "written before a y to it";

    ASSERT_NO_FATAL_FAILURE(s.answer_save_question(U"y"));
    bytes expected = now;
    if (r.what == change::in_place || r.what == change::renamed_over) {
      ASSERT_TRUE(s.back_at_roster_after_save());
      ASSERT_NO_FATAL_FAILURE(s.quit());
      expect_no_message(s.h());
      const bytes edited = crew().kills(0, 120).bytes();
      std::copy(edited.begin(), edited.end(), expected.begin());
      EXPECT_EQ(read_file_bytes(path), expected);
    } else {
      const vterm_harness::exit_result end = s.finish();
      EXPECT_TRUE(end.exited);
      EXPECT_EQ(end.status, 0);
      expect_message_after_restore(s.h(), WRITE_FAILED);
      EXPECT_EQ(r.what == change::deleted, !exists(path)) << "a new file, or the link gone";
    }
    expect_terminal_given_back(s.h());
    EXPECT_EQ(read_file_bytes(elsewhere), theirs) << "the file the link names was written";
  }
}

// Run by root on a file of someone else's, whose directory they own: a link or a
// file of another owner put at the name would aim root's save anywhere. It fails,
// and nothing is written anywhere.
TEST_F(ReliabilityE2e, RootNeverWritesThroughANameItsOwnerRedirected) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of two owners, and a save run by root";
  enum class change : std::uint8_t { link_to_root_file, root_file_renamed_over };
  struct row {
    const char* name;
    change what;
  };
  const row rows[] = {
      {"a link to a file of root's", change::link_to_root_file},
      {"a file of root's renamed over the name", change::root_file_renamed_over},
  };
  constexpr uid_t NOBODY = 65534;
  const bytes loaded = file_of(crew());
  const bytes roots = file_of(pilot_builder().pattern().name(0, "ROOT ONLY"), bytes(10, 0x52));
  const std::string player_dir = dir + "/player";
  const std::string file = player_dir + "/COMANCHE.NAM";
  const std::string root_file = dir + "/ROOT.NAM";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(player_dir);
    ASSERT_EQ(::mkdir(player_dir.c_str(), 0755), 0);
    ASSERT_TRUE(write_file_bytes(file, loaded));
    ASSERT_EQ(::chown(player_dir.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOBODY), 0);
    ASSERT_TRUE(write_file_bytes(root_file, roots));
    session s(file);
    ASSERT_NO_FATAL_FAILURE(s.to_roster());
    ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
    const std::string aside = player_dir + "/NEW";
    if (r.what == change::link_to_root_file) {
      ASSERT_EQ(::symlink(root_file.c_str(), aside.c_str()), 0);
    } else {
      ASSERT_TRUE(write_file_bytes(aside, roots));
    }
    ASSERT_EQ(::rename(aside.c_str(), file.c_str()), 0);
    const bytes at_the_name = read_file_bytes(file);

    ASSERT_NO_FATAL_FAILURE(s.open_save_question());
    s.expect_warning(REPLACED_WARNING);
    ASSERT_NO_FATAL_FAILURE(s.answer_save_question(U"y"));
    const vterm_harness::exit_result end = s.finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    expect_message_after_restore(s.h(), WRITE_FAILED);
    expect_terminal_given_back(s.h());
    EXPECT_EQ(read_file_bytes(root_file), roots) << "root's file was written";
    EXPECT_EQ(read_file_bytes(file), at_the_name);
    EXPECT_FALSE(exists(backup_of(file))) << "a backup of a file the save may not write";
  }
  std::filesystem::remove_all(player_dir);
}

// Two copies of the program saving one after the other, again and again, and once
// both at their question together: every save is written whole or warned about
// first, and the y that comes second is asked again.
TEST_F(ReliabilityE2e, TwoProgramsSavingInTurnNeverOverwriteUnwarned) {
  ASSERT_TRUE(write_file_bytes(path, file_of(crew())));
  session a(path);
  session b(path);
  ASSERT_NO_FATAL_FAILURE(a.to_roster());
  ASSERT_NO_FATAL_FAILURE(b.to_roster());
  ASSERT_NO_FATAL_FAILURE(a.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(b.edit_kills_of_first_pilot(U"55", "55"));
  struct turn {
    session& s;
    std::uint32_t kills;
  };
  turn turns[] = {{a, 120}, {b, 55}};
  for (int round = 0; round < 4; ++round) {
    for (turn& t : turns) {
      SCOPED_TRACE("round " + std::to_string(round) + ", kills " + std::to_string(t.kills));
      ASSERT_NO_FATAL_FAILURE(t.s.open_save_question());
      t.s.expect_warning(round == 0 && t.kills == 120 ? "" : CHANGED_WARNING);
      ASSERT_NO_FATAL_FAILURE(t.s.answer_save_question(U"y"));
      ASSERT_TRUE(t.s.back_at_roster_after_save());
      EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, t.kills)));
    }
  }
  // Both at the question, neither warned; a's y writes, b's y finds a's bytes.
  ASSERT_NO_FATAL_FAILURE(b.open_save_question());
  b.expect_warning("");
  ASSERT_NO_FATAL_FAILURE(a.open_save_question());
  a.expect_warning(CHANGED_WARNING);
  ASSERT_NO_FATAL_FAILURE(a.answer_save_question(U"y"));
  ASSERT_TRUE(a.back_at_roster_after_save());
  ASSERT_NO_FATAL_FAILURE(b.answer_save_question(U"y"));
  ASSERT_TRUE(asked_again(b, CHANGED_WARNING));
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 120))) << "b wrote without a y to a's bytes";
  ASSERT_NO_FATAL_FAILURE(b.answer_save_question(U"y"));
  ASSERT_TRUE(b.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 55)));
  ASSERT_NO_FATAL_FAILURE(a.quit());
  ASSERT_NO_FATAL_FAILURE(b.quit());
}

// A file size limit below the image: the write stops part-way. The program is not
// killed by it: the old bytes go back, the failure is reported on the restored
// terminal, and the backup, which the limit stops too, is said to be missing.
TEST_F(ReliabilityE2e, FileSizeLimitFailsTheSaveAndLeavesTheFileAsItWas) {
  const bytes before = file_of(crew());
  ASSERT_TRUE(write_file_bytes(path, before));
  // 2 blocks of 512 bytes, as sh counts them.
  session s(path, [&](vterm_harness::options& o) {
    o.command = {"sh", "-c", "ulimit -f 2 && exec \"$0\" \"$1\"", KESTREL_BINARY, path};
  });
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  const vterm_harness::exit_result end = s.finish();
  EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
  EXPECT_EQ(end.status, 0);
  expect_message_after_restore(s.h(), WRITE_FAILED);
  expect_no_backup_line(s.h(), std::strerror(EFBIG));
  expect_terminal_given_back(s.h());
  EXPECT_EQ(read_file_bytes(path), before) << "the failed save left part of the image";
  EXPECT_FALSE(exists(backup_of(path)));
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string(), "COMANCHE.NAM") << "a stray file";
}

// ---- the backup ----

// The first save keeps the whole file as it was, tail included, with its permission
// bits; a second save of the run leaves that alone; a save over someone else's
// change keeps theirs.
TEST_F(ReliabilityE2e, BackupHoldsWhatASaveOverwroteThatThisRunHadNotWritten) {
  const bytes before = file_of(crew());
  ASSERT_TRUE(write_file_bytes(path, before));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  session s(path);
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  ASSERT_TRUE(s.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(backup_of(path)), before) << "first save";
  EXPECT_EQ(permission_bits(backup_of(path)), 0640u);

  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"55", "55"));
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  ASSERT_TRUE(s.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(backup_of(path)), before) << "a save over this run's own bytes renewed it";

  ASSERT_TRUE(write_bytes_at(path, score_offset(3), {7, 7, 7, 7}));
  const bytes theirs = read_file_bytes(path);
  ASSERT_NO_FATAL_FAILURE(s.open_save_question());
  s.expect_warning(CHANGED_WARNING);
  ASSERT_NO_FATAL_FAILURE(s.answer_save_question(U"y"));
  ASSERT_TRUE(s.back_at_roster_after_save());
  EXPECT_EQ(read_file_bytes(backup_of(path)), theirs) << "a save after a CHANGED warning";
  ASSERT_NO_FATAL_FAILURE(s.quit());
  expect_no_message(s.h());
  expect_no_backup_line_at_all(s.h());
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 55)));
}

// A link planted at NAME.bak is replaced by the backup, and what it named is left.
TEST_F(ReliabilityE2e, LinkAtTheBackupsNameIsReplacedNotFollowed) {
  const bytes before = file_of(crew());
  const bytes victim = file_of(pilot_builder().pattern().name(0, "VICTIM"));
  const std::string victim_path = dir + "/VICTIM";
  ASSERT_TRUE(write_file_bytes(path, before));
  ASSERT_TRUE(write_file_bytes(victim_path, victim));
  ASSERT_EQ(::symlink(victim_path.c_str(), backup_of(path).c_str()), 0);
  session s(path);
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  ASSERT_TRUE(s.back_at_roster_after_save());
  ASSERT_NO_FATAL_FAILURE(s.quit());
  expect_no_backup_line_at_all(s.h());
  EXPECT_TRUE(is_regular_file(backup_of(path))) << "the link is still there";
  EXPECT_EQ(read_file_bytes(backup_of(path)), before);
  EXPECT_EQ(read_file_bytes(victim_path), victim) << "the save wrote through the link";
}

// A directory the player may not write: the file itself can still be saved, and
// is; the player is told, after the screen is restored, that no backup was kept.
TEST_F(ReliabilityE2e, DirectoryWithoutWriteRightStillSavesAndSaysNoBackup) {
  // Root writes any directory: the program then runs as nobody, the file theirs.
  const bool root = ::geteuid() == 0;
  constexpr uid_t NOBODY = 65534;
  const std::string own_dir = dir + "/readonly";
  const std::string file = own_dir + "/COMANCHE.NAM";
  ASSERT_EQ(::mkdir(own_dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const bytes before = file_of(crew());
  ASSERT_TRUE(write_file_bytes(file, before));
  if (root) {
    ASSERT_EQ(::chown(own_dir.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOBODY), 0);
  }
  ASSERT_EQ(::chmod(own_dir.c_str(), 0555), 0);
  session s(file, [&](vterm_harness::options& o) { o.as_nobody = root; });
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  ASSERT_TRUE(s.back_at_roster_after_save());
  ASSERT_NO_FATAL_FAILURE(s.quit());
  expect_no_message(s.h());
  expect_no_backup_line(s.h(), std::strerror(EACCES));
  expect_terminal_given_back(s.h());
  EXPECT_EQ(read_file_bytes(file), file_of(crew().kills(0, 120)));
  EXPECT_FALSE(exists(backup_of(file)));
  ::chmod(own_dir.c_str(), 0755);
}

// A pipe or the terminal itself given as the pilot file: a read there could wait
// for ever, so it ends at once as a file that cannot be opened.
TEST_F(ReliabilityE2e, PipeOrTerminalAsThePilotFileIsRefusedWithoutAHang) {
  struct row {
    const char* name;
    std::string file;
  };
  const row rows[] = {{"FIFO", path + ".FIFO"}, {"/dev/stdin, the terminal", "/dev/stdin"}};
  ASSERT_EQ(::mkfifo(rows[0].file.c_str(), 0644), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    session s(r.file);
    ASSERT_NO_FATAL_FAILURE(s.to_logo());
    s.h().key(VTERM_KEY_ENTER);
    const vterm_harness::exit_result end = s.finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 255);
    expect_message_after_restore(s.h(), "ERR -- Your File Could Not Be Found/Opened!");
    expect_terminal_given_back(s.h());
  }
}

// ---- signals ----

// Each kind of screen: the logo waiting for a key, a menu, a prompt with text typed
// into it, and the save question answered y but not yet entered. All but the logo
// come after an edit that was never saved.
struct screen_case {
  const char* name;
  void (*reach)(session&);
};

void reach_logo(session& s) { ASSERT_NO_FATAL_FAILURE(s.to_logo()); }

void reach_roster_with_unsaved_edit(session& s) {
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.edit_kills_of_first_pilot(U"120", "120"));
}

void reach_prompt_with_text(session& s) {
  ASSERT_NO_FATAL_FAILURE(reach_roster_with_unsaved_edit(s));
  ASSERT_NO_FATAL_FAILURE(s.open_first_pilot());
  ASSERT_NO_FATAL_FAILURE(s.open_kills_prompt());
  s.h().type(U"12");
  ASSERT_TRUE(s.wait_text(PROMPT_INPUT_ROW, PROMPT_COL, KILLS_PROMPT + "12"));
}

void reach_save_question_with_yes(session& s) {
  ASSERT_NO_FATAL_FAILURE(reach_roster_with_unsaved_edit(s));
  ASSERT_NO_FATAL_FAILURE(s.type_yes_to_save_question());
}

// A signal ends the run at once here too: the question is for the player's keys.
void reach_quit_question(session& s) {
  ASSERT_NO_FATAL_FAILURE(reach_roster_with_unsaved_edit(s));
  s.h().key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, QUIT_QUESTION));
}

TEST_F(ReliabilityE2e, SignalOnAnyScreenGivesTheTerminalBackAndLeavesTheFileAlone) {
  const screen_case screens[] = {
      {"logo", reach_logo},
      {"roster after an unsaved edit", reach_roster_with_unsaved_edit},
      {"kills prompt with 12 typed", reach_prompt_with_text},
      {"save question with y typed, not yet entered", reach_save_question_with_yes},
      {"quit question over unsaved edits", reach_quit_question},
  };
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  const bytes before = file_of(crew());
  for (const screen_case& screen : screens) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(screen.name) + ", " + strsignal(sig));
      ASSERT_TRUE(write_file_bytes(path, before));
      session s(path);
      ASSERT_NO_FATAL_FAILURE(screen.reach(s));
      s.h().send_signal(sig);
      const vterm_harness::exit_result end = s.finish();
      EXPECT_FALSE(end.exited) << "ended with status " << end.status;
      EXPECT_EQ(end.signal, sig);
      expect_terminal_given_back(s.h());
      expect_no_message(s.h());
      EXPECT_EQ(read_file_bytes(path), before) << "the signal wrote the file";
    }
  }
}

// ---- the terminal hung up ----

// Who leads the terminal's session, and so receives the hangup's SIGHUP.
enum class session_leader : std::uint8_t {
  program,         // started straight on the terminal
  hangup_ignorer,  // started by a parent that leads, ignores SIGHUP and waits
};

constexpr int SIGNAL_STATUS_BASE = 128;  // as a shell reports a death by signal

// The program on a pseudo-terminal of its own, for what the shared harness cannot
// do: close the terminal's side under it, as a dropped line or a closed window does.
class bare_terminal {
 public:
  bare_terminal() = default;
  ~bare_terminal() {
    // The whole process group, so that a program left behind its parent goes too.
    if (pid_ > 0 && !ended_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    hang_up();
  }
  bare_terminal(const bare_terminal&) = delete;
  bare_terminal& operator=(const bare_terminal&) = delete;

  bool start(const std::string& file, session_leader leader) {
    winsize ws{};
    ws.ws_row = FULL_ROWS;
    ws.ws_col = FULL_COLS;
    std::fflush(nullptr);
    pid_ = fork_on_pseudo_terminal(&master_, ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      if (leader == session_leader::program) run_program(file);
      std::signal(SIGHUP, SIG_IGN);
      const pid_t program = ::fork();
      if (program == 0) {
        std::signal(SIGHUP, SIG_DFL);
        run_program(file);
      }
      int status = 0;
      if (program < 0 || ::waitpid(program, &status, 0) != program) ::_exit(127);
      ::_exit(WIFSIGNALED(status) ? SIGNAL_STATUS_BASE + WTERMSIG(status) : WEXITSTATUS(status));
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void send(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  // Reads the program's output until text comes in it after offset from.
  bool wait_for_output(const std::string& text, std::size_t from) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
        output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  std::size_t output_size() const { return output_.size(); }

  // The terminal's side goes away: the kernel hangs the line up.
  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // How the program ended, as a shell gives it: the exit status, or 128 + the
  // signal. False at the deadline.
  bool wait_end(int& shell_status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    ended_ = true;
    shell_status = WIFSIGNALED(status) ? SIGNAL_STATUS_BASE + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
  }

 private:
  [[noreturn]] static void run_program(const std::string& file) {
    ::execl(KESTREL_BINARY, KESTREL_BINARY, file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string output_;
};

// With the line gone the program can neither draw nor read. Whether or not the
// hangup's SIGHUP reaches it, it must end as by that signal, without a write to the
// file and without spinning on a terminal that has gone.
TEST_F(ReliabilityE2e, HungUpTerminalEndsTheProgramAsByHangupAndLeavesTheFileAlone) {
  struct row {
    const char* name;
    session_leader leader;
  };
  const row rows[] = {
      {"the program leads the session and gets SIGHUP", session_leader::program},
      {"a parent leads, ignores SIGHUP and passes none on", session_leader::hangup_ignorer},
  };
  // Past the logo, into pilot 1, kills 120, and back to the roster unsaved.
  const struct {
    const char* keys;
    const char* then_shown;
  } steps[] = {
      {"\r", "PILOT SELECTION/SAVE MENU"}, {"\r", "PILOT EDITING MENU"}, {"3\r", "NEW number(0=>9999)"},
      {"120\r", "KILLS - 120"},          {"\x1b", "PILOT SELECTION/SAVE MENU"},
  };
  const bytes before = file_of(crew());
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, before));
    bare_terminal t;
    ASSERT_TRUE(t.start(path, r.leader));
    ASSERT_TRUE(t.wait_for_output("C O M A N C H E", 0));
    for (const auto& step : steps) {
      SCOPED_TRACE(step.then_shown);
      const std::size_t from = t.output_size();
      t.send(step.keys);
      ASSERT_TRUE(t.wait_for_output(step.then_shown, from));
    }
    t.hang_up();
    int status = 0;
    ASSERT_TRUE(t.wait_end(status)) << "still running on a hung-up terminal";
    EXPECT_EQ(status, SIGNAL_STATUS_BASE + SIGHUP);
    EXPECT_EQ(read_file_bytes(path), before) << "the hangup wrote the file";
  }
}

// ---- resize ----

// What differs from the whole roster as drawn: border, title, the eight pilot lines
// with the bar on line bar, the save, quit and help lines, in black on cyan, and the
// black background around it. Empty when every cell is right.
std::string roster_faults(session& s, int bar) {
  vterm_harness& h = s.h();
  std::string faults;
  auto at = [](int row, int col) { return std::to_string(row) + "," + std::to_string(col) + ": "; };
  auto expect_text = [&](int row, int col, const std::string& text) {
    const std::string shown = h.text_at(row, col, static_cast<int>(text.size()));
    if (shown != text) {
      faults += at(row, col) + "\"" + shown + "\", want \"" + text + "\"\n";
    }
  };
  auto expect_glyph = [&](int row, int col, const std::string& glyph) {
    const std::string shown = h.text_at(row, col, 1);
    if (shown != glyph) faults += at(row, col) + shown + ", want " + glyph + "\n";
  };
  auto expect_colours = [&](int row, int col, int fg, int bg) {
    const auto c = h.cell_at(row, col);
    if (c.fg != fg || c.bg != bg) {
      faults += at(row, col) + "colours " + std::to_string(c.fg) + " on " +
                std::to_string(c.bg) + ", want " + std::to_string(fg) + " on " + std::to_string(bg) + "\n";
    }
  };
  expect_glyph(ROSTER_TOP, ROSTER_LEFT, "\u2554");
  expect_glyph(ROSTER_TOP, ROSTER_RIGHT, "\u2557");
  expect_glyph(ROSTER_BOTTOM, ROSTER_LEFT, "\u255A");
  expect_glyph(ROSTER_BOTTOM, ROSTER_RIGHT, "\u255D");
  const int title_end = ROSTER_TITLE_COL + static_cast<int>(ROSTER_TITLE.size());
  for (int col = ROSTER_LEFT + 1; col < ROSTER_RIGHT; ++col) {
    expect_glyph(ROSTER_BOTTOM, col, "\u2550");
    if (col < ROSTER_TITLE_COL || col >= title_end) expect_glyph(ROSTER_TOP, col, "\u2550");
    expect_colours(ROSTER_BOTTOM, col, BLACK, CYAN);
  }
  for (int row = ROSTER_TOP + 1; row < ROSTER_BOTTOM; ++row) {
    for (int col : {ROSTER_LEFT, ROSTER_RIGHT}) {
      expect_glyph(row, col, "\u2551");
      expect_colours(row, col, BLACK, CYAN);
    }
  }
  expect_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
  for (int p = 0; p < PILOT_COUNT; ++p) {
    expect_text(PILOT_LINE_ROW + p, PILOT_LINE_COL, ROSTER_LINES[p]);
    for (int col = PILOT_LINE_COL; col < PILOT_LINE_COL + PILOT_LINE_LEN; ++col)
      expect_colours(PILOT_LINE_ROW + p, col, p == bar ? CYAN : BLACK, p == bar ? BLACK : CYAN);
  }
  expect_text(SAVE_LINE_ROW, SAVE_LINE_COL, SAVE_LINE);
  expect_text(QUIT_LINE_ROW, QUIT_LINE_COL, QUIT_LINE);
  expect_text(HELP_LINE_ROW, HELP_LINE_COL, HELP_LINE);
  for (auto [row, col] : {std::pair{2, 2}, std::pair{22, 70}, std::pair{LAST_ROW, LAST_COL}}) {
    if (h.cell_at(row, col).bg != BLACK) faults += at(row, col) + "not black\n";
  }
  return faults;
}

// The bar stands on pilot line bar and on no other.
bool bar_on(session& s, int bar) {
  for (int p = 0; p < PILOT_COUNT; ++p) {
    const auto c = s.h().cell_at(PILOT_LINE_ROW + p, PILOT_LINE_COL + 17);
    if (c.fg != (p == bar ? CYAN : BLACK) || c.bg != (p == bar ? BLACK : CYAN)) return false;
  }
  return true;
}

TEST_F(ReliabilityE2e, ResizeInTheRosterAndBackLeavesItWholeAndAnswering) {
  ASSERT_TRUE(write_file_bytes(path, file_of(crew())));
  session s(path);
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  vterm_harness& h = s.h();
  ASSERT_TRUE(h.wait_for([&] { return roster_faults(s, 0).empty(); }, WAIT_MS)) << roster_faults(s, 0);

  const std::size_t before_small = h.output().size();
  h.resize(SMALL_ROWS, SMALL_COLS);
  // Painted again at the small size: the title comes anew, the right border still fits.
  ASSERT_TRUE(h.wait_for(
      [&] {
        return h.output().find("PILOT SELECTION", before_small) != std::string::npos &&
               s.shows(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE) &&
               h.cell_at(ROSTER_TOP, ROSTER_RIGHT).ch == U'\u2557';
      },
      WAIT_MS));
  EXPECT_TRUE(h.running());
  // A key while small still moves the bar, down to pilot 2.
  h.key(VTERM_KEY_DOWN);
  ASSERT_TRUE(h.wait_for([&] { return bar_on(s, 1); }, WAIT_MS));

  h.resize(FULL_ROWS, FULL_COLS);
  // The rows and columns that came back are blank until the program paints them.
  EXPECT_TRUE(h.wait_for([&] { return roster_faults(s, 1).empty(); }, WAIT_MS)) << roster_faults(s, 1);

  ASSERT_NO_FATAL_FAILURE(s.quit());
  expect_no_message(h);
  expect_terminal_given_back(h);
  EXPECT_EQ(read_file_bytes(path), file_of(crew()));
}

// The prompt's window reaches past column 59, so the small screen cuts it; the
// text typed so far must survive, and typing goes on where it stopped.
TEST_F(ReliabilityE2e, ResizeInAPromptKeepsTheTypedTextAndTheInputGoesOn) {
  ASSERT_TRUE(write_file_bytes(path, file_of(crew())));
  session s(path);
  ASSERT_NO_FATAL_FAILURE(s.to_roster());
  ASSERT_NO_FATAL_FAILURE(s.open_first_pilot());
  ASSERT_NO_FATAL_FAILURE(s.open_kills_prompt());
  vterm_harness& h = s.h();
  h.type(U"12");
  const std::string typed = KILLS_PROMPT + "12";
  ASSERT_TRUE(s.wait_text(PROMPT_INPUT_ROW, PROMPT_COL, typed));

  const std::size_t before_small = h.output().size();
  h.resize(SMALL_ROWS, SMALL_COLS);
  ASSERT_TRUE(
      h.wait_for([&] { return h.output().find("KILLS", before_small) != std::string::npos; }, WAIT_MS));
  const std::size_t before_full = h.output().size();
  h.resize(FULL_ROWS, FULL_COLS);
  // The right part of the prompt, cut off while small, is painted again.
  const int input_end = PROMPT_COL + static_cast<int>(typed.size());
  ASSERT_TRUE(h.wait_for(
      [&] {
        const auto corner = h.cell_at(PROMPT_BOTTOM, PROMPT_RIGHT);
        return h.output().size() > before_full &&
               s.shows(PROMPT_TEXT_ROW, PROMPT_COL, KILLS_TEXT + "33.  Enter") &&
               s.shows(PROMPT_INPUT_ROW, PROMPT_COL, typed) &&
               h.cursor_position() == std::pair{PROMPT_INPUT_ROW, input_end} &&
               h.cell_at(PROMPT_INPUT_ROW, PROMPT_RIGHT).ch == U'\u2551' && corner.ch == U'\u255D' &&
               corner.fg == RED && corner.bg == CYAN && h.cell_at(LAST_ROW, LAST_COL).ch == U'\u255D';
      },
      WAIT_MS))
      << h.row_text(PROMPT_INPUT_ROW);
  EXPECT_TRUE(h.cursor_visible());

  h.type(U"0");
  h.key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_text(KILLS_LINE_ROW, KILLS_LINE_COL, "3)   Edit Total Number of KILLS - 120"));
  h.key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.roster_up());
  ASSERT_NO_FATAL_FAILURE(s.answer_save_with_yes());
  ASSERT_TRUE(s.back_at_roster_after_save());
  ASSERT_NO_FATAL_FAILURE(s.quit());
  expect_terminal_given_back(h);
  EXPECT_EQ(read_file_bytes(path), file_of(crew().kills(0, 120)));
}

}  // namespace
