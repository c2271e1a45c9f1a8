// The terminal writer on a pipe: everything arrives, in order; a reader that stops
// reading holds the writer only until a termination signal asks it to stop; a wake
// for any other reason does not end the write; a vanished reader is a failure.
#include "consoles/terminal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "pipe_pair.h"

namespace {

constexpr std::size_t BIG = 1 << 20;  // far more than a pipe holds

std::atomic<bool> stop_flag{false};
bool should_stop() { return stop_flag.load(); }

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST(TerminalWriter, EveryByteArrivesInOrder) {
  pipe_pair out, wake;
  const std::string bytes = pattern(BIG);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(out.read_end, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  stop_flag = false;
  EXPECT_EQ(write_terminal(out.write_end, bytes, {wake.read_end, should_stop}), write_outcome::written);
  close(out.write_end);
  out.write_end = -1;
  reader.join();
  EXPECT_EQ(got, bytes);
}

TEST(TerminalWriter, StalledReaderHoldsTheWriteOnlyUntilASignalAsksToStop) {
  pipe_pair out, wake;
  const int flags = fcntl(out.write_end, F_GETFL);
  stop_flag = false;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop_flag = true;
    const char byte = 1;
    (void)!write(wake.write_end, &byte, 1);
  });
  EXPECT_EQ(write_terminal(out.write_end, pattern(BIG), {wake.read_end, should_stop}), write_outcome::interrupted);
  signaller.join();
  // The descriptor is shared with the shell: it is left as it was found.
  EXPECT_EQ(fcntl(out.write_end, F_GETFL), flags);
}

TEST(TerminalWriter, WakeWithoutAStopLetsTheWriteFinish) {
  pipe_pair out, wake;
  stop_flag = false;
  const std::string bytes = pattern(BIG);
  std::size_t got = 0;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const char byte = 1;
    (void)!write(wake.write_end, &byte, 1);  // a resize, say
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buf[4096];
    ssize_t n = 0;
    while (got < bytes.size() && (n = read(out.read_end, buf, sizeof buf)) > 0) got += static_cast<std::size_t>(n);
  });
  EXPECT_EQ(write_terminal(out.write_end, bytes, {wake.read_end, should_stop}), write_outcome::written);
  other.join();
  EXPECT_EQ(got, bytes.size());
}

TEST(TerminalWriter, VanishedReaderIsAFailure) {
  pipe_pair out;
  close(out.read_end);
  out.read_end = -1;
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write_terminal(out.write_end, "abc", {}), write_outcome::failed);
  std::signal(SIGPIPE, old);
}
