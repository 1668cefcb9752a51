// The note of typed input on a terminal (SIGIO), in process on a
// pseudo-terminal: an arrival is noted once, the look after it finds
// nothing new, and giving the terminal back leaves no signalling on the
// descriptor, which the shell shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>

#include "common/host/host_terminal.h"

namespace kvn {
namespace {

// Waits until the terminal `fd` has input to read, and a moment more for
// the signal that announced it.
bool InputArrives(int fd) {
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) return false;
  usleep(20 * 1000);
  return true;
}

TEST(InputArrivalTest, EachArrivalIsNotedOnceAndTheTerminalIsGivenBackWithoutSignals) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(HostStartRawMode(terminal, terminal));
  ASSERT_TRUE(HostSignalInputArrival(terminal));
  EXPECT_NE(fcntl(terminal, F_GETFL) & O_ASYNC, 0);

  EXPECT_TRUE(HostTakeInputArrival()) << "input may have come before the signals were on";
  EXPECT_FALSE(HostTakeInputArrival()) << "nothing arrived since";
  for (const char* typed : {"a", "\x1b[B"}) {
    SCOPED_TRACE(typed);
    ASSERT_EQ(write(master, typed, strlen(typed)), static_cast<ssize_t>(strlen(typed)));
    ASSERT_TRUE(InputArrives(terminal));
    EXPECT_TRUE(HostTakeInputArrival());
    EXPECT_FALSE(HostTakeInputArrival());
    char buffer[16];
    ASSERT_GT(read(terminal, buffer, sizeof buffer), 0);
  }

  HostRestoreTerminal();
  EXPECT_EQ(fcntl(terminal, F_GETFL) & O_ASYNC, 0) << "the shell's terminal signals nothing";
  EXPECT_TRUE(HostTakeInputArrival()) << "unsignalled, every look asks the terminal";
  EXPECT_TRUE(HostTakeInputArrival());
  close(master);
  close(terminal);
}

}  // namespace
}  // namespace kvn
