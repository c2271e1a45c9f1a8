// The pilot file image: field addresses and encodings checked against the layout's
// own numbers, and the load and save checked on real files.
#include "scratch_dir.h"
#include "pilotfile/pilot_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "pilot_builder.h"
#include "posix_only.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- addresses and encodings ----

TEST(PilotFileLayout, AddressesMatchTheLayoutExample) {
  // Pilot index 2, campaign index 4, mission index 6.
  EXPECT_EQ(name_offset(2), 95);
  // A pilot's slot is 43 bytes and its digits start at slot byte 3, so pilot index 2 gives 43 * 2
  // + 3 = 89. The medals start at slot byte 32, one per campaign, so index 4 gives 86 + 32 + 4 =
  // 122.
  EXPECT_EQ(missions_text_offset(2), 89);
  EXPECT_EQ(medal_offset(2, 4), 122);
  // From here on the fields lie in tables after the eight slots, not inside them. The default
  // campaign takes one byte per pilot from 384: 384 + 2 = 386. The default missions take ten bytes
  // per pilot from 392: 392 + 2 * 10 + 4 = 416.
  EXPECT_EQ(default_campaign_offset(2), 386);
  EXPECT_EQ(default_mission_offset(2, 4), 416);
  // The completed flags take 100 bytes per pilot and 10 per campaign from 570: 570 + 200 + 40 + 6
  // = 816. Three different indices are used so that a swapped pair would give another sum.
  EXPECT_EQ(mission_done_offset(2, 4, 6), 816);
  EXPECT_EQ(score_offset(2), 514);
}

// The first entry checks where a table starts and the last one checks its stride. The last
// completed flag, for example, is 570 + 7 * 100 + 9 * 10 + 9 = 1369, and the last kills number
// starts at 566 and ends just before 570, where the flags begin.
TEST(PilotFileLayout, FirstAndLastOfEveryField) {
  struct row {
    const char* name;
    int offset;
    int expected;
  };
  const row rows[] = {
      {"slot of pilot 8", slot_offset(7), 301},
      {"name of pilot 1", name_offset(0), 9},
      {"name of pilot 8", name_offset(7), 310},
      {"missions_text of pilot 8", missions_text_offset(7), 304},
      {"first medal of pilot 1", medal_offset(0, 0), 32},
      {"last medal of pilot 8", medal_offset(7, 9), 342},
      {"default_campaign of pilot 8", default_campaign_offset(7), 391},
      {"first default_mission", default_mission_offset(0, 0), 392},
      {"last default_mission", default_mission_offset(7, 9), 471},
      {"missions_won of pilot 1", missions_won_offset(0), 474},
      {"missions_won of pilot 8", missions_won_offset(7), 502},
      {"score of pilot 1", score_offset(0), 506},
      {"score of pilot 8", score_offset(7), 534},
      {"kills of pilot 1", kills_offset(0), 538},
      {"kills of pilot 8", kills_offset(7), 566},
      {"first mission_done", mission_done_offset(0, 0, 0), 570},
      {"last mission_done", mission_done_offset(7, 9, 9), 1369},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.offset, r.expected);
  }
}

// The three digits are padded on the left with 0xFD, not with a space or a zero, so 42 becomes FD
// 34 32. A zero count still shows one digit. Above 999 the higher digits are dropped but inner
// zeros stay: 1005 becomes 30 30 35.
TEST(PilotFileLayout, MissionsTextIsRightAlignedWithPadding) {
  struct row {
    const char* name;
    std::uint32_t count;
    std::uint8_t expected[3];
  };
  const row rows[] = {
      {"zero", 0, {0xFD, 0xFD, 0x30}},
      {"one digit", 7, {0xFD, 0xFD, 0x37}},
      {"two digits", 42, {0xFD, 0x34, 0x32}},
      {"inner zero", 305, {0x33, 0x30, 0x35}},
      {"largest", 999, {0x39, 0x39, 0x39}},
      {"above the range: last three digits", 1234, {0x32, 0x33, 0x34}},
      {"above the range, zeros inside", 1005, {0x30, 0x30, 0x35}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Start from a full field so that every padding byte has to be written.
    pilot_image img = pilot_builder().pattern().missions_text(5, '9', '9', '9').image();
    write_missions_text(img, 5, r.count);
    // For pilot index 5 this is 218. The field takes 218 to 220, and the checks below on 217 and
    // 221 show that the write stays inside its three bytes.
    const int at = 43 * 5 + 3;
    EXPECT_EQ(img[at], r.expected[0]);
    EXPECT_EQ(img[at + 1], r.expected[1]);
    EXPECT_EQ(img[at + 2], r.expected[2]);
    EXPECT_EQ(img[at - 1], pattern_byte(at - 1)) << "slot byte 2 was touched";
    EXPECT_EQ(img[at + 3], pattern_byte(at + 3)) << "slot byte 6 was touched";
  }
}

// The lowest byte comes first. 94967295 is 0x05A915FF and is stored as FF 15 A9 05; 9999 is 0x270F
// and is stored as 0F 27 00 00. The last two rows use the top bit, which a signed shift or a
// signed return type could spoil on the way back through get_u32.
TEST(PilotFileLayout, NumbersAreLittleEndianInAllFourBytes) {
  struct row {
    const char* name;
    int offset;
    std::uint32_t value;
    std::uint8_t expected[4];
  };
  const row rows[] = {
      {"largest score the editor stores", 506 + 4 * 3, 94967295, {0xFF, 0x15, 0xA9, 0x05}},
      {"seven victorious missions", 474 + 4 * 1, 7, {0x07, 0x00, 0x00, 0x00}},
      {"kills 9999", 538 + 4 * 7, 9999, {0x0F, 0x27, 0x00, 0x00}},
      {"every bit", 506, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"top byte only", 534, 0x80000000, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pilot_image img = pilot_builder().pattern().image();
    put_u32(img, r.offset, r.value);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img[r.offset + i], r.expected[i]) << "byte " << i;
    // The bytes on both sides are compared with a fresh patterned image, so a write wider than
    // four bytes or shifted by one shows up even when the value itself reads back right.
    EXPECT_EQ(img[r.offset - 1], pilot_builder().pattern().image()[r.offset - 1]);
    EXPECT_EQ(img[r.offset + 4], pilot_builder().pattern().image()[r.offset + 4]);
    EXPECT_EQ(get_u32(img, r.offset), r.value);
  }
}

// The three numbers start at 474, 514 and 566, each two above a multiple of four, so reading them
// must not depend on four-byte alignment. Pilot 7's kills at 562 are read as well, to show that
// the 70000 right after them does not leak into the neighbour.
TEST(PilotFileLayout, ReadsNumbersAtOddOffsetsFromBuiltFiles) {
  const pilot_image img = pilot_builder().missions_won(0, 123).score(2, 94967295).kills(7, 70000).image();
  EXPECT_EQ(get_u32(img, missions_won_offset(0)), 123u);
  EXPECT_EQ(get_u32(img, score_offset(2)), 94967295u);
  EXPECT_EQ(get_u32(img, kills_offset(7)), 70000u);
  EXPECT_EQ(get_u32(img, kills_offset(6)), 0u);
}

// A name occupies slot bytes 9 to 30 and stops at the first 0xFC, which is not part of the result.
// When no marker comes, the length alone ends it. Zero, control and 0xFD bytes are returned as
// they are, so the result may hold characters that cannot be sent to a screen directly.
TEST(PilotFileLayout, NameEndsAtTheMarkerOrAfterTwentyTwoBytes) {
  struct row {
    const char* name;
    pilot_image img;
    std::string expected;
  };
  // Pilot index 1 has its name at 43 + 9 = 52, so 22 bytes end at 73. The row that uses this text
  // puts a Z at 43 + 31 = 74, which would turn up as a 23rd letter if the reader went one byte too
  // far.
  const std::string twenty_two = "ABCDEFGHIJKLMNOPQRSTUV";
  const row rows[] = {
      {"marker after ACE", pilot_builder().name(1, "ACE").image(), "ACE"},
      {"22 bytes, no marker; byte 31 is not read",
       pilot_builder().name_bytes(1, twenty_two).byte(43 + 31, 'Z').image(), twenty_two},
      {"marker in the first byte", pilot_builder().name(1, "").image(), ""},
      {"zero byte inside", pilot_builder().name_bytes(1, std::string("AB\0CD\xFC", 6)).image(),
       std::string("AB\0CD", 5)},
      {"control bytes", pilot_builder().name_bytes(1, "\x01\x1B\x7F\xFC").image(), "\x01\x1B\x7F"},
      {"marker byte 0xFD is a name byte", pilot_builder().name_bytes(1, "X\xFDY\xFC").image(),
       "X\xFDY"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(pilot_name(r.img, 1), r.expected);
  }
}

// Emptiness is decided by the first name byte alone. A slot whose name is of no length, with the
// marker first, counts as taken, so code that lists pilots must ask slot_is_empty and not whether
// pilot_name returned an empty string.
TEST(PilotFileLayout, OnlyASpaceInTheFirstNameByteMarksAnEmptySlot) {
  struct row {
    const char* name;
    pilot_image img;
    bool empty;
  };
  const row rows[] = {
      {"leading space", pilot_builder().empty_slot(4).image(), true},
      {"space alone", pilot_builder().name(4, " ").image(), true},
      {"marker first", pilot_builder().name(4, "").image(), false},
      {"zero first", pilot_builder().name_bytes(4, std::string("\0ACE", 4)).image(), false},
      {"space second", pilot_builder().name(4, "A B").image(), false},
      {"named", pilot_builder().name(4, "ACE").image(), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(slot_is_empty(r.img, 4), r.empty);
  }
}

// ---- load and save ----

const pilot_io& sys() { return system_pilot_io(); }

// Fails as a broken device would: -1 with errno set and no byte written. The return value of 0 in
// the next function is a separate case, because a loop that only looks for negative results would
// spin on it.
std::int64_t write_nothing(os_file, const void*, std::size_t, std::uint64_t) {
  errno = EIO;
  return -1;
}
// Neither writes nor says why: a save must not wait on it for ever.
std::int64_t write_takes_nothing(os_file, const void*, std::size_t, std::uint64_t) { return 0; }

// Every write the save asks for: where, and how many bytes.
struct write_call {
  std::uint64_t offset;
  std::size_t size;
  bool operator==(const write_call&) const = default;
};
// Shared by the free functions below, which are installed as plain function pointers and so have
// no object to keep state in. TearDown empties the log and clears the two settings that follow,
// because one test's leftovers would change how the next test's writes behave.
std::vector<write_call> writes;
std::size_t write_limit = 0;  // the most the next write takes; 0 for all of it
bool refuse_the_rest = false;  // the second write fails

// The backup's copy, whose writes are not the save's.
os_file backup_copy = NO_FILE;
// Creates the backup as the system does and remembers its handle. The replaced calls compare
// against that handle to tell the backup from the pilot file, so a test that logs or fails one of
// the two has to install this function too.
os_file noted_create(os_file dir, const char* prefix, os_file like, std::string& made) {
  backup_copy = system_pilot_io().create_new(dir, prefix, like, made);
  return backup_copy;
}

// Writes to the pilot file as the system does, each call logged, the next one cut
// to write_limit.
std::int64_t logged_write(os_file f, const void* data, std::size_t size, std::uint64_t at) {
  // The backup's writes pass through without being logged or cut. If they counted, the positions
  // in the log would depend on how the backup is copied, and the limit could be used up before the
  // pilot file is written.
  if (f == backup_copy) return system_pilot_io().write_at(f, data, size, at);
  // Logged before the outcome is decided, so a refused or shortened call appears with the size
  // that was asked for, not the size that was written.
  writes.push_back({at, size});
  // The position in the log selects the write that fails, so the log has to be empty when the save
  // starts. A third write goes through again, which lets the save put the old bytes back after the
  // refusal.
  if (writes.size() == 2 && refuse_the_rest) {
    errno = EIO;
    return -1;
  }
  if (write_limit == 0) return sys().write_at(f, data, size, at);
  // With a limit of 1000 and a request of 1450 bytes, 1000 are written and returned. The limit is
  // cleared before the call, so it shortens one write only and the one after it is taken whole.
  const std::size_t part = std::min(size, write_limit);
  write_limit = 0;
  return sys().write_at(f, data, part, at);
}

// The error number is a template argument because the tables hold plain function pointers, which
// cannot carry a value of their own. Each number makes a separate function of the same signature.
template <int ERR>
int sync_fails(os_file) {
  errno = ERR;
  return -1;
}
int close_fails(os_file f) {
  sys().close(f);  // the descriptor must not leak even when the test says it failed
  errno = EIO;
  return -1;
}
// The system's calls with one of them replaced.
template <typename call>
pilot_io with(call pilot_io::*member, std::type_identity_t<call> replacement) {
  // Starts from the system's calls, so everything but the named member works for real. The type is
  // deduced from the member alone, the replacement being kept out of deduction, and so a function
  // name or a lambda without captures converts to what the member holds.
  pilot_io io = system_pilot_io();
  io.*member = replacement;
  return io;
}

// Answers that the name does not exist, whatever is on the disk. It is installed for a device,
// where a look that used this answer would report the file as gone.
bool no_such_name(os_file, const char*, name_status&) {
  errno = ENOENT;
  return false;
}

// The loaded image, the open stream and the table of system calls are global to the program, not
// members of this fixture. Tests usually put a file in place, load it and only then install
// replaced calls, so that the load itself works normally and the fault meets the save or the look
// alone.
class PilotFileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    path = dir + "/COMANCHE.NAM";
  }
  // Runs after a failed assertion too, when a test has returned early with its stream open and its
  // replaced calls in place. Counters outside this list, such as those for syncs and unlocks, are
  // set by the tests that use them.
  void TearDown() override {
    close_pilot_stream();
    set_pilot_io(system_pilot_io());
    writes.clear();
    write_limit = 0;
    refuse_the_rest = false;
  }

  template <typename call>
  static void use(call pilot_io::*member, std::type_identity_t<call> replacement) {
    set_pilot_io(with(member, replacement));
  }

  // The pilot file's writes logged, the backup's left out.
  static void log_writes() {
    // Both replacements are needed together: the logging write recognises the backup by the handle
    // that noted_create stores. It is called after the load, and it builds on the system's table,
    // so it drops any replacement installed earlier.
    pilot_io io = with(&pilot_io::write_at, logged_write);
    io.create_new = noted_create;
    set_pilot_io(io);
  }

  // A file with every field set and every uninterpreted byte patterned.
  static pilot_image full_image() {
    // The pattern goes in first and the named fields after it, since later calls overwrite earlier
    // ones. The values sit at the edges of their ranges, for instance campaign index 9 with
    // mission index 9, so an index that is off by one reaches a byte outside the field.
    return pilot_builder()
        .pattern()
        .name(0, "ACE")
        .empty_slot(1)
        .name_bytes(2, "ABCDEFGHIJKLMNOPQRSTUV")
        .missions_won(0, 45)
        .score(0, 94967295)
        .kills(0, 1234)
        .mission_done(0, 9, 9)
        .default_campaign(0, 9)
        .default_mission(0, 9, 9)
        .medal(0, 9, 10)
        .image();
  }

  // The order of these members matters: they are initialised from top to bottom, and dir takes its
  // value from scratch.
  scratch_dir scratch{"pilot_file_test"};
  std::string dir = scratch.path();
  std::string path;
};

TEST_F(PilotFileIo, MissingFileIsNotCreated) {
  EXPECT_EQ(load_pilot_file(path), MSG_OPEN_FAILED);
  EXPECT_FALSE(pilot_stream_is_open());
  // An empty result would fit both a missing file and one that was created with no bytes in it, so
  // the access call that follows is what tells the two apart.
  EXPECT_TRUE(read_file_bytes(path).empty());
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the load created the file";
  // 255 is also what a close without an open stream returns, so a failed open leaves nothing to
  // close.
  EXPECT_EQ(close_pilot_stream(), 255);
}

TEST_F(PilotFileIo, DirectoryCannotBeOpened) {
  EXPECT_EQ(load_pilot_file(dir), MSG_OPEN_FAILED);
  EXPECT_FALSE(pilot_stream_is_open());
}

TEST_F(PilotFileIo, ReadOnlyFileCannotBeOpened) {
  KESTREL_POSIX_ONLY("a child process that gives up root's rights");
#ifndef _WIN32
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The child runs under another user id and must be able to pass through the directory; otherwise
  // the open would fail for that reason and not because of the file's own mode.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Root may write any file, so the load runs in a child that has given that up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves by _exit, so it does not run the test program's exit handlers or flush
    // output buffers copied from the parent. Its results travel in the exit status, since an
    // assertion that fails in the child would not reach the parent's report.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    std::FILE* look = std::fopen(path.c_str(), "rb");  // reachable, only not writable
    if (look == nullptr) ::_exit(3);
    std::fclose(look);
    const bool refused = load_pilot_file(path) == MSG_OPEN_FAILED && !pilot_stream_is_open();
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read-only file was opened; 2: setuid failed; 3: file out of reach";
#endif
}

// An image is 1450 bytes and anything less is refused, 1449 included. Unlike a failed open, a
// failed read leaves the stream open, so the caller still has to close it, and that close reports
// 0.
TEST_F(PilotFileIo, ShortFilesAreRefusedAndKeepTheirStream) {
  struct row {
    const char* name;
    std::size_t size;
  };
  const row rows[] = {{"empty", 0}, {"one byte", 1}, {"one byte short", 1449}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes content = pilot_builder().pattern().bytes();
    content.resize(r.size);
    ASSERT_TRUE(write_file_bytes(path, content));
    EXPECT_EQ(load_pilot_file(path), MSG_READ_FAILED);
    EXPECT_TRUE(pilot_stream_is_open());
    EXPECT_EQ(close_pilot_stream(), 0);
    EXPECT_EQ(read_file_bytes(path), content) << "a refused file was changed";
  }
}

TEST_F(PilotFileIo, LoadFillsTheWholeImage) {
  const pilot_image img = full_image();
  ASSERT_TRUE(write_image_file(path, img));
  // Filled with a value first, so that a byte the load skipped would keep 0x55 and differ from the
  // file instead of agreeing by chance with what was there before.
  pilot_file().fill(0x55);
  EXPECT_EQ(load_pilot_file(path), "");
  EXPECT_TRUE(pilot_stream_is_open());
  EXPECT_EQ(pilot_file(), img);
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(close_pilot_stream(), 255) << "a second close found a stream";
}

// Only the first 1450 of the 1550 bytes reach the image. Extra bytes are no error and are not held
// in pilot_file().
TEST_F(PilotFileIo, LongerFileLoadsItsFirstBytes) {
  const pilot_image img = full_image();
  ASSERT_TRUE(write_image_file(path, img, bytes(100, 0xEE)));
  EXPECT_EQ(load_pilot_file(path), "");
  EXPECT_EQ(pilot_file(), img);
}

TEST_F(PilotFileIo, SaveWithoutEditsWritesTheSameBytes) {
  const bytes before = pilot_builder(full_image()).bytes();
  ASSERT_TRUE(write_file_bytes(path, before));
  ASSERT_EQ(load_pilot_file(path), "");
  EXPECT_EQ(write_pilot_file(), "");
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(path), before);
}

TEST_F(PilotFileIo, SaveKeepsEveryByteAfterTheImage) {
  bytes tail;
  // Since 7 shares no factor with 256, the values repeat only after 256 bytes. A tail that was
  // moved by a few bytes or had a piece repeated would therefore not compare equal, as a tail of
  // one constant value might.
  for (int i = 0; i < 3000; ++i) tail.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  ASSERT_TRUE(write_image_file(path, full_image(), tail));
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  EXPECT_EQ(write_pilot_file(), "");
  EXPECT_EQ(close_pilot_stream(), 0);

  const bytes after = read_file_bytes(path);
  ASSERT_EQ(after.size(), 1450 + tail.size());
  EXPECT_EQ(bytes(after.begin() + 1450, after.end()), tail);
  bytes expected = pilot_builder(full_image()).kills(0, 120).bytes();
  EXPECT_EQ(bytes(after.begin(), after.begin() + 1450), expected);
}

// The number of victorious missions is stored twice, as digits in the slot and as a number at 474,
// and the test sets both since neither call updates the other. Every range that
// uninterpreted_ranges() names must then still hold the pattern after two saves on the same
// stream.
TEST_F(PilotFileIo, UninterpretedBytesTravelThroughASave) {
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(load_pilot_file(path), "");
  write_missions_text(pilot_file(), 0, 7);
  put_u32(pilot_file(), missions_won_offset(0), 7);
  put_u32(pilot_file(), score_offset(0), 0);
  ASSERT_EQ(write_pilot_file(), "");
  ASSERT_EQ(write_pilot_file(), "") << "a second save failed";
  ASSERT_EQ(close_pilot_stream(), 0);

  const bytes after = read_file_bytes(path);
  ASSERT_EQ(after.size(), 1450u);
  for (const byte_range& r : uninterpreted_ranges()) {
    for (int i = r.offset; i < r.offset + r.length; ++i) {
      EXPECT_EQ(after[i], pattern_byte(i)) << "offset " << i;
    }
  }
  const std::uint8_t expected_text[] = {0xFD, 0xFD, 0x37};
  const std::uint8_t expected_won[] = {7, 0, 0, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[3 + i], expected_text[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after[474 + i], expected_won[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after[506 + i], 0);
}

TEST_F(PilotFileIo, FullDeviceFailsTheSave) {
  KESTREL_POSIX_ONLY("/dev/full");
  // /dev/full reads as zeros and refuses every write once the buffer is flushed.
  ASSERT_EQ(load_pilot_file("/dev/full"), "");
  EXPECT_EQ(write_pilot_file(), MSG_WRITE_FAILED);
  // The refused bytes are not tried again at the close, so the run ends with 0.
  EXPECT_EQ(close_pilot_stream(), 0);
}

TEST_F(PilotFileIo, DeviceWithoutSyncStillSaves) {
  KESTREL_POSIX_ONLY("/dev/zero");
  // /dev/zero takes every write but cannot be synced: nothing is lost there.
  ASSERT_EQ(load_pilot_file("/dev/zero"), "");
  EXPECT_EQ(write_pilot_file(), "");
}

TEST_F(PilotFileIo, EmptyDeviceCannotBeRead) {
  KESTREL_POSIX_ONLY("/dev/null");
  // A read from this device ends at once, so the open succeeds and the load then fails like that
  // of an empty file.
  EXPECT_EQ(load_pilot_file("/dev/null"), MSG_READ_FAILED);
}

TEST_F(PilotFileIo, SaveWithoutStreamFails) {
  // The failed load is the setup here: it leaves the program without a stream, and a save must
  // then report failure instead of creating the file.
  ASSERT_EQ(load_pilot_file(path), MSG_OPEN_FAILED);
  EXPECT_EQ(write_pilot_file(), MSG_WRITE_FAILED);
}

TEST_F(PilotFileIo, InjectedFaultsFailTheSave) {
  struct row {
    const char* name;
    pilot_io io;
    const char* expected;
  };
  const row rows[] = {
      {"write fails", with(&pilot_io::write_at, write_nothing), MSG_WRITE_FAILED},
      {"write takes nothing", with(&pilot_io::write_at, write_takes_nothing), MSG_WRITE_FAILED},
      {"sync fails", with(&pilot_io::sync, sync_fails<EIO>), MSG_WRITE_FAILED},
      {"close fails later", with(&pilot_io::close, close_fails), ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(load_pilot_file(path), "");
    // Installed after the load and removed before the close, so only the calls of the save itself
    // meet the fault. A close that fails does not make the save fail: by then the bytes are
    // written and synced, and the status of the pilot stream's own close is checked separately.
    set_pilot_io(r.io);
    EXPECT_EQ(write_pilot_file(), r.expected);
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

TEST_F(PilotFileIo, FailedCloseGivesStatus255) {
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(load_pilot_file(path), "");
  // The stream counts as closed even though the call reported an error, so a caller must not try
  // the close again; the handle's number may already belong to another file.
  use(&pilot_io::close, close_fails);
  EXPECT_EQ(close_pilot_stream(), 255);
  EXPECT_FALSE(pilot_stream_is_open());
}

// ---- one write, synced ----

TEST_F(PilotFileIo, EachSaveIsOneWriteOfTheWholeImageAtTheStart) {
  ASSERT_TRUE(write_image_file(path, full_image(), bytes(700, 0x5E)));
  ASSERT_EQ(load_pilot_file(path), "");
  log_writes();
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  // One call for all 1450 bytes, though only four of them were edited. The 700 bytes after the
  // image are not part of any write, which is how they survive.
  EXPECT_EQ(writes, (std::vector<write_call>{{0, 1450}}));
  put_u32(pilot_file(), score_offset(7), 5);
  ASSERT_EQ(write_pilot_file(), "");
  // The log is not cleared between the saves, so it holds both. The second write starts at 0
  // again: the position is given with each call and does not carry on from the last one.
  EXPECT_EQ(writes, (std::vector<write_call>{{0, 1450}, {0, 1450}}));
  bytes expected = pilot_builder(full_image()).kills(0, 120).score(7, 5).bytes();
  expected.insert(expected.end(), 700, 0x5E);
  EXPECT_EQ(read_file_bytes(path), expected);
}

// A write cut short is finished with its rest only; when the rest is refused (a
// full disk, a file size limit), what was written goes back to the old bytes, and a
// file that was shorter than the image is cut back to its old size.
TEST_F(PilotFileIo, ShortWriteIsFinishedWithTheRestOrPutBack) {
  struct row {
    const char* name;
    std::size_t cut_to;  // the file's size when the save comes; 0 for as loaded
    bool rest_refused;
    std::vector<write_call> expected_writes;
    const char* expected;
  };
  // The first call asks for 1450 bytes and gets 1000, so the second asks for 450 at offset 1000.
  // If that is refused, the old bytes go back over the part written: 1000 of them, or 800 when the
  // file had only 800, after which the file is cut to 800 again.
  const row rows[] = {
      {"rest written", 0, false, {{0, 1450}, {1000, 450}}, ""},
      {"rest refused", 0, true, {{0, 1450}, {1000, 450}, {0, 1000}}, MSG_WRITE_FAILED},
      {"rest refused, file shorter than the part written", 800, true, {{0, 1450}, {1000, 450}, {0, 800}},
       MSG_WRITE_FAILED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image(), bytes(40, 0x6C)));
    ASSERT_EQ(load_pilot_file(path), "");
    if (r.cut_to != 0) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(r.cut_to)), 0);
    }
    // Read after the cut, so for the last row these are 800 bytes. The comparison at the end then
    // checks the length as well as the content.
    const bytes before = read_file_bytes(path);
    put_u32(pilot_file(), kills_offset(0), 120);
    // The log must be empty here, because the refusal is tied to its second entry.
    writes.clear();
    write_limit = 1000;
    refuse_the_rest = r.rest_refused;
    log_writes();
    EXPECT_EQ(write_pilot_file(), r.expected);
    EXPECT_EQ(writes, r.expected_writes);
    bytes saved = pilot_builder(full_image()).kills(0, 120).bytes();
    saved.insert(saved.end(), 40, 0x6C);
    EXPECT_EQ(read_file_bytes(path), r.rest_refused ? before : saved);
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

// Only a device may lack a sync; on a regular file any refusal, a file system gone
// read-only among them, leaves the old bytes on the disk.
TEST_F(PilotFileIo, SyncRefusalFailsTheSaveOfARegularFile) {
  struct row {
    const char* name;
    bool device;  // /dev/zero, or a regular file
    int (*sync)(os_file);
    const char* expected;
  };
  // The three refusals that say a sync is not possible are forgiven on a device only. EIO fails
  // the save on both kinds, since it reports a real error and not a missing ability.
  const row rows[] = {
      {"regular file, EROFS", false, sync_fails<EROFS>, MSG_WRITE_FAILED},
      {"regular file, EINVAL", false, sync_fails<EINVAL>, MSG_WRITE_FAILED},
      {"regular file, EIO", false, sync_fails<EIO>, MSG_WRITE_FAILED},
      {"regular file, ENOTSUP", false, sync_fails<ENOTSUP>, MSG_WRITE_FAILED},
      {"device, EINVAL", true, sync_fails<EINVAL>, ""},
      {"device, EROFS", true, sync_fails<EROFS>, ""},
      {"device, ENOTSUP", true, sync_fails<ENOTSUP>, ""},
      {"device, EIO", true, sync_fails<EIO>, MSG_WRITE_FAILED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.device) KESTREL_POSIX_ONLY("/dev/zero");  // the device rows come last
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(load_pilot_file(r.device ? "/dev/zero" : path), "");
    use(&pilot_io::sync, r.sync);
    EXPECT_EQ(write_pilot_file(), r.expected);
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

// The full sync (macOS's F_FULLFSYNC) is tried first; the plain sync follows only
// where the file system does not take it, and any other refusal fails the save.
std::vector<std::string> syncs;  // which sync calls a save made of the pilot file, in order
// Gives the answer without syncing anything. The backup is synced through the same member, so its
// calls get the same answer but are kept out of the log.
template <int ERR>
int full_sync_answers(os_file f) {
  if (f != backup_copy) syncs.push_back("full");
  errno = ERR;
  return ERR == 0 ? 0 : -1;
}
// With 0 the real sync is made; with any other value it is refused with that error. The call is
// logged first in either case.
template <int ERR>
int sync_answers(os_file f) {
  if (f != backup_copy) syncs.push_back("sync");
  if (ERR == 0) return sys().sync(f);
  errno = ERR;
  return -1;
}

TEST_F(PilotFileIo, FullSyncFirstAndThePlainSyncWhereTheFileSystemRefusesIt) {
  struct row {
    const char* name;
    int (*full_sync)(os_file);
    int (*sync)(os_file);
    std::vector<std::string> calls;
    const char* expected;
  };
  // The same two calls can mean different things. After ENOTSUP or EINVAL the plain sync completes
  // the save. After EIO the save has already failed, and the plain sync belongs to putting the old
  // bytes back. When the fallback fails too, the log ends with two plain syncs: the fallback and
  // the one after the restore.
  const row rows[] = {
      {"full sync done", full_sync_answers<0>, sync_answers<0>, {"full"}, ""},
      {"not supported, synced", full_sync_answers<ENOTSUP>, sync_answers<0>, {"full", "sync"}, ""},
      {"invalid here, synced", full_sync_answers<EINVAL>, sync_answers<0>, {"full", "sync"}, ""},
      // A save that failed puts the old bytes back, and syncs them as it can.
      {"not supported, sync fails", full_sync_answers<ENOTSUP>, sync_answers<EIO>, {"full", "sync", "sync"},
       MSG_WRITE_FAILED},
      {"full sync fails", full_sync_answers<EIO>, sync_answers<0>, {"full", "sync"}, MSG_WRITE_FAILED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    pilot_io io = system_pilot_io();
    io.full_sync = r.full_sync;
    io.sync = r.sync;
    io.create_new = noted_create;  // the backup's syncs are its own
    set_pilot_io(io);
    syncs.clear();
    EXPECT_EQ(write_pilot_file(), r.expected);
    EXPECT_EQ(syncs, r.calls);
    const pilot_builder on_disk = *r.expected == '\0' ? pilot_builder(full_image()).kills(0, 120)
                                                       : pilot_builder(full_image());
    EXPECT_EQ(read_file_bytes(path), on_disk.bytes());
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

// ---- the file changed under the program ----

// Where the test keeps a file that has been moved away from the name.
std::string moved_path(const std::string& path) { return path + ".OLD"; }

// Renames as POSIX does on every system: a file already at to is replaced.
bool rename_over(const std::string& from, const std::string& to) {
  // This overload reports failure through err instead of throwing, so callers can wrap the result
  // in an assertion.
  std::error_code err;
  std::filesystem::rename(from, to, err);
  return !err;
}

// The look answers two questions: whether the name still stands for the file that was opened, and
// whether the image's bytes on the disk are those last loaded or saved. Edits in memory play no
// part in it.
TEST_F(PilotFileIo, LookFindsWhatChangedSinceTheLoad) {
  struct row {
    const char* name;
    bool (*change)(const std::string& path);
    file_change expected;
  };
  // The file is 1450 + 20 = 1470 bytes long, so 1460 lies in the tail, and changing it here is
  // reported as none; 1449 is the image's last byte. A cut to 1449 bytes leaves the image
  // incomplete and counts as a change in place. A copy with identical bytes still counts as
  // replaced, since it is another file.
  const row rows[] = {
      {"nothing", [](const std::string&) { return true; }, file_change::none},
      {"the same bytes written again in place",
       [](const std::string& p) { return write_bytes_at(p, 0, pilot_builder(full_image()).bytes()); },
       file_change::none},
      {"a byte after the image", [](const std::string& p) { return write_bytes_at(p, 1460, {0x01}); },
       file_change::none},
      {"the first byte", [](const std::string& p) { return write_bytes_at(p, 0, {0x01}); },
       file_change::changed_in_place},
      {"the last byte of the image", [](const std::string& p) { return write_bytes_at(p, 1449, {0x01}); },
       file_change::changed_in_place},
      {"cut to 1449 bytes", [](const std::string& p) { return ::truncate(p.c_str(), 1449) == 0; },
       file_change::changed_in_place},
      {"cut to nothing", [](const std::string& p) { return ::truncate(p.c_str(), 0) == 0; },
       file_change::changed_in_place},
      {"replaced by a copy of itself",
       [](const std::string& p) { return replace_file(p, read_file_bytes(p)); },
       file_change::replaced_or_deleted},
      {"deleted", [](const std::string& p) { return remove_file(p); },
       file_change::replaced_or_deleted},
      {"renamed away",
       [](const std::string& p) { return rename_over(p, moved_path(p)); },
       file_change::replaced_or_deleted},
      {"a directory took the name",
       [](const std::string& p) { return remove_file(p) && std::filesystem::create_directory(p); },
       file_change::replaced_or_deleted},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The row before may have left a file, a directory or nothing at the name. remove_all deals
    // with all three and does not treat a missing name as an error.
    std::filesystem::remove_all(path);
    ASSERT_TRUE(write_image_file(path, full_image(), bytes(20, 0x11)));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);  // an edit in memory is no change on the disk
    ASSERT_TRUE(r.change(path));
    EXPECT_EQ(look_for_file_change(), r.expected);
    close_pilot_stream();
  }
}

// A successful save renews what later looks compare with. write_pilot_file itself does not stop
// for a change made by others: the four bytes put at pilot 3's score are overwritten by the image,
// so asking the user first is up to the caller.
TEST_F(PilotFileIo, LookComparesWithTheLastSave) {
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(look_for_file_change(), file_change::none) << "the save's own bytes count as a change";
  ASSERT_TRUE(write_bytes_at(path, score_offset(2), {9, 9, 9, 9}));
  EXPECT_EQ(look_for_file_change(), file_change::changed_in_place);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(look_for_file_change(), file_change::none);
  EXPECT_EQ(read_file_bytes(path), pilot_builder(full_image()).kills(0, 120).bytes());
}

TEST_F(PilotFileIo, DeviceIsNeverLookedAt) {
  KESTREL_POSIX_ONLY("/dev/zero");
  ASSERT_EQ(load_pilot_file("/dev/zero"), "");
  use(&pilot_io::look_up, no_such_name);
  EXPECT_EQ(look_for_file_change(), file_change::none);
  EXPECT_EQ(write_pilot_file(), "");
}

TEST_F(PilotFileIo, SaveAfterAChangeInPlaceWritesTheImageAndKeepsTheOtherTail) {
  ASSERT_TRUE(write_image_file(path, full_image(), bytes(30, 0x11)));
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  // 1000 + 480 = 1480, which is exactly the file's end. The write covers the last 450 bytes of the
  // image and all 30 bytes of the tail. The save restores the first part and leaves the 0x77 bytes
  // from 1450 on, since it holds no copy of the tail it loaded.
  ASSERT_TRUE(write_bytes_at(path, 1000, bytes(480, 0x77)));  // across the image's end
  EXPECT_EQ(write_pilot_file(), "");
  bytes expected = pilot_builder(full_image()).kills(0, 120).bytes();
  expected.insert(expected.end(), 30, 0x77);
  EXPECT_EQ(read_file_bytes(path), expected);
}

// The user confirmed the overwrite of the file by that name: the one there now.
TEST_F(PilotFileIo, SaveGoesToTheRegularFileThatTookTheName) {
  struct row {
    const char* name;
    std::size_t other_size;  // bytes of the file that took the name
  };
  const row rows[] = {{"a longer file", 1450 + 50}, {"a shorter file", 100}, {"an empty file", 0}};
  const bytes loaded = pilot_builder(full_image()).bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, loaded));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    // The open stream still belongs to the moved file, so a save that simply wrote to it would
    // succeed and change the wrong one. The comparison with the moved file below guards against
    // that.
    ASSERT_TRUE(rename_over(path, moved_path(path)));
    bytes other = pilot_builder().pattern().name(0, "SOMEONE ELSE").bytes();
    // Cuts the other file to 100 or 0 bytes, or extends it to 1500 with 0x3C. In the shorter cases
    // the save makes the file exactly 1450 bytes; in the longer one, bytes 1450 to 1499 belong to
    // the other file and stay.
    other.resize(r.other_size, 0x3C);
    ASSERT_TRUE(write_file_bytes(path, other));

    EXPECT_EQ(write_pilot_file(), "");
    bytes expected = pilot_builder(full_image()).kills(0, 120).bytes();
    if (other.size() > expected.size()) expected.insert(expected.end(), other.begin() + 1450, other.end());
    EXPECT_EQ(read_file_bytes(path), expected);
    EXPECT_EQ(read_file_bytes(moved_path(path)), loaded) << "the file that lost the name was written";

    // The new file is the open one now: the next save writes it, with nothing to warn of.
    EXPECT_EQ(look_for_file_change(), file_change::none);
    // The second save shows that the stream moved over to the new file for good, and that what was
    // noted about the file was renewed with it.
    put_u32(pilot_file(), score_offset(1), 77);
    EXPECT_EQ(write_pilot_file(), "");
    expected = pilot_builder(full_image()).kills(0, 120).score(1, 77).bytes();
    if (other.size() > expected.size()) expected.insert(expected.end(), other.begin() + 1450, other.end());
    EXPECT_EQ(read_file_bytes(path), expected);
    EXPECT_EQ(read_file_bytes(moved_path(path)), loaded);
    EXPECT_EQ(close_pilot_stream(), 0);
  }
}

// Nothing is created, and the file that lost the name is not written either: a
// save reported done must be in the file by that name.
TEST_F(PilotFileIo, SaveFailsWhenTheNameStandsForNoRegularFile) {
  struct row {
    const char* name;
    bool (*change)(const std::string& path);
    bool (*still)(const std::string& path);  // what now has the name is as the change left it
  };
  auto gone = [](const std::string& p) { return ::access(p.c_str(), F_OK) != 0; };
  auto is_dir = [](const std::string& p) { return std::filesystem::is_directory(p); };
  // The loop has already moved the loaded file away when these run, so the first row has nothing
  // left to do: the name is gone. The other rows put something at the free name that a save must
  // neither replace nor write into.
  const row rows[] = {
      {"deleted", [](const std::string&) { return true; }, gone},
      {"a directory took the name", [](const std::string& p) { return std::filesystem::create_directory(p); },
       is_dir},
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // no FIFO a name could stand for there
      {"a FIFO took the name", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
       [](const std::string& p) { return std::filesystem::is_fifo(p); }},
#endif
  };
  const bytes loaded = pilot_builder(full_image()).bytes();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(write_file_bytes(path, loaded));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    ASSERT_TRUE(rename_over(path, moved_path(path)));
    ASSERT_TRUE(r.change(path));

    EXPECT_EQ(look_for_file_change(), file_change::replaced_or_deleted);
    EXPECT_EQ(write_pilot_file(), MSG_WRITE_FAILED);
    EXPECT_TRUE(r.still(path));
    EXPECT_EQ(read_file_bytes(moved_path(path)), loaded) << "the file that lost the name was written";
    close_pilot_stream();
  }
}

// ---- the save checks again, under its lock, what the question showed ----

TEST_F(PilotFileIo, ChangeAfterTheLookWritesNothingAndTheNextLookShowsIt) {
  struct row {
    const char* name;
    bool (*change)(const std::string& path);
    file_change now;  // what the look after it says
  };
  // 538 is pilot 1's kills, inside the image. The file has 1470 bytes, so a byte written at 1470
  // makes it 1471 long: the image is untouched, but the length differs from the one shown before.
  // The last row changes no byte at all, only which file has the name.
  const row rows[] = {
      {"a byte in place", [](const std::string& p) { return write_bytes_at(p, 538, {0x42}); },
       file_change::changed_in_place},
      {"a byte added past the image", [](const std::string& p) { return write_bytes_at(p, 1470, {0x42}); },
       file_change::length_changed},
      {"renamed over", [](const std::string& p) { return replace_file(p, read_file_bytes(p)); },
       file_change::replaced_or_deleted},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image(), bytes(20, 0x11)));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    // This value stands for what the user saw when asked. save_over compares the file with it and
    // returns changed, with nothing written, if they differ. The caller must then look again and
    // pass the new value, because repeating the save with the old one would be refused again.
    const file_look shown = look_at_file();
    ASSERT_EQ(shown.change, file_change::none);
    ASSERT_TRUE(r.change(path));
    const bytes there = read_file_bytes(path);
    EXPECT_EQ(save_over(shown), save_outcome::changed);
    EXPECT_EQ(read_file_bytes(path), there) << "written over what the question did not show";
    const file_look again = look_at_file();
    EXPECT_EQ(again.change, r.now);
    EXPECT_EQ(save_over(again), save_outcome::saved);
    const bytes saved = read_file_bytes(path);
    ASSERT_GE(saved.size(), 1450u);
    EXPECT_EQ(bytes(saved.begin(), saved.begin() + 1450), pilot_builder(full_image()).kills(0, 120).bytes());
    close_pilot_stream();
  }
}

// These three only report a result and take no real lock, so the outcome of the save depends on
// the answer alone and the test does not have to wait.
lock_result lock_granted(os_file, int) { return lock_result::locked; }
lock_result lock_busy(os_file, int) { return lock_result::busy; }
lock_result lock_unsupported(os_file, int) { return lock_result::unsupported; }
int unlocks = 0;
void counted_unlock(os_file f) {
  ++unlocks;
  system_pilot_io().unlock(f);
}

// Another KESTREL holding the lock past the wait is stuck in its save: the player is
// asked again, nothing written. A file system without locks still saves.
TEST_F(PilotFileIo, LockDecidesWhetherTheSaveGoesOn) {
  struct row {
    const char* name;
    lock_result (*lock)(os_file, int);
    save_outcome expected;
    int unlocks;
  };
  // The expected unlocks follow from who holds the lock: one after it was granted, none when
  // another holds it, and none when the file system has no locks. Unlocking after a busy answer
  // would mean giving up something that was not obtained.
  const row rows[] = {
      {"locked", lock_granted, save_outcome::saved, 1},
      {"held by another", lock_busy, save_outcome::busy, 0},
      {"no locks there", lock_unsupported, save_outcome::saved, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    pilot_io io = with(&pilot_io::lock, r.lock);
    io.unlock = counted_unlock;
    set_pilot_io(io);
    unlocks = 0;
    EXPECT_EQ(save_over(look_at_file()), r.expected);
    EXPECT_EQ(unlocks, r.unlocks);
    const bool saved = r.expected == save_outcome::saved;
    EXPECT_EQ(read_file_bytes(path), saved ? pilot_builder(full_image()).kills(0, 120).bytes()
                                           : pilot_builder(full_image()).bytes());
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

// The lock belongs to the open file, not to the process, as another KESTREL's would.
TEST_F(PilotFileIo, LockHeldByAnotherOpenOfTheFileStopsTheSave) {
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(load_pilot_file(path), "");
  std::string name;
  // Splits the path: the directory is opened and the last part is stored in name, which is then
  // opened relative to it. Both handles are the test's own and have to be closed on each way out.
  const os_file other_dir = sys().open_dir(path.c_str(), name);
  ASSERT_NE(other_dir, NO_FILE);
  const os_file other = sys().open_in(other_dir, name.c_str(), false);
  ASSERT_NE(other, NO_FILE);
  const lock_result held = sys().lock(other, 0);
  // GTEST_SKIP returns from the test, so the two handles are closed before it.
  if (held == lock_result::unsupported) {
    sys().close(other);
    sys().close(other_dir);
    GTEST_SKIP() << "no file locks on this system";
  }
  ASSERT_EQ(held, lock_result::locked);
  put_u32(pilot_file(), kills_offset(0), 120);
  EXPECT_EQ(save_over(look_at_file()), save_outcome::busy);
  EXPECT_EQ(read_file_bytes(path), pilot_builder(full_image()).bytes());
  sys().unlock(other);
  // A new look is taken for the second try. The same save goes through once the other handle has
  // let go, which shows that the busy answer left neither a lock nor a broken stream behind.
  EXPECT_EQ(save_over(look_at_file()), save_outcome::saved) << "the lock outlived its holder";
  sys().close(other);
  sys().close(other_dir);
}

// A file of another owner put at the name: whoever could put it there must not aim
// a save run by someone else at it.
bool owned_by_someone_else(os_file f, file_status& out) {
  // The status is the real one except for the owner, where flipping every bit of one byte is sure
  // to give a different value. A test can thus have a foreign file without the rights to make one.
  if (!system_pilot_io().status(f, out)) return false;
  out.owner.bytes[0] ^= 0xFF;
  return true;
}

TEST_F(PilotFileIo, ReplacementOfAnotherOwnerIsNeverWritten) {
  const bytes loaded = pilot_builder(full_image()).bytes();
  ASSERT_TRUE(write_file_bytes(path, loaded));
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_TRUE(rename_over(path, moved_path(path)));
  const bytes theirs = pilot_builder().pattern().name(0, "SOMEONE ELSE").bytes();
  ASSERT_TRUE(write_file_bytes(path, theirs));
  // Installed after the load, so that only the look and the save that follow see the changed
  // owner. The look already reports the file as refused, and the save then fails before it makes a
  // backup.
  use(&pilot_io::status, owned_by_someone_else);
  const file_look shown = look_at_file();
  EXPECT_EQ(shown.change, file_change::replaced_or_deleted);
  EXPECT_EQ(shown.what, file_look::found::refused);
  EXPECT_EQ(save_over(shown), save_outcome::failed);
  EXPECT_EQ(read_file_bytes(path), theirs);
  EXPECT_EQ(read_file_bytes(moved_path(path)), loaded);
  EXPECT_NE(::access((path + ".bak").c_str(), F_OK), 0) << "a backup of a file that may not be written";
}

// ---- the backup ----

std::string backup_path_of(const std::string& path) { return path + ".bak"; }

TEST_F(PilotFileIo, BackupIsTheWholeFileBeforeTheFirstSaveOnly) {
  bytes before = pilot_builder(full_image()).bytes();
  before.insert(before.end(), 70000, 0x7E);  // a tail longer than one chunk of the copy
  ASSERT_TRUE(write_file_bytes(path, before));
  ASSERT_EQ(load_pilot_file(path), "");
  EXPECT_NE(::access(backup_path_of(path).c_str(), F_OK), 0) << "a backup at the load";
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(read_file_bytes(backup_path_of(path)), before);
  // The file now holds what this run wrote, so the second save makes no new backup; otherwise the
  // player's original would be lost at that point. The byte changed from outside further down
  // makes the content someone else's again, and the next save then does replace the backup.
  put_u32(pilot_file(), kills_offset(0), 55);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(read_file_bytes(backup_path_of(path)), before) << "the run's own bytes were backed up";
  ASSERT_TRUE(write_bytes_at(path, 0, {0x01}));
  const bytes theirs = read_file_bytes(path);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(read_file_bytes(backup_path_of(path)), theirs) << "someone else's change was not kept";
  EXPECT_EQ(backup_failure(), "");
}

// What the game writes while a save copies the backup, written from inside the
// backup's rename: after the copy, before the pilot file's write.
std::string game_path;
long game_offset = 0;
bytes game_bytes;
int game_writes = 0;  // how many more renames write it
// The backup is copied under another name and then renamed, so this call falls between the end of
// the copy and the write to the pilot file. The counter is lowered before the write, so with a
// count of 1 only the first backup is disturbed and the retry runs undisturbed.
int rename_after_the_game(os_file dir, const char* from, const char* to) {
  if (game_writes > 0) {
    --game_writes;
    write_bytes_at(game_path, game_offset, game_bytes);
  }
  return system_pilot_io().rename_in(dir, from, to);
}

// The game writes while the backup is made: nothing is written over it, the backup
// holds the file as it was before, the question comes again with the warning, and a
// y to that writes the image over the game's bytes only then.
TEST_F(PilotFileIo, WriteDuringTheBackupIsNeverOverwritten) {
  struct row {
    const char* name;
    long offset;
    bytes written;
  };
  std::uint8_t kills_4242[4];
  // Little-endian as in the file: 4242 is 0x1092 and gives 92 10 00 00. Offset 542 is 538 + 4, the
  // kills of pilot 2.
  for (int i = 0; i < 4; ++i) kills_4242[i] = static_cast<std::uint8_t>(4242 >> (8 * i));
  const row rows[] = {
      {"the game's pilot 2 kills", 542, bytes(kills_4242, kills_4242 + 4)},
      {"a byte past the image", 1460, {0x42}},
      {"a byte past the first copied piece", 70'000, {0x42}},
  };
  bytes before = pilot_builder(full_image()).bytes();
  before.insert(before.end(), 70'100, 0x7E);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_bytes(path, before));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    game_path = path;
    game_offset = r.offset;
    game_bytes = r.written;
    game_writes = 1;
    use(&pilot_io::rename_in, rename_after_the_game);
    // The look finds nothing, the save copies the backup, and the game's bytes arrive at the
    // rename. The save then returns changed instead of writing, so the file has to be checked
    // again after the backup, not only before it.
    const file_look shown = look_at_file();
    ASSERT_EQ(shown.change, file_change::none);
    EXPECT_EQ(save_over(shown), save_outcome::changed);
    bytes theirs = before;
    std::copy(r.written.begin(), r.written.end(), theirs.begin() + r.offset);
    EXPECT_EQ(read_file_bytes(path), theirs) << "the game's write was lost";
    EXPECT_EQ(read_file_bytes(backup_path_of(path)), before);

    const file_look again = look_at_file();
    // The rows that write past the image are reported as a change in place too, although the
    // image's own bytes are the same. The backup covers the whole file, so a change anywhere in it
    // matters once the copy has been made.
    EXPECT_EQ(again.change, file_change::changed_in_place);
    EXPECT_EQ(save_over(again), save_outcome::saved);
    bytes saved = theirs;
    const bytes image = pilot_builder(full_image()).kills(0, 120).bytes();
    // Only the first 1450 bytes are replaced. The game's kills for pilot 2 are overwritten, while
    // its bytes at 1460 and 70000 stay in the file. The new backup holds the game's version in
    // each row.
    std::copy(image.begin(), image.end(), saved.begin());
    EXPECT_EQ(read_file_bytes(path), saved);
    EXPECT_EQ(read_file_bytes(backup_path_of(path)), theirs);
    EXPECT_EQ(look_at_file().change, file_change::none);
    close_pilot_stream();
  }
}

// A copy that a KESTREL which is no longer running left beside the file goes at the
// next backup; a name that only looks alike stays. (No system gives out a process
// id this high.)
TEST_F(PilotFileIo, CopyLeftByARunThatEndedGoesAtTheNextBackup) {
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "the page's machine cannot ask whether another process runs";
#endif
  // The two names differ after the common .bak part: the first goes on with a process id, a dash
  // and a number, the second with a word. Only the first may be deleted, and only because no
  // process with that id is running.
  const std::string stale = path + ".bak.2147480000-0";
  const std::string alike = path + ".bak.notes";
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_TRUE(write_file_bytes(stale, {1}));
  ASSERT_TRUE(write_file_bytes(alike, {2}));
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_FALSE(std::filesystem::exists(stale)) << "the ended run's copy is still there";
  EXPECT_EQ(read_file_bytes(alike), bytes({2}));
  EXPECT_EQ(read_file_bytes(backup_path_of(path)), pilot_builder(full_image()).bytes());
}

// A name whose NAME.bak just fits the folder still gets its backup: the copy's own
// name, longer by the process's mark, is cut to fit; nothing is left beside them.
TEST_F(PilotFileIo, NameWhoseBackupJustFitsGetsIt) {
  const std::string name = std::string(247, 'L') + ".NAM";  // 251, NAME.bak 255
  const std::string file = dir + "/" + name;
  ASSERT_TRUE(write_image_file(file, full_image()));
  ASSERT_EQ(load_pilot_file(file), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(backup_failure(), "");
  ASSERT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(read_file_bytes(backup_path_of(file)), pilot_builder(full_image()).bytes());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{name, name + ".bak"}));
}

// A file with a long hole and data after it: the backup, which skips holes where
// the system tells them, holds every byte, the data after the hole included.
TEST_F(PilotFileIo, BackupOfAFileWithAHoleHoldsEveryByte) {
  constexpr std::uintmax_t SIZE = 8 * 1024 * 1024;
  ASSERT_TRUE(write_image_file(path, full_image()));
  // Extending the file leaves a range that reads as zeros and that many file systems store as a
  // hole. Where no hole is made, the test still holds, since it compares bytes and not disk usage.
  std::filesystem::resize_file(path, SIZE);
  // The data starts three bytes after a multiple of 5 MiB, so it does not sit at the start of a
  // block. The byte at SIZE - 1 puts data at the very end, so the last hole is not the end of the
  // file and a copy that stopped there would be too short.
  ASSERT_TRUE(write_bytes_at(path, 5 * 1024 * 1024 + 3, {0x5A, 0x5B}));
  ASSERT_TRUE(write_bytes_at(path, SIZE - 1, {0x6C}));
  const bytes before = read_file_bytes(path);
  ASSERT_EQ(load_pilot_file(path), "");
  put_u32(pilot_file(), kills_offset(0), 120);
  ASSERT_EQ(write_pilot_file(), "");
  EXPECT_EQ(backup_failure(), "");
  EXPECT_TRUE(read_file_bytes(backup_path_of(path)) == before) << "the backup lost or changed bytes";
}

TEST_F(PilotFileIo, DeviceHasNoBackup) {
  KESTREL_POSIX_ONLY("/dev/zero");
  ASSERT_EQ(load_pilot_file("/dev/zero"), "");
  // ADD_FAILURE records the failure and goes on, which allows it in a function that returns a
  // value. A fatal assertion would need a function returning void.
  use(&pilot_io::create_new, [](os_file, const char*, os_file, std::string&) -> os_file {
    ADD_FAILURE() << "a backup of a device";
    return NO_FILE;
  });
  EXPECT_EQ(write_pilot_file(), "");
  EXPECT_EQ(backup_failure(), "");
}

// Fails writes to the backup and passes on those to the pilot file. It knows the backup by the
// handle that noted_create stores, so it has to be installed together with that function.
template <int ERR>
std::int64_t copy_write_fails(os_file f, const void* data, std::size_t size, std::uint64_t at) {
  if (f == backup_copy) {
    errno = ERR;
    return -1;
  }
  return system_pilot_io().write_at(f, data, size, at);
}
template <int ERR>
os_file create_fails(os_file, const char*, os_file, std::string&) {
  errno = ERR;
  return NO_FILE;
}
template <int ERR>
int rename_fails(os_file, const char*, const char*) {
  errno = ERR;
  return -1;
}
template <int ERR>
int copy_sync_fails(os_file f) {
  if (f != backup_copy) return system_pilot_io().sync(f);
  errno = ERR;
  return -1;
}

// A backup that cannot be kept does not stop the save the player said y to; the
// reason is kept for the line at the end, no half-made copy is left, and an old
// backup stays as it was.
TEST_F(PilotFileIo, BackupThatCannotBeKeptLeavesTheSaveAndTheOldBackup) {
  struct row {
    const char* name;
    pilot_io io;
    int err;
  };
  // These two faults aim at the copy alone and need noted_create beside them. The other two rows
  // replace calls that concern the backup only, so one replacement each is enough.
  pilot_io copy_write = with(&pilot_io::write_at, copy_write_fails<ENOSPC>);
  copy_write.create_new = noted_create;
  pilot_io copy_sync = with(&pilot_io::sync, copy_sync_fails<EIO>);
  copy_sync.create_new = noted_create;
  const row rows[] = {
      {"no right to make a file there", with(&pilot_io::create_new, create_fails<EACCES>), EACCES},
      {"disk full while copying", copy_write, ENOSPC},
      {"copy cannot be synced", copy_sync, EIO},
      {"rename refused", with(&pilot_io::rename_in, rename_fails<EISDIR>), EISDIR},
  };
  const bytes old_backup = {1, 2, 3};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_TRUE(write_file_bytes(backup_path_of(path), old_backup));
    ASSERT_EQ(load_pilot_file(path), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    set_pilot_io(r.io);
    // The save reports success here, and the failure of the backup is available only through
    // backup_failure(), so a caller that wants to tell the player has to ask for it. It must do so
    // before the close, which clears the reason.
    EXPECT_EQ(write_pilot_file(), "");
    EXPECT_EQ(backup_failure(), std::strerror(r.err));
    EXPECT_EQ(read_file_bytes(path), pilot_builder(full_image()).kills(0, 120).bytes());
    EXPECT_EQ(read_file_bytes(backup_path_of(path)), old_backup);
    set_pilot_io(system_pilot_io());
    // Two entries are right: the pilot file and the old backup. A third would be a copy that was
    // begun under its own name and not removed after the failure.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      ++entries;
      (void)entry;
    }
    EXPECT_EQ(entries, 2u) << "a half-made copy was left";
    close_pilot_stream();
    EXPECT_EQ(backup_failure(), "") << "kept for the next run";
  }
}

TEST_F(PilotFileIo, BackupHasThePilotFilesPermissionBits) {
  KESTREL_POSIX_ONLY("permission bits");
#ifndef _WIN32
  for (mode_t bits : {0600, 0640, 0664}) {
    SCOPED_TRACE(bits);
    ::unlink(backup_path_of(path).c_str());
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(::chmod(path.c_str(), bits), 0);
    // Under this mask a file created with 0640 would end up as 0600, so the bits have to be set on
    // the backup after it is created. The mask belongs to the whole process and is put back after
    // the save.
    const mode_t old_mask = ::umask(077);
    ASSERT_EQ(load_pilot_file(path), "");
    ASSERT_EQ(write_pilot_file(), "");
    ::umask(old_mask);
    struct stat st {};
    // lstat does not follow a link, so the check for a regular file is made on the backup's own
    // name.
    ASSERT_EQ(::lstat(backup_path_of(path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, bits);
    close_pilot_stream();
  }
#endif
}

// ---- a name that was a link at the load ----

TEST_F(PilotFileIo, NameThatWasALinkIsWrittenOnlyWhileItStillNamesItsTarget) {
  KESTREL_POSIX_ONLY("symbolic links");
#ifndef _WIN32
  struct row {
    const char* name;
    bool retarget;  // the link is made to point at another file of the same owner
    save_outcome expected;
  };
  // Both files hold an image and belong to the same owner, so neither content nor ownership
  // explains the refusal in the second row. It comes from the name no longer leading to the file
  // that was loaded, and then neither file is written.
  const row rows[] = {{"the same link", false, save_outcome::saved},
                      {"the link now points elsewhere", true, save_outcome::failed}};
  const std::string target = dir + "/GAME.NAM";
  const std::string other = dir + "/OTHER.NAM";
  const std::string link = dir + "/LINK.NAM";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(target, full_image()));
    ASSERT_TRUE(write_image_file(other, pilot_builder().pattern().image()));
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink("GAME.NAM", link.c_str()), 0);
    ASSERT_EQ(load_pilot_file(link), "");
    put_u32(pilot_file(), kills_offset(0), 120);
    if (r.retarget) {
      ASSERT_EQ(::unlink(link.c_str()), 0);
      ASSERT_EQ(::symlink("OTHER.NAM", link.c_str()), 0);
    }
    EXPECT_EQ(save_over(look_at_file()), r.expected);
    EXPECT_EQ(read_file_bytes(target), r.retarget ? pilot_builder(full_image()).bytes()
                                                  : pilot_builder(full_image()).kills(0, 120).bytes());
    EXPECT_EQ(read_file_bytes(other), pilot_builder().pattern().bytes());
    close_pilot_stream();
  }
#endif
}

// ---- the demo pilot file ----

TEST(DemoPilotFile, CommittedFileIsWhatTheToolWrites) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "runs the tool as a child process, which the page's machine has not";
#endif
  const std::string fresh = ::testing::TempDir() + "demo_fresh.nam";
  // Double quotes, which both sh and cmd.exe take.
  std::string command = std::string("\"") + KESTREL_DEMO_TOOL + "\" \"" + fresh + "\"";
#ifdef _WIN32
  // cmd.exe is started by std::system with this text as its command. Without the extra pair it
  // would take off the first and the last quote, which belong to the two paths.
  command = "\"" + command + "\"";  // cmd.exe takes off the outer pair
#endif
  ASSERT_EQ(std::system(command.c_str()), 0);
  const bytes made = read_file_bytes(fresh);
  ::unlink(fresh.c_str());
  EXPECT_EQ(made.size(), 1450u);
  EXPECT_EQ(read_file_bytes(KESTREL_DEMO_FILE), made)
      << "examples/DEMO.NAM is stale: run make_demo_pilot_file examples/DEMO.NAM";
}

// Checks the committed file by itself, without running the tool. The limits are those of the
// values: 999 victorious missions, a score of 94967295, 9999 kills, indices up to 9, and a medal
// byte of 0xFC or 1 to 10.
TEST(DemoPilotFile, FivePilotsThreeEmptySlotsAndOnlyValuesTheEditorWrites) {
  const bytes file = read_file_bytes(KESTREL_DEMO_FILE);
  ASSERT_EQ(file.size(), 1450u);
  pilot_image img{};
  std::copy(file.begin(), file.end(), img.begin());
  int named = 0;
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("pilot " + std::to_string(p + 1));
    if (slot_is_empty(img, p)) continue;
    ++named;
    EXPECT_FALSE(pilot_name(img, p).empty());
    const std::uint32_t won = get_u32(img, missions_won_offset(p));
    EXPECT_LE(won, 999u);
    EXPECT_LE(get_u32(img, score_offset(p)), 94967295u);
    EXPECT_LE(get_u32(img, kills_offset(p)), 9999u);
    // The digits are written again from the number into a copy. If the whole copy still equals the
    // original, the digits were already right, padding included, and no second decoder is needed
    // in the test.
    pilot_image spelled = img;
    write_missions_text(spelled, p, won);
    EXPECT_EQ(spelled, img) << "missions_text does not spell missions_won";
    EXPECT_LE(img[default_campaign_offset(p)], 9);
    for (int c = 0; c < 10; ++c) {
      EXPECT_LE(img[default_mission_offset(p, c)], 9);
      const std::uint8_t medal = img[medal_offset(p, c)];
      EXPECT_TRUE(medal == 0xFC || (medal >= 1 && medal <= 10)) << "campaign " << c;
      for (int m = 0; m < 10; ++m) EXPECT_LE(img[mission_done_offset(p, c, m)], 1);
    }
  }
  EXPECT_EQ(named, 5);
}

}  // namespace
