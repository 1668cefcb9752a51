/*
 * Forks a program, times it by the monotonic clock and reaps it. Both measuring functions set up
 * their descriptors before the clock starts and share StartChild for the child's side. The
 * deadline helpers use the same clock, so setting the system time cannot stretch a wait.
 */
#include "bench/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kvn::bench {
namespace {

// In the child: the folder, the three streams, and the program.
[[noreturn]] void StartChild(const Command& command, int input, int output) {
  if (chdir(command.folder.c_str()) != 0) _exit(126);
  // The copies made by dup2 lack close-on-exec, so 0 and 1 survive execvp while the original
  // descriptors close.
  dup2(input, 0);
  dup2(output, 1);
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double DeadlineIn(int ms) { return NowSeconds() + ms / 1000.0; }

// The added 1 keeps a remainder under a millisecond from becoming 0, which would read as expired:
// 0.4 ms left gives 1.
int MsUntil(double deadline) {
  const double left = deadline - NowSeconds();
  return left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
}

TimedRun RunTimed(const Command& command) {
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = open(command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    std::perror(command.output.c_str());
    std::exit(1);
  }
  std::fflush(nullptr);
  const double start = NowSeconds();
  const pid_t child = fork();
  if (child == 0) StartChild(command, input, output);
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  TimedRun run;
  run.seconds = NowSeconds() - start;
  run.max_rss_kib = usage.ru_maxrss;  // kilobytes on Linux
  run.exit_code = ExitCode(status);
  close(input);
  close(output);
  return run;
}

double TimeToFirstOutput(const Command& command) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(nullptr);
  const double start = NowSeconds();
  const pid_t child = fork();
  if (child == 0) StartChild(command, in_pipe[0], out_pipe[1]);
  close(in_pipe[0]);
  close(in_pipe[1]);  // the end of the input
  // While the parent held this write end, the read below would never see the end of the output.
  close(out_pipe[1]);
  char buffer[4096];
  double first = -1;
  // Reading goes on past the first byte so that a full pipe cannot block the program before
  // waitpid.
  for (;;) {
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (first < 0) first = NowSeconds() - start;
    if (n <= 0) break;
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return first;
}

}  // namespace kvn::bench
