#include "common/host/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/host/break_signal.h"
#include "common/host/host_clock.h"

namespace kvn {
namespace {

// What the signal handlers need to give the terminal back; written before
// the handlers are installed, read only by async-signal-safe code.
struct termios saved_mode;
struct termios raw_mode;
int mode_descriptor = -1;
volatile sig_atomic_t raw_active = 0;
// The screen output's descriptor and the column its cursor is left in by
// what was written last, for the line end on the way out.
int output_descriptor = -1;
volatile sig_atomic_t shown_column = 0;
constexpr int kEndLineWaitMs = 100;

// On SIGTERM and SIGHUP, before the terminal is given back: a line end when
// the cursor is not at the first column, so that the shell's prompt starts
// a row of its own. A terminal that does not read gets a moment only: it
// must not keep the program from ending.
void EndShownLine() {
  if (raw_active == 0 || shown_column == 0 || output_descriptor < 0) return;
  struct pollfd ready = {output_descriptor, POLLOUT, 0};
  if (poll(&ready, 1, kEndLineWaitMs) != 1 || (ready.revents & POLLOUT) == 0) return;
  static const char kLineEnd[] = "\r\n";
  (void)!write(output_descriptor, kLineEnd, sizeof kLineEnd - 1);
}

void ReapplyRawMode() {
  if (mode_descriptor >= 0 && raw_active == 0) {
    tcsetattr(mode_descriptor, TCSANOW, &raw_mode);
    raw_active = 1;
  }
}

struct termios MakeRawMode(const struct termios& saved) {
  struct termios t = saved;
  // Ctrl-S and Ctrl-Q are editing keys, not flow control; Enter arrives as
  // CR; every byte arrives whole (no stripping, parity or break marks).
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                      INPCK | PARMRK | BRKINT);
  // A serial break must not become an interrupt or a NUL.
  t.c_iflag |= IGNBRK;
  // LF moves down in the same column; the program sends CR itself.
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONOCR | ONLRET);
  // Byte at a time, no echo, no implementation-defined characters.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN | TOSTOP);
  // Ctrl-C raises SIGINT, the break key; the kernel must not flush the
  // type-ahead for it (the console discards it itself, at its own moment).
  t.c_lflag |= ISIG | NOFLSH;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  t.c_cc[VINTR] = 3;
  // Ctrl-\, Ctrl-Z, Ctrl-V, Ctrl-O and the flow control keys are bytes.
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.c_cc[VSTART] = _POSIX_VDISABLE;
  t.c_cc[VSTOP] = _POSIX_VDISABLE;
  t.c_cc[VLNEXT] = _POSIX_VDISABLE;
  t.c_cc[VDISCARD] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

void HostRestoreTerminal() {
  if (raw_active != 0) {
    tcsetattr(mode_descriptor, TCSANOW, &saved_mode);
    raw_active = 0;
  }
}

bool HostStartRawMode(int input, int output) {
  if (!isatty(input) || !isatty(output)) return false;
  if (tcgetattr(input, &saved_mode) != 0) return false;
  raw_mode = MakeRawMode(saved_mode);
  mode_descriptor = input;
  output_descriptor = output;
  HandleEndingSignals(HostRestoreTerminal, ReapplyRawMode, EndShownLine);
  std::atexit(HostRestoreTerminal);
  // TCSANOW: TCSAFLUSH would throw away the keys typed before the start.
  if (tcsetattr(input, TCSANOW, &raw_mode) != 0) return false;
  raw_active = 1;
  return true;
}

bool HostRawModeActive() { return raw_active != 0; }

void HostNoteShownColumn(int column) { shown_column = column; }

bool HostTerminalSize(int fd, int& columns, int& rows) {
  struct winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

void HostDiscardTypeAhead(int fd) { tcflush(fd, TCIFLUSH); }

int HostWaitForInput(int fd, int timeout_ms) {
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {BreakWakeDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  const int64_t deadline = timeout_ms > 0 ? HostSteadyMs() + timeout_ms : 0;
  int ready;
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms > 0) wait = static_cast<int>(std::max<int64_t>(0, deadline - HostSteadyMs()));
    ready = poll(fds, count, wait);
    // Made again after EINTR for the rest of the time, unless the signal
    // was the break key, which the caller must see at once: a resize must
    // not cut a wait short.
    if (ready >= 0 || errno != EINTR || BreakRequested()) break;
  }
  if (ready < 0) return -errno;
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainBreakWake();
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
}

}  // namespace kvn
