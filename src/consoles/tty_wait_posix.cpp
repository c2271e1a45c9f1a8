#include "consoles/tty_wait.h"

#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>

namespace {

#ifdef KESTREL_TTY_WAIT_SELECT
bool use_select = true;
#else
bool use_select = false;
#endif

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The same wait in select(). A terminal that has hung up shows as readable and
// writable there, and the read or the write that follows tells.
int select_wait(pollfd* fds, nfds_t count, int timeout_ms) {
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd < 0) continue;
    if (fds[i].fd >= FD_SETSIZE || !is_open(fds[i].fd)) {
      fds[i].revents = POLLNVAL;  // select() cannot wait on it: as poll() answers
      continue;
    }
    if ((fds[i].events & POLLIN) != 0) FD_SET(fds[i].fd, &readable);
    if ((fds[i].events & POLLOUT) != 0) FD_SET(fds[i].fd, &writable);
    if (fds[i].fd > highest) highest = fds[i].fd;
  }
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) ready += fds[i].revents != 0 ? 1 : 0;
  if (ready > 0) timeout_ms = 0;
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int n = select(highest + 1, &readable, &writable, nullptr, timeout_ms < 0 ? nullptr : &limit);
  if (n < 0) return ready > 0 ? ready : -1;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd < 0 || fds[i].revents != 0) continue;
    if (FD_ISSET(fds[i].fd, &readable)) fds[i].revents |= POLLIN;
    if (FD_ISSET(fds[i].fd, &writable)) fds[i].revents |= POLLOUT;
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
}

}  // namespace

int tty_poll(pollfd* fds, nfds_t count, int timeout_ms) {
  if (use_select) return select_wait(fds, count, timeout_ms);
  const int n = poll(fds, count, timeout_ms);
  if (n <= 0) return n;
  for (nfds_t i = 0; i < count; ++i) {
    if ((fds[i].revents & POLLNVAL) != 0 && is_open(fds[i].fd)) {
      // An open descriptor poll() cannot wait on: select() from now on.
      use_select = true;
      return select_wait(fds, count, timeout_ms);
    }
  }
  return n;
}

bool tty_waits_in_select() { return use_select; }
