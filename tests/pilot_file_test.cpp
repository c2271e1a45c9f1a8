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
#include <string>
#include <vector>

#include "pilot_builder.h"
#include "posix_only.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- addresses and encodings ----

TEST(PilotFileLayout, AddressesMatchTheLayoutExample) {
  // Pilot index 2, campaign index 4, mission index 6.
  EXPECT_EQ(name_offset(2), 95);
  EXPECT_EQ(missions_text_offset(2), 89);
  EXPECT_EQ(medal_offset(2, 4), 122);
  EXPECT_EQ(default_campaign_offset(2), 386);
  EXPECT_EQ(default_mission_offset(2, 4), 416);
  EXPECT_EQ(mission_done_offset(2, 4, 6), 816);
  EXPECT_EQ(score_offset(2), 514);
}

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
    const int at = 43 * 5 + 3;
    EXPECT_EQ(img[at], r.expected[0]);
    EXPECT_EQ(img[at + 1], r.expected[1]);
    EXPECT_EQ(img[at + 2], r.expected[2]);
    EXPECT_EQ(img[at - 1], pattern_byte(at - 1)) << "slot byte 2 was touched";
    EXPECT_EQ(img[at + 3], pattern_byte(at + 3)) << "slot byte 6 was touched";
  }
}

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
    EXPECT_EQ(img[r.offset - 1], pilot_builder().pattern().image()[r.offset - 1]);
    EXPECT_EQ(img[r.offset + 4], pilot_builder().pattern().image()[r.offset + 4]);
    EXPECT_EQ(get_u32(img, r.offset), r.value);
  }
}

TEST(PilotFileLayout, ReadsNumbersAtOddOffsetsFromBuiltFiles) {
  const pilot_image img = pilot_builder().missions_won(0, 123).score(2, 94967295).kills(7, 70000).image();
  EXPECT_EQ(get_u32(img, missions_won_offset(0)), 123u);
  EXPECT_EQ(get_u32(img, score_offset(2)), 94967295u);
  EXPECT_EQ(get_u32(img, kills_offset(7)), 70000u);
  EXPECT_EQ(get_u32(img, kills_offset(6)), 0u);
}

TEST(PilotFileLayout, NameEndsAtTheMarkerOrAfterTwentyTwoBytes) {
  struct row {
    const char* name;
    pilot_image img;
    std::string expected;
  };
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

std::size_t write_nothing(const void*, std::size_t, std::size_t, std::FILE*) {
  errno = EIO;
  return 0;
}
std::size_t write_short(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
  return std::fwrite(data, size, count - 1, f);
}
int flush_fails(std::FILE*) {
  errno = EIO;
  return EOF;
}
int sync_fails(int) {
  errno = EIO;
  return -1;
}
int sync_not_supported(int) {
  errno = EINVAL;
  return -1;
}
int close_fails(std::FILE* f) {
  std::fclose(f);  // the descriptor must not leak even when the test says it failed
  errno = EIO;
  return EOF;
}

class PilotFileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty()) << "no scratch directory";
    path = dir + "/COMANCHE.NAM";
  }
  void TearDown() override {
    close_pilot_stream();
    set_pilot_io(system_pilot_io());
  }

  // A file with every field set and every uninterpreted byte patterned.
  static pilot_image full_image() {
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

  scratch_dir scratch{"pilot_file_test"};
  std::string dir = scratch.path();
  std::string path;
};

TEST_F(PilotFileIo, MissingFileIsNotCreated) {
  EXPECT_EQ(load_pilot_file(path), MSG_OPEN_FAILED);
  EXPECT_FALSE(pilot_stream_is_open());
  EXPECT_TRUE(read_file_bytes(path).empty());
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the load created the file";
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
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Root may write any file, so the load runs in a child that has given that up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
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
  pilot_file().fill(0x55);
  EXPECT_EQ(load_pilot_file(path), "");
  EXPECT_TRUE(pilot_stream_is_open());
  EXPECT_EQ(pilot_file(), img);
  EXPECT_EQ(close_pilot_stream(), 0);
  EXPECT_EQ(close_pilot_stream(), 255) << "a second close found a stream";
}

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
  EXPECT_EQ(load_pilot_file("/dev/null"), MSG_READ_FAILED);
}

TEST_F(PilotFileIo, SaveWithoutStreamFails) {
  ASSERT_EQ(load_pilot_file(path), MSG_OPEN_FAILED);
  EXPECT_EQ(write_pilot_file(), MSG_WRITE_FAILED);
}

TEST_F(PilotFileIo, InjectedFaultsFailTheSave) {
  const pilot_io sys = system_pilot_io();
  struct row {
    const char* name;
    pilot_io io;
    const char* expected;
  };
  const row rows[] = {
      {"write fails", {write_nothing, sys.flush, sys.sync, sys.close}, MSG_WRITE_FAILED},
      {"short write", {write_short, sys.flush, sys.sync, sys.close}, MSG_WRITE_FAILED},
      {"flush fails", {sys.write, flush_fails, sys.sync, sys.close}, MSG_WRITE_FAILED},
      {"sync fails", {sys.write, sys.flush, sync_fails, sys.close}, MSG_WRITE_FAILED},
      {"sync not supported", {sys.write, sys.flush, sync_not_supported, sys.close}, ""},
      {"close fails later", {sys.write, sys.flush, sys.sync, close_fails}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_image_file(path, full_image()));
    ASSERT_EQ(load_pilot_file(path), "");
    set_pilot_io(r.io);
    EXPECT_EQ(write_pilot_file(), r.expected);
    set_pilot_io(system_pilot_io());
    close_pilot_stream();
  }
}

TEST_F(PilotFileIo, FailedCloseGivesStatus255) {
  ASSERT_TRUE(write_image_file(path, full_image()));
  ASSERT_EQ(load_pilot_file(path), "");
  const pilot_io sys = system_pilot_io();
  set_pilot_io({sys.write, sys.flush, sys.sync, close_fails});
  EXPECT_EQ(close_pilot_stream(), 255);
  EXPECT_FALSE(pilot_stream_is_open());
}

// ---- the demo pilot file ----

TEST(DemoPilotFile, CommittedFileIsWhatTheToolWrites) {
  const std::string fresh = ::testing::TempDir() + "demo_fresh.nam";
  // Double quotes, which both sh and cmd.exe take.
  std::string command = std::string("\"") + KESTREL_DEMO_TOOL + "\" \"" + fresh + "\"";
#ifdef _WIN32
  command = "\"" + command + "\"";  // cmd.exe takes off the outer pair
#endif
  ASSERT_EQ(std::system(command.c_str()), 0);
  const bytes made = read_file_bytes(fresh);
  ::unlink(fresh.c_str());
  EXPECT_EQ(made.size(), 1450u);
  EXPECT_EQ(read_file_bytes(KESTREL_DEMO_FILE), made)
      << "examples/DEMO.NAM is stale: run make_demo_pilot_file examples/DEMO.NAM";
}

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
