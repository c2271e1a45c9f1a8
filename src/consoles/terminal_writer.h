// The one place where bytes go to the terminal: each update in one write, and a
// terminal that stops reading never holds the program past a termination signal.
#pragma once

#include <string_view>

enum class write_outcome : unsigned char {
  written,      // every byte went out
  interrupted,  // a termination signal came first; the rest was not sent
  failed,       // the terminal is gone (hung up, closed)
};

struct write_interrupt {
  int wake_fd = -1;                 // readable when a signal has arrived; -1 for none
  bool (*should_stop)() = nullptr;  // whether a signal waits to be acted on
};

// Sends bytes to fd. While the terminal takes nothing the wait is in tty_poll, which
// the wake descriptor ends; each wake drains it and asks should_stop. fd is made
// non-blocking for the length of the write, and given back as it was.
write_outcome write_terminal(int fd, std::string_view bytes, const write_interrupt& interrupt);
// The same for a descriptor that is non-blocking already (one the program opened for
// itself), with no system call but the writes.
write_outcome write_nonblocking_terminal(int fd, std::string_view bytes, const write_interrupt& interrupt);
