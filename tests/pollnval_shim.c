/* Loaded with LD_PRELOAD, this makes poll() answer as macOS's does for a terminal:
 * POLLNVAL at once, whatever was asked. The other descriptors are polled without
 * waiting, as that poll() does when one entry is invalid. Only KESTREL's own
 * processes are changed (the program, and the tests' children that run its console
 * in-process), not a tmux or screen it runs inside; and a pseudo-terminal's master
 * side is left alone, so that the test harness driving the program goes on working. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef int (*poll_fn)(struct pollfd*, nfds_t, int);

static int in_kestrel(void) {
  static int known = -1;
  if (known < 0) known = strncmp(program_invocation_short_name, "kestrel", 7) == 0;
  return known;
}

static int is_terminal_device(int fd) {
#ifdef TIOCGPTN
  unsigned int pty_number = 0;
  if (ioctl(fd, TIOCGPTN, &pty_number) == 0) return 0; /* a master */
#endif
  return fd >= 0 && isatty(fd);
}

int poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  static poll_fn real_poll = 0;
  if (real_poll == 0) {
    void* found = dlsym(RTLD_NEXT, "poll");
    memcpy(&real_poll, &found, sizeof real_poll);
  }
  int terminals = 0;
  if (!in_kestrel()) return real_poll(fds, count, timeout_ms);
  for (nfds_t i = 0; i < count; ++i) terminals += is_terminal_device(fds[i].fd);
  if (terminals == 0) return real_poll(fds, count, timeout_ms);

  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    struct pollfd one = fds[i];
    if (is_terminal_device(one.fd)) {
      fds[i].revents = POLLNVAL;
    } else {
      one.revents = 0;
      if (one.fd >= 0) real_poll(&one, 1, 0);
      fds[i].revents = one.revents;
    }
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
}

/* What poll() becomes in a build with _FORTIFY_SOURCE. */
int __poll_chk(struct pollfd* fds, nfds_t count, int timeout_ms, size_t fds_size) {
  (void)fds_size;
  return poll(fds, count, timeout_ms);
}
