#include "harness/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

pid_t fork_on_pseudo_terminal(int* master, const winsize& size) {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return -1;
  const char* name = grantpt(m) == 0 && unlockpt(m) == 0 ? ptsname(m) : nullptr;
  if (name == nullptr) {
    close(m);
    return -1;
  }
  const std::string terminal = name;  // ptsname's own buffer is shared
  // Opened here, so the size is set before the child can ask for it.
  const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  if (held < 0 || ioctl(held, TIOCSWINSZ, &size) != 0) {
    if (held >= 0) close(held);
    close(m);
    return -1;
  }
  const pid_t pid = fork();
  if (pid != 0) {
    close(held);
    if (pid < 0) {
      close(m);
      return -1;
    }
    *master = m;
    return pid;
  }
  close(m);
  if (setsid() < 0) _exit(127);
  // A session leader opening a terminal makes it the controlling one on Linux and
  // the System V line; the BSDs and macOS take it only by TIOCSCTTY.
  const int tty = open(terminal.c_str(), O_RDWR);
  if (tty < 0) _exit(127);
#ifdef TIOCSCTTY
  if (ioctl(tty, TIOCSCTTY, 0) != 0) _exit(127);
#endif
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (dup2(tty, fd) < 0) _exit(127);
  if (tty > STDERR_FILENO) close(tty);
  if (held > STDERR_FILENO) close(held);
  return 0;
}
