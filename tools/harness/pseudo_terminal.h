// A child process on a pseudo-terminal of its own, opened by the POSIX calls
// (posix_openpt, grantpt, unlockpt, ptsname), so the tests run wherever those are.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

// Forks a child whose session's controlling terminal is a new pseudo-terminal of
// size, with its standard input, output and error there. In the parent: the child's
// pid, and *master the terminal's other side; in the child: 0; on a failure: -1,
// and no child.
pid_t fork_on_pseudo_terminal(int* master, const winsize& size);
