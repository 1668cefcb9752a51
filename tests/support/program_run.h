// Runs a built program as a scheduler would: in the current directory, with
// no terminal (standard input from /dev/null or from given bytes, the
// standard output and error streams into pipes), and with chosen variables
// added to its environment. Every run is bounded by a time-out, after which
// the program is killed, so that a program that hangs fails its test
// instead of stopping the suite.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvn::test {

struct ProgramRun {
  int exit_code = -1;      // -1 when the program did not exit by itself
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // killed after the time-out
  bool killed = false;     // killed after RunOptions::kill_after_us
  std::string output;      // its standard output
  std::string errors;      // its standard error
};

inline constexpr int kDefaultRunTimeoutMs = 30000;

struct RunOptions {
  std::vector<std::string> env;        // "NAME=value", replacing variables of that name
  const std::string* input = nullptr;  // the whole standard input; /dev/null when null
  int timeout_ms = kDefaultRunTimeoutMs;
  // When not 0, no file may grow past this many bytes. SIGXFSZ is left at
  // its default action, so a program that does not ignore it is ended by
  // it; one that does sees a write there come up short, then fail.
  off_t file_size_limit = 0;
  // Runs the program as root without the capabilities that let root pass
  // over permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
  // CAP_FOWNER), so that a folder without write permission stops it.
  bool without_permission_override = false;
  // Runs the program as root without CAP_SYS_ADMIN, so that it sees no
  // "trusted." attribute of a file and may read but not set a "security."
  // one.
  bool without_system_admin = false;
  // When 0 or more, the program is killed with SIGKILL this many
  // microseconds after it was started, unless it has ended by then.
  int64_t kill_after_us = -1;
  // When 0 or more, the program runs as this user instead of root, with
  // `groups` as its groups, the first one also its own group (none: the
  // group of the same number). Every folder above the current one must let
  // that user through; the program itself is opened before the change.
  int64_t user = -1;
  std::vector<uint32_t> groups;
  // When 0 or more, the program's umask.
  int umask = -1;
  std::vector<std::string> arguments;  // after the program's own name
};

ProgramRun RunProgram(const std::string& path, const RunOptions& options);
// `env` entries are "NAME=value" and replace variables of the same name.
// A preloaded library is accepted by a sanitizer-built program, too.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& env = {});
// The same, with `input` as the whole of its standard input.
ProgramRun RunProgramWithInput(const std::string& path, const std::string& input,
                               const std::vector<std::string>& env = {});
// A tool with its arguments, `command[0]` being its full path.
ProgramRun RunCommand(const std::vector<std::string>& command,
                      const std::vector<std::string>& env = {});

// A built program started with its standard error on a pipe (its standard
// input and output /dev/null), for a test that acts while it runs.
struct Started {
  pid_t pid = -1;
  int errors = -1;  // the read end of the pipe
};
Started StartProgram(const std::string& path, const std::vector<std::string>& arguments = {},
                     const std::vector<std::string>& env = {});
// What `fd` gave until `text` came, it ended, or 20 seconds passed.
std::string ReadUntil(int fd, const std::string& text);
// The exit code of `pid` once it ends within 20 seconds; -1 when a signal
// ended it, -2 when it did not end (it is killed then).
int WaitExit(pid_t pid);

// True when standard error holds a report of AddressSanitizer or
// UndefinedBehaviorSanitizer (a sanitizer-built program prints one there).
bool HasSanitizerReport(const std::string& errors);

// The test-only fault injection library (fault_shim.c) and libfaketime.
std::string FaultShimLibrary();
std::string FaketimeLibrary();

// The variables that freeze a built program's clock at 10:30:15.50 on
// 2024-03-05, in UTC (the moment for which the fixtures' draws are known),
// the monotonic clock left running; with `fault_shim`, the fault injection
// library is preloaded in front of the clock's.
std::vector<std::string> FrozenClock(bool fault_shim = false);

}  // namespace kvn::test
