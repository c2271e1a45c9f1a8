// Writing to the terminal without blocking: a shared descriptor is non-blocking for
// the length of the write only, since the shell that started us has it too, and a
// full terminal is waited on beside the signal's wake-up descriptor.
#include "consoles/terminal_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "consoles/tty_wait.h"

namespace {

// Reads what is waiting and no more, whether or not fd is non-blocking.
void drain(int fd) {
  char bytes[64];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0 && read(fd, bytes, sizeof bytes) > 0) {
  }
}

bool stop_requested(const write_interrupt& interrupt) {
  return interrupt.should_stop != nullptr && interrupt.should_stop();
}

// Waits until fd takes bytes again; false when a signal should end the wait.
bool wait_writable(int fd, const write_interrupt& interrupt) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt.wake_fd, POLLIN, 0}};
    const nfds_t count = interrupt.wake_fd >= 0 ? 2 : 1;
    const int ready = tty_poll(fds, count, -1);
    if (ready < 0 && errno != EINTR) return true;  // let the write report what is wrong
    if (count == 2 && (fds[1].revents & POLLIN) != 0) drain(interrupt.wake_fd);
    if (stop_requested(interrupt)) return false;
    if (ready > 0 && fds[0].revents != 0) return true;
  }
}

}  // namespace

write_outcome write_nonblocking_terminal(int fd, std::string_view bytes, const write_interrupt& interrupt) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (stop_requested(interrupt)) return write_outcome::interrupted;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_writable(fd, interrupt)) return write_outcome::interrupted;
      continue;
    }
    return write_outcome::failed;
  }
  return write_outcome::written;
}

write_outcome write_terminal(int fd, std::string_view bytes, const write_interrupt& interrupt) {
  const int flags = fcntl(fd, F_GETFL);
  const bool set_nonblocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (set_nonblocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const write_outcome outcome = write_nonblocking_terminal(fd, bytes, interrupt);
  if (set_nonblocking) fcntl(fd, F_SETFL, flags);
  return outcome;
}
