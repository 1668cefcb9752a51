/*
 * Runs a program on a pseudo-terminal and collects what it writes. Start comes first; after it,
 * ReadToEnd and WaitExit both read through ReadSome, so the output keeps draining and the position
 * request is answered whichever of them is waiting. pid_ is above zero only while there is a child
 * to reap, which tells the destructor whether to kill one.
 */
#include "bench/drained_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bench/process_run.h"

namespace kvn::bench {
namespace {

constexpr char kPositionRequest[] = "\x1b[6n";
constexpr char kPositionReply[] = "\x1b[1;1R";

}  // namespace

DrainedTerminal::~DrainedTerminal() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool DrainedTerminal::Start(const std::vector<std::string>& argv, const std::string& folder) {
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(master_);
    login_tty(slave);
    // The codes 126 and 127 tell a folder that cannot be entered from a program that cannot be
    // executed. _exit leaves out the exit handlers and buffered output that the child inherited
    // from the benchmark.
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Only the program holds the terminal's near end: its end is the end of
  // the output.
  close(slave);
  return true;
}

void DrainedTerminal::Send(const std::string& keys) {
  (void)!write(master_, keys.data(), keys.size());
}

bool DrainedTerminal::ReadSome(int wait_ms) {
  if (ended_) return false;
  struct pollfd ready = {master_, POLLIN, 0};
  // A time-out is not the end of the output, so the answer is still true and the caller checks its
  // own deadline.
  if (poll(&ready, 1, wait_ms) <= 0) return true;
  char buffer[64 * 1024];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // EIO once the program has closed the terminal.
    if (n == 0 || errno != EINTR) ended_ = true;
    return !ended_;
  }
  const size_t before = output_.size();
  output_.append(buffer, static_cast<size_t>(n));
  if (!answered_) {
    // The request may be split between two reads, so the search steps back 5 bytes (sizeof counts
    // the closing zero), enough for the 3 that a split 4-byte request can leave behind. With 1000
    // bytes already held it starts at 995.
    const size_t from = before >= sizeof kPositionRequest ? before - sizeof kPositionRequest : 0;
    if (output_.find(kPositionRequest, from) != std::string::npos) {
      answered_ = true;
      Send(kPositionReply);
    }
  }
  return true;
}

bool DrainedTerminal::ReadToEnd(int timeout_ms) {
  const double deadline = DeadlineIn(timeout_ms);
  while (!ended_) {
    const int left = MsUntil(deadline);
    if (left == 0) return false;
    ReadSome(left);
  }
  return true;
}

int DrainedTerminal::WaitExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const double deadline = DeadlineIn(timeout_ms);
  int status = 0;
  for (;;) {
    // Reading goes on during the wait, because a program blocked on a full terminal buffer would
    // never exit.
    ReadSome(10);
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (MsUntil(deadline) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
  }
  // The child is reaped, so the destructor must not signal a number the system may have given to
  // another process. Death by a signal gives -1.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kvn::bench
