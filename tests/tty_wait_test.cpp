// Waiting on a terminal: readable, writable and the timeout come out alike whether
// the wait is made in poll() or in select(); a descriptor that is not open stays
// POLLNVAL and changes nothing; and where poll() cannot wait on a terminal at all
// (macOS; here the POLLNVAL shim of the pollnval test run), the waits turn to
// select() and still answer rightly.
#include "consoles/tty_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "pipe_pair.h"

namespace {

struct pty_pair {
  int master = -1, slave = -1;
  // Raw, as the console sets it: a key is readable before any newline.
  pty_pair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name != nullptr) slave = open(name, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) return;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~pty_pair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// The console's own wait: the terminal and the wake pipe together.
void expect_terminal_waits(pty_pair& pty, pipe_pair& wake) {
  pollfd idle[2] = {{pty.slave, POLLIN, 0}, {wake.read_end, POLLIN, 0}};
  EXPECT_EQ(tty_poll(idle, 2, 20), 0) << "nothing to read: the time runs out";

  ASSERT_EQ(write(pty.master, "x", 1), 1);
  pollfd typed[2] = {{pty.slave, POLLIN, 0}, {wake.read_end, POLLIN, 0}};
  EXPECT_EQ(tty_poll(typed, 2, 1000), 1);
  EXPECT_NE(typed[0].revents & POLLIN, 0);
  EXPECT_EQ(typed[1].revents, 0);

  ASSERT_EQ(write(wake.write_end, "w", 1), 1);
  pollfd both[2] = {{pty.slave, POLLIN, 0}, {wake.read_end, POLLIN, 0}};
  EXPECT_EQ(tty_poll(both, 2, 1000), 2);
  EXPECT_NE(both[1].revents & POLLIN, 0);

  pollfd room{pty.slave, POLLOUT, 0};
  EXPECT_EQ(tty_poll(&room, 1, 1000), 1);
  EXPECT_NE(room.revents & POLLOUT, 0);
}

}  // namespace

TEST(TtyWait, ReadableWritableAndTimeoutOnATerminal) {
  pty_pair pty;
  pipe_pair wake;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  expect_terminal_waits(pty, wake);
}

TEST(TtyWait, DescriptorNotOpenIsInvalidAndChangesNothing) {
  const int fd = dup(STDERR_FILENO);
  ASSERT_GE(fd, 0);
  close(fd);
  const bool in_select = tty_waits_in_select();
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(tty_poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLNVAL);
  EXPECT_EQ(tty_waits_in_select(), in_select);
}

TEST(TtyWait, TerminalThatPollCannotWaitOnTurnsTheWaitsToSelect) {
  pty_pair pty;
  pipe_pair wake;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  pollfd p{pty.slave, POLLOUT, 0};
  if (tty_waits_in_select() || poll(&p, 1, 0) != 1 || p.revents != POLLNVAL)
    GTEST_SKIP() << "this poll() waits on terminals; the pollnval run makes it refuse";
  expect_terminal_waits(pty, wake);
  EXPECT_TRUE(tty_waits_in_select());
}
