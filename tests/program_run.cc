/*
 * Starts a program in a child process and gathers how it ended and what it wrote. The RunProgram
 * that takes RunOptions does the work, and the other two overloads only fill in options for it. It
 * prepares temporary files and the environment, forks, redirects the standard streams and applies
 * the requested limits in the child, then waits in WaitBounded. Output is read only after the
 * child has been reaped; since it goes to files and not pipes, a program that writes a lot can't
 * block on a full buffer.
 */
#include "tests/program_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/test_support.h"

extern char** environ;

namespace kvn::testing {
namespace {

// Inherited variables that `added` also names are dropped, not followed by a second entry, because
// a lookup usually stops at the first match. With A=1 and B=3 inherited and A=2 added, the result
// holds B=3, then A=2.
std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& a : added) replaced = replaced || name_of(a) == name_of(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  // A sanitizer runtime insists on coming first among the libraries unless
  // told otherwise; the preloaded test libraries come before it.
  bool asan_set = false;
  for (std::string& entry : env) {
    if (name_of(entry) == "ASAN_OPTIONS") {
      // Appended, so that options already set stay: "ASAN_OPTIONS=x=1" becomes
      // "ASAN_OPTIONS=x=1:verify_asan_link_order=0".
      entry += ":verify_asan_link_order=0";
      asan_set = true;
    }
  }
  if (!asan_set) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return env;
}

// Clears the capabilities by which root passes over permission bits, in
// the effective, permitted and inheritable sets, so that the program run
// next keeps none of them.
bool DropPermissionOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface spreads the capability bits over two 32-bit words, hence two
  // elements and the division by 32 below. CAP_FOWNER is 3, so it is bit 3 (mask 8) of word 0.
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    const uint32_t bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Waits for `child` at most `timeout_ms`, and kills it after that (or
// after `kill_after_us`, when that is 0 or more). Returns its wait status.
int WaitBounded(pid_t child, int timeout_ms, int64_t kill_after_us, ProgramRun& run) {
  int status = 0;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    const bool planned = kill_after_us >= 0;
    // A planned kill replaces the timeout altogether. A timeout of 1500 ms is 1500000 us, which
    // gives 1 second and 500000000 nanoseconds.
    const int64_t wait_us = planned ? kill_after_us : static_cast<int64_t>(timeout_ms) * 1000;
    timespec limit = {static_cast<time_t>(wait_us / 1000000),
                      static_cast<long>(wait_us % 1000000) * 1000};
    pollfd p = {pidfd, POLLIN, 0};
    int ready;
    do {
      ready = ppoll(&p, 1, &limit, nullptr);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    // Zero means that the time ran out before the child ended. The child has not been reaped yet,
    // so its process id can't have passed to another process when the signal is sent.
    if (ready == 0) {
      (planned ? run.killed : run.timed_out) = true;
      kill(child, SIGKILL);
    }
  }
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const RunOptions& options) {
  std::FILE* in = nullptr;
  // A null `input` means /dev/null, while an empty string gives an empty temporary file; the
  // program reads end of file at once from either.
  if (options.input != nullptr) {
    in = std::tmpfile();
    std::fwrite(options.input->data(), 1, options.input->size(), in);
    // The child shares this file's offset, so the bytes must be written out and the offset back at
    // 0 before the fork.
    std::fflush(in);
    std::rewind(in);
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const std::vector<std::string> entries = Environment(options.env);
  std::vector<char*> envp;
  // These pointers lead into `entries`, which must stay unchanged until the child has called
  // execve.
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int input_fd = in != nullptr ? fileno(in) : open("/dev/null", O_RDONLY);
    dup2(input_fd, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (options.file_size_limit > 0) {
      // An ignored SIGXFSZ stays ignored across exec.
      signal(SIGXFSZ, SIG_IGN);
      // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
      // program. The limit holds for the captured output files too.
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.without_permission_override && !DropPermissionOverride()) _exit(126);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execve(path.c_str(), argv, envp.data());
    // Reached only when execve fails, so the caller sees exit code 127; a failed setup step gives
    // 126. _exit skips the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }
  ProgramRun run;
  const int status = WaitBounded(child, options.timeout_ms, options.kill_after_us, run);
  // Only one of the two applies: a killed program keeps exit code -1 and has signal 9.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.output = ReadStream(out);
  run.errors = ReadStream(err);
  if (in != nullptr) std::fclose(in);
  return run;
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& env) {
  RunOptions options;
  options.env = env;
  return RunProgram(path, options);
}

ProgramRun RunProgramWithInput(const std::string& path, const std::string& input,
                               const std::vector<std::string>& env) {
  RunOptions options;
  options.env = env;
  // Only the address is kept, which is enough because RunProgram returns after the child has
  // ended.
  options.input = &input;
  return RunProgram(path, options);
}

// The second pattern is for undefined behaviour reports, whose lines say "runtime error:" without
// naming a sanitizer.
bool HasSanitizerReport(const std::string& errors) {
  return errors.find("Sanitizer") != std::string::npos ||
         errors.find("runtime error:") != std::string::npos;
}

// Callers put this behind "LD_PRELOAD=". The child runs in the test's current directory, so a
// relative path would be looked up from there.
std::string FaultShimLibrary() { return KVN_FAULT_SHIM; }
std::string FaketimeLibrary() { return KVN_FAKETIME_LIB; }

}  // namespace kvn::testing
