/*
 * Runs a child on a pseudo-terminal and feeds what it writes into a libvterm emulator, whose grid,
 * cursor and attributes answer a test's questions. Start() opens the terminal pair and forks;
 * after that, output reaches the emulator only while Pump() runs, which the text waits, WaitExit()
 * and Settle() call in a loop, so a test that reads the screen without one of them sees an old
 * picture. raw_ keeps the same bytes unparsed. Poll() and WaitExit() set pid_ to -1 once they have
 * reaped the child, so that the destructor does not signal a process number that is free again.
 */
#include "tests/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kvn::test {
// Monotonic, so that setting the wall clock during a test neither cuts a time-out short nor
// stretches it.
long PtyScreen::NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string BuiltProgram(const std::string& name) { return std::string(KVN_BIN_DIR) + "/" + name; }

PtyScreen::PtyScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtyScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer, not a copy. All screens share the table; the user
  // pointer tells them apart.
  static VTermScreenCallbacks callbacks;  // zeroed; only the bell is wanted
  callbacks.bell = &PtyScreen::OnBell;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);  // required before the first input
  state_ = vterm_obtain_state(vt_);
}

PtyScreen::~PtyScreen() {
  // The test matters: after a failed fork pid_ is -1, and kill(-1) would signal every process this
  // one may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  vterm_free(vt_);
}

void PtyScreen::OnOutput(const char* bytes, size_t length, void* self) {
  auto* screen = static_cast<PtyScreen*>(self);
  // Called from within vterm_input_write(). Before Start() there is no master end, so a query in
  // preloaded text gets no answer.
  if (screen->answer_ && screen->master_ >= 0) (void)!write(screen->master_, bytes, length);
}

int PtyScreen::OnBell(void* self) {
  ++static_cast<PtyScreen*>(self)->bells_;
  return 1;
}

void PtyScreen::Preload(const std::string& text) {
  // The text goes to the emulator but not into raw_: WaitText() can find it, WaitRaw() cannot.
  vterm_input_write(vt_, text.data(), text.size());
}

bool PtyScreen::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(master_);
    // Every signal at its default action and none blocked, as a shell
    // starts a program in the foreground, whatever this process inherited
    // (a test run in the background of a script ignores SIGINT and SIGQUIT).
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Comes after the signals are reset, so once ForegroundGroup() names the child, an interrupt
    // sent to it meets the default action.
    login_tty(slave_);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    // putenv keeps the pointer it is given, hence the copies. Coming after TERM and LANG, `env`
    // may replace both.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    // A sanitizer runtime insists on coming first among the libraries
    // unless told otherwise; a preloaded test library comes before it.
    if (getenv("LD_PRELOAD") != nullptr) {
      const char* options = getenv("ASAN_OPTIONS");
      const std::string added =
          std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
      setenv("ASAN_OPTIONS", added.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path. A failure here shows only as exit
    // code 127, since Start() has returned true by then.
    execv(args[0], args.data());
    // _exit, because exit() would run the test process's exit handlers and flush its copied stdio
    // buffers a second time.
    _exit(127);
  }
  // The far end stays open here: no EIO when the program ends, and its
  // terminal mode can be read afterwards.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  return true;
}

void PtyScreen::Send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      // The terminal takes no more input for now. Reading its output meanwhile frees a program
      // that is itself blocked in a write and so cannot get to its keys.
      Pump(5);
    }
  }
}

void PtyScreen::Pump(int ms) {
  const long end = NowMs() + ms;
  do {
    struct pollfd p = {master_, POLLIN, 0};
    const long left = end - NowMs();
    // In a do-while, continue goes to the condition: a time-out ends the loop there, and an
    // interrupted poll is tried again. Pump(0) still makes one pass.
    if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) continue;
    // A program that writes faster than the emulator reads must not keep
    // this loop from ending.
    char buffer[8192];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
      raw_.append(buffer, static_cast<size_t>(n));
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      if (NowMs() >= end) break;
    }
  } while (NowMs() < end);
}

bool PtyScreen::WaitText(const std::string& needle, int timeout_ms) {
  const long end = NowMs() + timeout_ms;
  for (;;) {
    // Looked at before the clock, so the last Pump() counts and a time-out of 0 still gets one
    // look. Rows are trimmed and joined by a newline, so a needle that spans rows must be written
    // that way.
    if (Text().find(needle) != std::string::npos) return true;
    if (NowMs() >= end) return false;
    Pump(10);
  }
}

bool PtyScreen::WaitRaw(const std::string& needle, int timeout_ms) {
  const long end = NowMs() + timeout_ms;
  for (;;) {
    if (raw_.find(needle) != std::string::npos) return true;
    if (NowMs() >= end) return false;
    Pump(10);
  }
}

void PtyScreen::Settle(int quiet_ms, int timeout_ms) {
  const long end = NowMs() + timeout_ms;
  size_t seen = raw_.size();
  long quiet_since = NowMs();
  while (NowMs() < end) {
    Pump(10);
    // Any growth starts the quiet time anew: with quiet_ms 100 and the last bytes seen at 40 ms,
    // this returns at about 140 ms.
    if (raw_.size() != seen) {
      seen = raw_.size();
      quiet_since = NowMs();
    } else if (NowMs() - quiet_since >= quiet_ms) {
      return;
    }
  }
}

int PtyScreen::WaitExit(int timeout_ms) {
  const long end = NowMs() + timeout_ms;
  for (;;) {
    Pump(10);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The program's last output may still be waiting in the terminal after it has been reaped.
      Pump(20);
      return status;
    }
    if (NowMs() >= end) return -1;
  }
}

int PtyScreen::ExitCode(int status) {
  // -1 is the time-out of WaitExit() and no wait status, so it must be sorted out before the
  // macros. On Linux exit(3) gives status 768 and so 3; death by SIGKILL gives 9 and so -1.
  if (status < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string PtyScreen::Row(int row) const {
  char buffer[1024];
  VTermRect rect = {row, row + 1, 0, columns_};
  const size_t n = vterm_screen_get_text(screen_, buffer, sizeof buffer, rect);
  std::string text(buffer, n);
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> PtyScreen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(Row(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string PtyScreen::Text() const {
  std::string text;
  for (int r = 0; r < rows_; ++r) text += Row(r) + "\n";
  return text;
}

int PtyScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row;
}

int PtyScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col;
}

bool PtyScreen::Blinking(int row, int column) const {
  VTermScreenCell cell;
  const VTermPos pos = {row, column};
  return vterm_screen_get_cell(screen_, pos, &cell) != 0 && cell.attrs.blink != 0;
}

bool PtyScreen::SlaveMode(struct termios& mode) const { return tcgetattr(slave_, &mode) == 0; }

int PtyScreen::SlaveStatusFlags() const { return fcntl(slave_, F_GETFL); }

int PtyScreen::SlaveOwner() const { return fcntl(slave_, F_GETOWN); }

void PtyScreen::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH only when the size differs from the one before.
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyScreen::Poll(int& status) {
  // Already reaped: true again, with `status` left as it was.
  if (pid_ <= 0) return true;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}

pid_t PtyScreen::ForegroundGroup() const { return tcgetpgrp(master_); }

int PtyScreen::UnreadOutput() const {
  int unread = 0;
  if (ioctl(master_, FIONREAD, &unread) != 0) return -1;
  return unread;
}

namespace {

// True when process `pid` sits in the write system call.
bool InWrite(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // The file starts with the call's number while the process is blocked in one. For a running
  // process it holds a word instead, so the extraction fails and the answer is false.
  return (call >> number) && number == SYS_write;
}

}  // namespace

bool PtyScreen::WaitForStalledWrite(int timeout_ms) const {
  const long end = NowMs() + timeout_ms;
  while (NowMs() < end) {
    const int unread = UnreadOutput();
    const bool writing = InWrite(pid_);
    usleep(50 * 1000);
    // One look could catch a write that is just passing through. Two looks 50 ms apart must both
    // find the program in write with the same unread count: 4096 twice is a stall, 4000 and then
    // 4096 is not.
    if (writing && unread > 0 && InWrite(pid_) && UnreadOutput() == unread) return true;
  }
  return false;
}

}  // namespace kvn::test
