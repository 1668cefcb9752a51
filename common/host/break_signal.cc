#include "common/host/break_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "common/host/host_file.h"

namespace kvn {
namespace {

volatile sig_atomic_t break_flag = 0;
volatile sig_atomic_t resize_flag = 0;
int wake_pipe[2] = {-1, -1};
void (*restore_function)() = nullptr;
void (*reapply_function)() = nullptr;
void (*end_line_function)() = nullptr;

void OnBreak(int) {
  const int saved = errno;
  break_flag = 1;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], "b", 1);
  errno = saved;
}

void OnResize(int) { resize_flag = 1; }

void OnEndingSignal(int sig) {
  if ((sig == SIGTERM || sig == SIGHUP) && end_line_function != nullptr) end_line_function();
  if (restore_function != nullptr) restore_function();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  // Only a kill(1) can send it (the suspend key is disabled): give the
  // terminal back, stop, and take it again when continued.
  const int saved = errno;
  if (restore_function != nullptr) restore_function();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  signal(SIGTSTP, OnStop);
  if (reapply_function != nullptr) reapply_function();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  if (reapply_function != nullptr) reapply_function();
  errno = saved;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// For a signal sent to the program, only while its action is the default:
// one the program was started with ignored (the SIGHUP of nohup) cannot
// end it, and one that is handled already (SIGPROF by a profiler) is not
// taken from its handler.
void InstallIfDefault(int sig) {
  struct sigaction current = {};
  if (sigaction(sig, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  Install(sig, OnEndingSignal, SA_RESETHAND);
}

}  // namespace

void SetUpProgramSignals() { signal(SIGXFSZ, SIG_IGN); }

void WatchBreakKey() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  // Keep the pipe off descriptors 0 to 2; a copy shares the pipe's
  // non-blocking mode.
  for (int& fd : wake_pipe) {
    if (fd >= 0) fd = std::max(HostKeepOffStandardStreams(fd), -1);
  }
  Install(SIGINT, OnBreak, 0);
  Install(SIGWINCH, OnResize, SA_RESTART);
  signal(SIGPIPE, SIG_IGN);
}

bool BreakRequested() { return break_flag != 0; }

void RequestBreak() { break_flag = 1; }

void ClearBreak() {
  break_flag = 0;
  DrainBreakWake();
}

int BreakWakeDescriptor() { return wake_pipe[0]; }

void DrainBreakWake() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool SleepUnlessBreak(int timeout_ms) {
  if (BreakRequested()) return true;
  // Without the self-pipe, poll on no descriptor is a plain sleep, which
  // the break key's signal still ends early (EINTR).
  struct pollfd wake = {wake_pipe[0], POLLIN, 0};
  poll(&wake, wake_pipe[0] >= 0 ? 1 : 0, timeout_ms);
  return BreakRequested();
}

bool TakeResize() {
  if (resize_flag == 0) return false;
  resize_flag = 0;
  return true;
}

void HandleEndingSignals(void (*restore)(), void (*reapply)(), void (*end_line)()) {
  restore_function = restore;
  reapply_function = reapply;
  end_line_function = end_line;
  // Raised by the program's own fault or by abort(): an ignored action
  // would not keep them from ending it.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    Install(sig, OnEndingSignal, SA_RESETHAND);
  }
  // Sent to it: by a user, a service manager, a timer, the kernel at a CPU
  // limit (SIGXCPU) or on power trouble (SIGPWR).
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                        SIGPROF, SIGPWR, SIGSTKFLT, SIGIO}) {
    InstallIfDefault(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) InstallIfDefault(sig);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
}

}  // namespace kvn
