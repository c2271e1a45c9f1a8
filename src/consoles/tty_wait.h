// Waiting on the terminal. poll() is the wait, except where the system's poll()
// cannot wait on a terminal at all and answers POLLNVAL for it, as macOS's does:
// from the first such answer on, every wait is made with select(), which every
// system can do on a terminal. A build with KESTREL_TTY_WAIT=select waits in
// select() from the start.
#pragma once

#include <poll.h>

// poll()'s contract: revents filled for POLLIN, POLLOUT, POLLHUP, POLLERR and
// POLLNVAL; the count of ready entries, 0 at the timeout (-1: none), -1 with errno.
// POLLNVAL stays the answer for a descriptor that is not open.
int tty_poll(pollfd* fds, nfds_t count, int timeout_ms);

// Whether waits are now made in select().
bool tty_waits_in_select();
