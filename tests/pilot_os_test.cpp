// The pilot file on the operating system's own kinds of file: pipes, terminals and
// sockets refused before a read could wait on them, and a disk with blocks smaller
// than the image, where the save must still be one write.
#include "scratch_dir.h"
#include "pilotfile/pilot_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/loop.h>
#include <sys/mount.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pilot_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- files a read could wait on for ever ----

// Each waits with a whole image's bytes ready, so that a load which read them
// would succeed instead of hanging the test; it must refuse before reading.
struct waiting_file {
  std::string path;
  int held = -1;        // the test's own end, to see that nothing was taken
  int other_end = -1;   // a terminal's master side, open as a terminal window holds it
};

waiting_file fifo_with_an_image(const std::string& dir) {
  waiting_file w{dir + "/COMANCHE.NAM"};
  if (::mkfifo(w.path.c_str(), 0644) != 0) return {};
  w.held = ::open(w.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const bytes img = pilot_builder().pattern().bytes();
  if (w.held < 0 || ::write(w.held, img.data(), img.size()) != static_cast<ssize_t>(img.size())) return {};
  return w;
}

waiting_file terminal_with_an_image(const std::string&) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
  waiting_file w{::ptsname(master), -1, master};
  // Raw, so that the image's bytes are there to read at once, with no line to end.
  const int slave = ::open(w.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) return {};
  ::cfmakeraw(&t);
  if (::tcsetattr(slave, TCSANOW, &t) != 0) return {};
  w.held = slave;
  const bytes img = pilot_builder().pattern().bytes();
  if (::write(master, img.data(), img.size()) != static_cast<ssize_t>(img.size())) return {};
  return w;
}

waiting_file socket_by_name(const std::string& dir) {
  waiting_file w{dir + "/COMANCHE.NAM"};
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);  // SOCK_CLOEXEC is not on macOS
  if (s >= 0) ::fcntl(s, F_SETFD, FD_CLOEXEC);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (s < 0 || w.path.size() >= sizeof addr.sun_path) return {};
  std::strcpy(addr.sun_path, w.path.c_str());
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 1) != 0) return {};
  w.held = s;
  return w;
}

// Bytes still waiting at the test's end, read without waiting.
std::size_t bytes_waiting(int fd) {
  std::size_t n = 0;
  char buf[4096];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) n += static_cast<std::size_t>(got);
  return n;
}

TEST(PilotOs, PipesTerminalsAndSocketsAreRefusedBeforeAnyRead) {
  struct row {
    const char* name;
    waiting_file (*make)(const std::string& dir);
    bool fills;  // the image's bytes wait there: a load that read would have succeeded
  };
  const row rows[] = {
      {"FIFO", fifo_with_an_image, true},
      {"terminal", terminal_with_an_image, true},
      {"socket", socket_by_name, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const scratch_dir scratch("pilot_os_test");
    ASSERT_FALSE(scratch.path().empty());
    const waiting_file w = r.make(scratch.path());
    ASSERT_GE(w.held, 0) << std::strerror(errno);
    EXPECT_EQ(load_pilot_file(w.path), MSG_OPEN_FAILED);
    EXPECT_FALSE(pilot_stream_is_open());
    EXPECT_EQ(close_pilot_stream(), 255);
    if (r.fills) {
      EXPECT_EQ(bytes_waiting(w.held), static_cast<std::size_t>(PILOT_FILE_SIZE)) << "the load read from it";
    }
    ::close(w.held);
    if (w.other_end >= 0) ::close(w.other_end);
  }
}

// ---- a disk with 1 KiB blocks ----

constexpr int SMALL_BLOCK = 1024;

// Every write the save asks of the system, by offset and size.
std::vector<std::pair<std::uint64_t, std::size_t>> writes;

// The backup's copy, whose writes are not the save's.
os_file backup_copy = NO_FILE;
os_file noted_create(os_file dir, const char* prefix, os_file like, std::string& made) {
  backup_copy = system_pilot_io().create_new(dir, prefix, like, made);
  return backup_copy;
}

std::int64_t logged_write(os_file f, const void* data, std::size_t size, std::uint64_t at) {
  if (f != backup_copy) writes.emplace_back(at, size);
  return system_pilot_io().write_at(f, data, size, at);
}

#ifdef __linux__
// An ext4 file system with 1 KiB blocks in an image file, on a loop device, mounted
// for the length of one test and taken down again after it.
class small_block_disk {
 public:
  ~small_block_disk() {
    if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
    if (loop_ >= 0) {
      ::ioctl(loop_, LOOP_CLR_FD, 0);
      ::close(loop_);
    }
  }

  // Empty when it is mounted at dir/disk; otherwise why the machine would not.
  std::string mount(const std::string& dir) {
    if (::geteuid() != 0) return "mounting a file system needs root";
    const std::string mke2fs = find_mke2fs();
    if (mke2fs.empty()) return "no mke2fs (Debian package e2fsprogs)";
    const std::string image = dir + "/disk.img";
    at_ = dir + "/disk";
    const int img = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (img < 0 || ::ftruncate(img, 8 << 20) != 0) return "no room for the disk image";
    const std::string make = mke2fs + " -q -F -t ext4 -b " + std::to_string(SMALL_BLOCK) + " '" + image + "'";
    if (std::system(make.c_str()) != 0) return "mke2fs failed";
    const std::string why = attach_loop(img);
    ::close(img);
    if (!why.empty()) return why;
    if (::mkdir(at_.c_str(), 0755) != 0) return std::string("mkdir: ") + std::strerror(errno);
    if (::mount(loop_name_.c_str(), at_.c_str(), "ext4", 0, nullptr) != 0)
      return std::string("mount -t ext4: ") + std::strerror(errno);
    mounted_ = true;
    return {};
  }

  const std::string& path() const { return at_; }

 private:
  static std::string find_mke2fs() {
    for (const char* p : {"/sbin/mke2fs", "/usr/sbin/mke2fs"})
      if (::access(p, X_OK) == 0) return p;
    return {};
  }

  // Another program may take the free device between the question and the claim,
  // so a few tries.
  std::string attach_loop(int img) {
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
      if (control < 0) return std::string("/dev/loop-control: ") + std::strerror(errno);
      const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
      ::close(control);
      if (n < 0) return std::string("no free loop device: ") + std::strerror(errno);
      loop_name_ = "/dev/loop" + std::to_string(n);
      loop_ = ::open(loop_name_.c_str(), O_RDWR | O_CLOEXEC);
      if (loop_ < 0) return loop_name_ + ": " + std::strerror(errno);
      if (::ioctl(loop_, LOOP_SET_FD, img) == 0) return {};
      why = std::string("LOOP_SET_FD: ") + std::strerror(errno);
      ::close(loop_);
      loop_ = -1;
    }
    return why;
  }

  std::string at_;
  std::string loop_name_;
  int loop_ = -1;
  bool mounted_ = false;
};
#else
// A file system with small blocks is made and mounted here by Linux's loop devices.
class small_block_disk {
 public:
  std::string mount(const std::string&) { return "a loop-mounted disk image needs Linux"; }
  const std::string& path() const { return at_; }

 private:
  std::string at_;
};
#endif

TEST(PilotOs, SaveOnADiskWithSmallBlocksIsOneWrite) {
  const scratch_dir scratch("pilot_os_small_blocks");
  ASSERT_FALSE(scratch.path().empty());
  small_block_disk disk;
  const std::string why = disk.mount(scratch.path());
  if (!why.empty()) GTEST_SKIP() << "no 1 KiB-block file system: " << why;

  const std::string path = disk.path() + "/COMANCHE.NAM";
  const bytes tail(600, 0x6B);
  const pilot_image start = pilot_builder().pattern().name(0, "ACE").image();
  ASSERT_TRUE(write_image_file(path, start, tail));
  // The disk's blocks and the file's preferred writes are smaller than the image:
  // a buffered stream would cut the save in two here.
  struct statvfs fs {};
  struct stat st {};
  ASSERT_EQ(::statvfs(path.c_str(), &fs), 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(fs.f_bsize, static_cast<unsigned long>(SMALL_BLOCK));
  ASSERT_EQ(st.st_blksize, SMALL_BLOCK);

  ASSERT_EQ(load_pilot_file(path), "");
  pilot_io io = system_pilot_io();
  io.write_at = logged_write;
  io.create_new = noted_create;
  set_pilot_io(io);
  writes.clear();
  put_u32(pilot_file(), kills_offset(0), 120);
  EXPECT_EQ(write_pilot_file(), "");
  set_pilot_io(system_pilot_io());
  EXPECT_EQ(close_pilot_stream(), 0);

  ASSERT_EQ(writes.size(), 1u) << "the save was cut into several writes";
  EXPECT_EQ(writes[0].first, 0u);
  EXPECT_EQ(writes[0].second, static_cast<std::size_t>(PILOT_FILE_SIZE));
  bytes expected = pilot_builder(start).kills(0, 120).bytes();
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(read_file_bytes(path), expected);
}

}  // namespace
