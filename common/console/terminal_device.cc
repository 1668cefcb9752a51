#include "common/console/terminal_device.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/console/cp437.h"
#include "common/console/screen_write.h"
#include "common/host/break_signal.h"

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

void RestoreTerminal() {
  if (raw_active != 0) {
    tcsetattr(mode_descriptor, TCSANOW, &saved_mode);
    raw_active = 0;
  }
}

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

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool TerminalDevice::Start(int input, int output) {
  if (!isatty(input) || !isatty(output)) return false;
  if (tcgetattr(input, &saved_mode) != 0) return false;
  input_ = input;
  output_ = output;
  raw_mode = MakeRawMode(saved_mode);
  mode_descriptor = input;
  output_descriptor = output;
  HandleEndingSignals(RestoreTerminal, ReapplyRawMode, EndShownLine);
  std::atexit(RestoreTerminal);
  // TCSANOW: TCSAFLUSH would throw away the keys typed before the start.
  if (tcsetattr(input, TCSANOW, &raw_mode) != 0) return false;
  raw_active = 1;
  started_ = true;
  ReadSize();
  // Text keeps the colours the screen shows, but never blinks: a terminal
  // that the shell left blinking would make every screen blink.
  static const char kBlinkOff[] = "\x1b[25m";
  Emit(kBlinkOff, sizeof kBlinkOff - 1);
  return true;
}

void TerminalDevice::ReadSize() {
  struct winsize size = {};
  if (ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width_ = size.ws_col;
  if (column_ >= width_) column_ = width_ - 1;
}

void TerminalDevice::Emit(const char* data, size_t length) {
  shown_column = column_;  // where these bytes leave the cursor
  WriteScreenBytes(output_, data, length, ending_);
}

void TerminalDevice::LearnColumn() {
  column_known_ = true;
  column_ = 0;
  static const char kRequest[] = "\x1b[6n";
  Emit(kRequest, sizeof kRequest - 1);
  decoder_.ExpectCursorReport(true);
  const int64_t deadline = NowMs() + kPositionReplyWaitMs;
  int row = 0;
  int column = 0;
  for (;;) {
    DecodeInto(false);
    if (decoder_.TakeCursorReport(row, column)) {
      column_ = column < 1 || column > width_ ? 0 : column - 1;
      // Past the last column (tmux: the row is full and its wrap pending)
      // the PC's cursor is at the first column of the next row. CR LF takes
      // it there on every terminal, before the first glyph could wrap.
      if (column > width_) Emit("\r\n", 2);
      break;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0 || !FillDecoder(static_cast<int>(left))) break;
  }
  // A reply that comes after the wait is still taken as the reply, when it
  // comes, and not as a key (it has the shape of a shifted F3).
}

void TerminalDevice::Write(const uint8_t* bytes, size_t count) {
  if (started_ && raw_active != 0) {
    if (TakeResize()) ReadSize();
    if (!column_known_) LearnColumn();
  }
  char out[4096];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used > sizeof out - 8) {
      Emit(out, used);
      used = 0;
    }
    const uint8_t b = bytes[i];
    switch (b) {
      case 7:
        out[used++] = '\a';
        break;
      case 8:
        if (column_ > 0) {
          --column_;
          out[used++] = '\b';
        }
        break;
      case 10:
        out[used++] = '\n';
        break;
      case 13:
        column_ = 0;
        out[used++] = '\r';
        break;
      default:
        used += AppendGlyphUtf8(b, out + used);
        if (++column_ >= width_) {
          out[used++] = '\r';
          out[used++] = '\n';
          column_ = 0;
        }
        break;
    }
  }
  Emit(out, used);
}

void TerminalDevice::Clear() {
  static const char kClear[] = "\x1b[H\x1b[2J";
  column_ = 0;
  column_known_ = true;
  Emit(kClear, sizeof kClear - 1);
}

bool TerminalDevice::FillDecoder(int timeout_ms) {
  struct pollfd fds[2] = {{input_, POLLIN, 0}, {BreakWakeDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  const int ready = poll(fds, count, timeout_ms);
  if (ready <= 0) return false;  // a time-out, or a signal (the break key)
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainBreakWake();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
  uint8_t buffer[KeyDecoder::kCapacity];
  const size_t room = decoder_.Room();
  if (room == 0) return true;
  const ssize_t n = read(input_, buffer, room);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return false;
    // The terminal hung up: the end of input counts as the break key, so
    // that nothing waits for ever.
    RequestBreak();
    return false;
  }
  decoder_.Feed(buffer, static_cast<size_t>(n));
  last_byte_ms_ = NowMs();
  return true;
}

void TerminalDevice::DecodeInto(bool idle) {
  KeyEvent key;
  while (queue_length_ < kQueueSize && decoder_.Take(key, idle)) {
    queue_[(queue_head_ + queue_length_) % kQueueSize] = key;
    ++queue_length_;
  }
}

bool TerminalDevice::ReadKey(KeyEvent& key, int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? 0 : NowMs() + timeout_ms;
  for (;;) {
    DecodeInto(false);
    if (queue_length_ > 0) {
      key = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kQueueSize;
      --queue_length_;
      return true;
    }
    if (BreakRequested()) return false;
    int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
    // A begun sequence (an Escape with nothing after it, most often) is
    // settled once the line has stayed idle for the escape time.
    bool waiting_for_idle = false;
    if (decoder_.HasPendingBytes()) {
      const int64_t idle_left = std::max<int64_t>(0, last_byte_ms_ + kEscapeWaitMs - NowMs());
      if (wait < 0 || idle_left <= wait) {
        wait = static_cast<int>(idle_left);
        waiting_for_idle = true;
      }
    }
    if (FillDecoder(wait)) continue;
    if (BreakRequested()) return false;
    if (waiting_for_idle) {
      DecodeInto(true);
      continue;
    }
    if (timeout_ms >= 0) return false;
  }
}

void TerminalDevice::DiscardTypeAhead() {
  if (started_) tcflush(input_, TCIFLUSH);
  decoder_.Clear();
  queue_length_ = 0;
}

size_t TerminalDevice::ReadInputBytes(uint8_t* bytes, size_t count) {
  if (count == 0) return 0;
  KeyEvent key;
  while (ReadKey(key, -1)) {
    if (key.code == 0) continue;
    bytes[0] = key.code;
    // Enter ends a line as a line read from the console ends: CR LF.
    if (key.code == 13 && count >= 2) {
      bytes[1] = 10;
      return 2;
    }
    return 1;
  }
  return 0;  // the break key, or the terminal hung up
}

void TerminalDevice::Shutdown() { RestoreTerminal(); }

}  // namespace kvn
