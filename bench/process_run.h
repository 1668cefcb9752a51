// Starting a program and measuring it from outside, as the operator's
// scheduler or shell starts it: in a given folder, with a given standard
// output, and timed by the monotonic clock from just before the start to
// just after the program was reaped. Peak memory is the kernel's own
// accounting of the finished child (wait4's rusage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn::bench {

struct Command {
  std::vector<std::string> argv;     // argv[0] is a path (or a name found in PATH)
  std::string folder;                // the current directory of the program
  std::string output = "/dev/null";  // its standard output, created afresh
};

struct TimedRun {
  double seconds = 0;
  int64_t max_rss_kib = 0;
  int exit_code = -1;  // -1 when it did not exit by itself
};

// Runs `command` to its end with an empty standard input.
TimedRun RunTimed(const Command& command);

// Seconds from just before the start until the first byte arrives on the
// program's standard output, a pipe (or until the pipe closes, for a program
// that writes nothing). The standard input is a pipe that is closed at once,
// so a program that asks for keys sees the end of its input. The program is
// then read to its end and reaped.
double TimeToFirstOutput(const Command& command);

double NowSeconds();
// The moment `ms` milliseconds from now, and the milliseconds left until a
// moment, rounded up (0 once it has passed), for the waits with a time-out.
double DeadlineIn(int ms);
int MsUntil(double deadline);

}  // namespace kvn::bench
