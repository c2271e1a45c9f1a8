// Random editing sessions through the real screens, checked against a reference
// model of the pilot file that knows only the file's layout: after every save the
// file on disk must equal the model byte for byte, and nothing past the image may
// ever change. Now and then another program writes into the file, replaces it or
// deletes it between two screens; the model knows which warning the save window
// must then show, and that a save to a deleted file fails, says why and keeps the
// edits, the session going on. It also
// knows when leaving asks first (edits not saved) and what NAME.bak must hold: the
// whole file as it was before each save that wrote over bytes this run had not
// written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pilot_builder.h"
#include "scratch_dir.h"
#include "shell/shell.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

namespace {

// ---- the layout, as the file is documented (deliberately not the program's names) ----
constexpr int IMAGE_SIZE = 1450;
constexpr int SLOT_BYTES = 43;
constexpr int NAME_AT = 9, MISSIONS_TEXT_AT = 3, MEDALS_AT = 32;
constexpr int DEFAULT_CAMPAIGN_AT = 384, DEFAULT_MISSION_AT = 392;
constexpr int MISSIONS_WON_AT = 474, SCORE_AT = 506, KILLS_AT = 538, DONE_AT = 570;

using image = std::array<std::uint8_t, IMAGE_SIZE>;

struct model {
  image bytes{};

  bool empty_slot(int p) const { return bytes[SLOT_BYTES * p + NAME_AT] == ' '; }
  void put32(int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void set_missions_won(int p, std::uint32_t v) {
    put32(MISSIONS_WON_AT + 4 * p, v);
    const std::string digits = std::to_string(v);
    for (int i = 0; i < 3; ++i) {
      const int from_right = 2 - i;
      bytes[SLOT_BYTES * p + MISSIONS_TEXT_AT + i] =
          from_right < static_cast<int>(digits.size())
              ? static_cast<std::uint8_t>(digits[digits.size() - 1 - from_right])
              : 0xFD;
    }
  }
};

// What the program's decimal conversion makes of a typed line: none for an empty
// line or a number that does not fit 32 signed bits.
std::optional<std::int64_t> typed_number(const std::string& line) {
  if (line.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
  std::int64_t v = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    v = v * 10 + (line[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  v = negative ? -v : v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return v;
}

// The numeric editors take the signed number as unsigned 32 bits against a bound.
std::optional<std::uint32_t> within(const std::string& line, std::uint32_t bound) {
  const auto v = typed_number(line);
  if (!v) return std::nullopt;
  const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(*v));
  if (u > bound) return std::nullopt;
  return u;
}

// How many characters each prompt's row has room for after its question: the
// window's interior width less the question on that row.
constexpr int room(int width, std::string_view question) {
  return width - static_cast<int>(question.size());
}
constexpr int SCORE_ROOM = room(48, "  Enter a NEW score (<Esc> to exit):  ");
constexpr int MISSIONS_ROOM = room(53, "  Enter a NEW number(0=>999) (<Esc> to exit):  ");
constexpr int KILLS_ROOM = room(48, "  a NEW number(0=>9999) (<Esc> to exit):  ");
constexpr int COMPLETION_ROOM =
    room(67, "  Enter <0> for INCOMPLETE, <1> for COMPLETE (<Esc> to Abort): ");
constexpr int MEDAL_ROOM = room(70, "  to ABORT with no changes:   ");

// The save window: its interior from column 8, 63 wide; the warning on screen row 11.
constexpr int WINDOW_COL = 8, SAVE_WIDTH = 63, WARNING_ROW = 11;

class session {
 public:
  session(unsigned seed, const std::string& path) : rng_(seed), path_(path) {}

  // Builds a random image with a random tail and writes it.
  void make_file() {
    for (auto& b : model_.bytes) b = byte();
    for (int p = 0; p < 8; ++p) {
      std::uint8_t& first = model_.bytes[SLOT_BYTES * p + NAME_AT];
      first = pick(3) == 0 ? ' ' : static_cast<std::uint8_t>('A' + pick(26));
    }
    disk_.assign(model_.bytes.begin(), model_.bytes.end());
    for (int n = pick(3) == 0 ? 0 : pick(200); n > 0; --n) disk_.push_back(byte());
    write_whole(path_, disk_);
    std::filesystem::remove(backup_path());
    kept_ = model_.bytes;
    size_ = disk_.size();
  }

  std::string backup_path() const { return path_ + ".bak"; }

  // Queues a random session of ops, each at its own time.
  void script(scripted_console& con, int ops) {
    con.at(0).key(KB_ENTER);  // past the logo
    for (int i = 1; i <= ops; ++i) {
      con.at(static_cast<std::uint64_t>(i) * 1000);
      if (pick(5) == 0) outside_change(con);
      // Now and then the player tries to leave with edits not saved, and thinks again.
      if (unsaved() && pick(10) == 0) leave(con, false);
      random_op(con);
    }
    leave(con.at(static_cast<std::uint64_t>(ops + 1) * 1000), true);
  }

  // The file must hold what the last confirmed save and the other program left:
  // every byte of the image, and the tail as nobody but the other program wrote it.
  void check_file(const std::optional<std::vector<std::uint8_t>>& expected) {
    std::ifstream f(path_, std::ios::binary);
    ASSERT_EQ(f.is_open(), expected.has_value()) << "the file exists where it should not, or not where it should";
    if (!expected) return;
    const std::vector<std::uint8_t> disk{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(disk.size(), expected->size());
    for (std::size_t i = 0; i < disk.size(); ++i) {
      ASSERT_EQ(disk[i], (*expected)[i]) << (i < IMAGE_SIZE ? "image byte " : "byte past the image ") << i;
    }
    ++checks_;
  }

  // NAME.bak as it must stand: absent until a save kept one.
  void check_backup(const std::optional<std::vector<std::uint8_t>>& expected) {
    std::ifstream f(backup_path(), std::ios::binary);
    ASSERT_EQ(f.is_open(), expected.has_value()) << "a backup where none was due, or none where one was";
    if (!expected) return;
    const std::vector<std::uint8_t> kept{std::istreambuf_iterator<char>(f), {}};
    ASSERT_EQ(kept, *expected) << "the backup is not the file as it was before the save";
    ++backups_;
  }
  const std::optional<std::vector<std::uint8_t>>& expected_backup() const { return backup_; }
  int backups() const { return backups_; }

  std::optional<std::vector<std::uint8_t>> expected_file() const {
    if (!exists_) return std::nullopt;
    return disk_;
  }
  int failed_saves() const { return failed_saves_; }
  int checks() const { return checks_; }
  int warnings() const { return warnings_; }

 private:
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  static void down(scripted_console& con, int n) {
    for (int i = 0; i < n; ++i) con.key(KB_DOWN);
  }

  // A line the user might type, and what the prompt keeps of it.
  std::string answer(const char* alphabet, int room, std::string& kept, bool digits_only) {
    static const char* const samples[] = {"0", "7", "10", "+12", "12-3", "-1", "+", "-", "999",
                                          "1000", "9999", "10000", "94967295", "94967296",
                                          "00", "01", "001", "11", "2147483648", "99999999999"};
    std::string typed = pick(2) == 0 ? samples[pick(std::size(samples))] : "";
    if (typed.empty())
      for (int n = pick(8); n > 0; --n) typed += alphabet[pick(static_cast<int>(std::strlen(alphabet)))];
    kept.clear();
    for (char ch : typed) {
      const bool ok = digits_only ? ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-')
                                  : (ch == '0' || ch == '1');
      if (ok && static_cast<int>(kept.size()) < room) kept += ch;
    }
    return typed;
  }

  // Types a line and ends it with Enter, or now and then with Esc (which keeps nothing).
  void type_line(scripted_console& con, const std::string& typed, std::string& kept) {
    con.keys(typed);
    if (pick(8) == 0) {
      con.key(KB_ESC);
      kept.clear();
    } else {
      con.key(KB_ENTER);
    }
  }

  bool unsaved() const { return model_.bytes != kept_; }

  // Esc, or the quit line (up from pilot 1); with edits not saved the quit question
  // comes, and only a y (at the very end) leaves; any other answer goes back to the
  // roster on its first line, edits kept.
  void leave(scripted_console& con, bool for_good) {
    if (pick(2) == 0) con.key(KB_ESC); else con.key(KB_UP).key(KB_ENTER);
    if (!unsaved()) return;
    con.after(100).then([](scripted_console& c) {
      EXPECT_EQ(c.text(10, WINDOW_COL, SAVE_WIDTH),
                "  Your edits to COMANCHE.NAM are NOT SAVED !!" + std::string(18, ' '));
      EXPECT_EQ(c.text(13, WINDOW_COL, 48), "           Do you really want to QUIT? (y|n)    ");
    });
    if (for_good) {
      con.keys(pick(2) == 0 ? "y" : "Yn").key(KB_ENTER);
      return;
    }
    static const char* const no[] = {"n", "N", "", "nY"};
    con.keys(no[pick(std::size(no))]).key(pick(4) == 0 ? KB_ESC : KB_ENTER);
  }

  void random_op(scripted_console& con) {
    const int p = pick(8);
    const int op = pick(8);
    if (op == 7) return save(con);
    down(con, p);
    con.key(KB_ENTER);
    if (model_.empty_slot(p)) return;  // an empty slot cannot be chosen
    std::string kept;
    const char* alphabet = "0123456789+-ab 9";
    switch (op) {
      case 0: {  // score
        con.keys("1").key(KB_ENTER);
        type_line(con, answer(alphabet, SCORE_ROOM, kept, true), kept);
        if (auto v = within(kept, 94967295)) model_.put32(SCORE_AT + 4 * p, *v);
        break;
      }
      case 1: {  // victorious missions
        con.keys("2").key(KB_ENTER);
        type_line(con, answer(alphabet, MISSIONS_ROOM, kept, true), kept);
        if (auto v = within(kept, 999)) model_.set_missions_won(p, *v);
        break;
      }
      case 2: {  // kills
        con.keys("3").key(KB_ENTER);
        type_line(con, answer(alphabet, KILLS_ROOM, kept, true), kept);
        if (auto v = within(kept, 9999)) model_.put32(KILLS_AT + 4 * p, *v);
        break;
      }
      case 3: {  // mission completion: campaign, mission, answer, then back out twice
        const int c = pick(10), m = pick(10);
        con.keys("4").key(KB_ENTER);
        down(con, c);
        con.key(KB_ENTER);
        down(con, m);
        con.key(KB_ENTER);
        type_line(con, answer("0110x2", COMPLETION_ROOM, kept, false), kept);
        if (auto v = typed_number(kept); v && (*v == 0 || *v == 1))
          model_.bytes[DONE_AT + 100 * p + 10 * c + m] = static_cast<std::uint8_t>(*v);
        con.key(KB_ESC).key(KB_ESC);
        break;
      }
      case 4: {  // default campaign and mission
        const int c = pick(10), m = pick(10);
        con.keys("5").key(KB_ENTER);
        down(con, c);
        con.key(KB_ENTER);
        down(con, m);
        if (pick(4) == 0) {
          con.key(KB_ESC);
        } else {
          con.key(KB_ENTER);
          model_.bytes[DEFAULT_MISSION_AT + 10 * p + c] = static_cast<std::uint8_t>(m);
          model_.bytes[DEFAULT_CAMPAIGN_AT + p] = static_cast<std::uint8_t>(c);
        }
        con.key(KB_ESC);
        break;
      }
      case 5: {  // a medal
        const int c = pick(10);
        con.keys("6").key(KB_ENTER);
        down(con, c);
        con.key(KB_ENTER);
        type_line(con, answer("0123456789+-", MEDAL_ROOM, kept, true), kept);
        if (auto v = typed_number(kept); v && *v >= 0 && *v <= 10)
          model_.bytes[SLOT_BYTES * p + MEDALS_AT + c] = *v == 0 ? 0xFC : static_cast<std::uint8_t>(*v);
        con.key(KB_ESC);
        break;
      }
      default:  // in and straight out again
        break;
    }
    con.key(KB_ESC);  // back to the roster
  }

  // What the save window must say on the row between the name and the question.
  std::string expected_warning() const {
    if (!exists_ || !same_file_) return "  WARNING: The file was REPLACED or DELETED!";
    if (disk_.size() < IMAGE_SIZE || !std::equal(kept_.begin(), kept_.end(), disk_.begin()))
      return "  WARNING: The file has CHANGED since it was read!";
    if (disk_.size() != size_) return "  WARNING: The file's length has CHANGED since it was read!";
    return "";
  }

  void save(scripted_console& con) {
    con.key(KB_UP).key(KB_UP).key(KB_ENTER);  // from pilot 1 up past the quit line
    const std::string warning = expected_warning();
    con.after(100).then([this, warning](scripted_console& c) {
      EXPECT_EQ(c.text(WARNING_ROW, WINDOW_COL, SAVE_WIDTH), warning + std::string(SAVE_WIDTH - warning.size(), ' '));
      if (!warning.empty()) ++warnings_;
    });
    static const char* const answers[] = {"y", "Y", "yn", "n", "N", "", "xY", "Nyy"};
    const std::string typed = answers[pick(std::size(answers))];
    std::string kept;
    for (char ch : typed)
      if (std::strchr("ynYN", ch) != nullptr) kept += ch;
    con.keys(typed);
    const bool esc = pick(8) == 0;
    con.key(esc ? KB_ESC : KB_ENTER);
    if (!esc && !kept.empty() && (kept[0] == 'y' || kept[0] == 'Y')) {
      // A deleted file is not made anew: the save fails, the window says why until
      // a key, and the roster comes back with the edits kept.
      if (!exists_) {
        ++failed_saves_;
        con.after(300).then([](scripted_console& c) {
          const auto line = [](const std::string& text) { return text + std::string(SAVE_WIDTH - text.size(), ' '); };
          EXPECT_EQ(c.text(10, WINDOW_COL, SAVE_WIDTH), line("  ERR -- Unable To Write Your Data File!"));
          EXPECT_EQ(c.text(11, WINDOW_COL, SAVE_WIDTH), line(std::string("  ") + std::strerror(ENOENT)));
          EXPECT_EQ(c.text(13, WINDOW_COL, SAVE_WIDTH), line("            Your edits are kept. Press any key."));
        });
        static const std::uint16_t any_key[] = {KB_ENTER, KB_ESC, KB_SPACE, KB_DOWN};
        con.key(any_key[pick(std::size(any_key))]);
        con.after(300).then([this](scripted_console&) { check_file(std::nullopt); });
        return;
      }
      // Bytes this run did not write are kept first, the whole file as it stands.
      const bool ours = saved_once_ && same_file_ && disk_.size() >= IMAGE_SIZE &&
                        std::equal(kept_.begin(), kept_.end(), disk_.begin());
      if (!ours) backup_ = disk_;
      if (disk_.size() < IMAGE_SIZE) disk_.resize(IMAGE_SIZE);
      std::copy(model_.bytes.begin(), model_.bytes.end(), disk_.begin());
      kept_ = model_.bytes;
      size_ = disk_.size();
      same_file_ = true;
      saved_once_ = true;
    }
    // The file is compared once the program has gone back to the roster.
    con.after(500).then([this, expected = expected_file(), backup = backup_](scripted_console&) {
      check_file(expected);
      check_backup(backup);
    });
  }

  // ---- another program at the file, while the roster is up ----

  static void write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  void outside_change(scripted_console& con) {
    const int what = exists_ ? pick(5) : 3;  // a deleted file can only come back
    if (what <= 1) {  // a few bytes written in place: new ones, or the ones already there
      const std::size_t at = pick(static_cast<int>(disk_.size()) + 1);
      std::vector<std::uint8_t> bytes(std::min<std::size_t>(1 + pick(8), disk_.size() - at));
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = what == 0 ? byte() : disk_[at + i];
      std::copy(bytes.begin(), bytes.end(), disk_.begin() + static_cast<std::ptrdiff_t>(at));
      con.then([path = path_, at, bytes](scripted_console&) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      });
    } else if (what == 2) {  // cut short, in place
      disk_.resize(pick(static_cast<int>(disk_.size()) + 1));
      con.then([path = path_, size = disk_.size()](scripted_console&) { std::filesystem::resize_file(path, size); });
    } else if (what == 3) {  // a new file renamed over the name, now and then shorter than an image
      disk_.resize(pick(4) == 0 ? pick(IMAGE_SIZE) : IMAGE_SIZE + pick(100));
      for (auto& b : disk_) b = byte();
      exists_ = true;
      same_file_ = false;
      con.then([path = path_, bytes = disk_](scripted_console&) { replace_file(path, bytes); });
    } else {
      exists_ = false;
      same_file_ = false;
      con.then([path = path_](scripted_console&) { remove_file(path); });
    }
  }

  std::mt19937 rng_;
  std::string path_;
  model model_;
  std::vector<std::uint8_t> disk_;  // the file by the name, as it stands
  bool exists_ = true;
  bool same_file_ = true;           // the name still stands for the file the program has open
  image kept_{};                    // what the program last read or wrote
  std::size_t size_ = 0;            // the file's size as the program last read or wrote it
  int failed_saves_ = 0;
  bool saved_once_ = false;
  std::optional<std::vector<std::uint8_t>> backup_;  // what NAME.bak must hold
  int backups_ = 0;
  int checks_ = 0;
  int warnings_ = 0;
};

// Everything the run printed to out.
std::string printed(std::FILE* out) {
  std::string text;
  std::rewind(out);
  for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(ch));
  return text;
}

TEST(RandomSessions, FileOnDiskAlwaysEqualsTheModel) {
  const scratch_dir scratch("sessions");
  ASSERT_FALSE(scratch.path().empty());
  const std::string path = scratch.path() + "/COMANCHE.NAM";
  constexpr int SESSIONS = 2000;
  int saves_checked = 0;
  int warnings_checked = 0;
  int backups_checked = 0;
  int failures_seen = 0;
  for (unsigned seed = 1; seed <= SESSIONS; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    session s(seed, path);
    s.make_file();
    scripted_console con(scripted_console::settings{.has_mouse = seed % 2 == 0,
                                                    .time_limit_ms = 60'000});
    s.script(con, 12);
    wn_set_console(&con);
    const char* argv[] = {"kestrel", path.c_str()};
    std::FILE* out = std::tmpfile();
    const kestrel_result result = kestrel_main(2, argv, out);
    ASSERT_EQ(result.status, 0);
    const std::string said = printed(out);
    // A failed save says so in its window and ends nothing.
    EXPECT_EQ(said.find("ERR -"), std::string::npos) << said;
    EXPECT_EQ(said.find("no backup"), std::string::npos) << said;
    std::fclose(out);
    s.check_file(s.expected_file());
    s.check_backup(s.expected_backup());
    saves_checked += s.checks();
    warnings_checked += s.warnings();
    backups_checked += s.backups();
    failures_seen += s.failed_saves();
    if (HasFailure()) break;  // one seed's failures are enough to read
  }
  std::printf(
      "random sessions: %d, file checks against the model: %d, warnings shown: %d, backups: %d, failed saves: %d\n",
      SESSIONS, saves_checked, warnings_checked, backups_checked, failures_seen);
}

}  // namespace
