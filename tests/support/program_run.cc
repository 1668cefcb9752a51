#include "tests/support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "tests/support/test_support.h"

extern char** environ;

namespace kvn::test {
namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
      entry += ":verify_asan_link_order=0";
      asan_set = true;
    }
  }
  if (!asan_set) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return env;
}

// The capabilities by which root passes over permission bits.
constexpr int kPermissionOverride[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
// The one by which root administers the system, and sets the system's
// labels on files.
constexpr int kSystemAdmin[] = {CAP_SYS_ADMIN};

// Clears `caps` from the bounding set (an exec as root would give them back
// from there) and from the effective, permitted and inheritable sets, so
// that the program run next holds none of them.
bool DropCapabilities(std::span<const int> caps) {
  for (const int cap : caps) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : caps) {
    const uint32_t bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Gives up root for good: the groups first, while that is still allowed.
bool BecomeUser(const RunOptions& options) {
  const auto uid = static_cast<uid_t>(options.user);
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  const gid_t gid = groups.empty() ? static_cast<gid_t>(uid) : groups.front();
  return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// Reads the child's output and error pipes until both are closed, and
// waits for the child, for at most `timeout_ms` (or `kill_after_us`, when
// that is 0 or more), killing it after that. Pipes rather than files take
// the output, so that a file size limit on the child does not cut it.
void Collect(pid_t child, int out, int err, const RunOptions& options, ProgramRun& run) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const bool planned = options.kill_after_us >= 0;
  const int64_t wait_us =
      planned ? options.kill_after_us : static_cast<int64_t>(options.timeout_ms) * 1000;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fds[2] = {out, err};
  std::string* sinks[2] = {&run.output, &run.errors};
  bool ended = pidfd < 0;
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0 || !ended) {
    pollfd p[3];
    nfds_t n = 0;
    int which[3];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    }
    if (!ended) {
      p[n] = {pidfd, POLLIN, 0};
      which[n++] = 2;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t spent =
        (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
    const int64_t left = killed ? 1000000 : std::max<int64_t>(wait_us - spent, 0);
    timespec limit = {static_cast<time_t>(left / 1000000),
                      static_cast<long>(left % 1000000) * 1000};
    const int ready = ppoll(p, n, &limit, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (killed) break;  // the pipes are held open by something else
      (planned ? run.killed : run.timed_out) = true;
      kill(child, SIGKILL);
      killed = true;
      continue;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (which[i] == 2) {
        ended = true;
        continue;
      }
      char buffer[8192];
      const ssize_t got = read(p[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[which[i]]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[which[i]]);
        fds[which[i]] = -1;
      }
    }
  }
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (pidfd >= 0) close(pidfd);
}

// libfaketime keeps a semaphore and a shared memory segment named after
// the process, and removes them when the process exits; a killed program
// leaves them behind, and a later program that gets the same process id
// then finds them in its way. Only the names of our own child are removed.
void RemoveClockLeftovers(pid_t child) {
  const std::string id = std::to_string(child);
  std::remove(("/dev/shm/faketime_shm_" + id).c_str());
  std::remove(("/dev/shm/sem.faketime_sem_" + id).c_str());
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const RunOptions& options) {
  std::FILE* in = nullptr;
  if (options.input != nullptr) {
    in = std::tmpfile();
    std::fwrite(options.input->data(), 1, options.input->size(), in);
    std::fflush(in);
    std::rewind(in);
  }
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
  const std::vector<std::string> entries = Environment(options.env);
  std::vector<char*> envp;
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int input_fd = in != nullptr ? fileno(in) : open("/dev/null", O_RDONLY);
    dup2(input_fd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // SIGXFSZ at its default action and not blocked, whatever the test
    // process does with it (both are kept across exec): what a write past a
    // file size limit does is the program's own affair.
    signal(SIGXFSZ, SIG_DFL);
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    sigprocmask(SIG_UNBLOCK, &file_size, nullptr);
    if (options.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.without_permission_override && !DropCapabilities(kPermissionOverride)) _exit(126);
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    if (options.without_system_admin && !DropCapabilities(kSystemAdmin)) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (options.user >= 0) {
      // The program (a built one, not a script) is opened while the child is
      // still root, so that the other user runs it even where the folders
      // that hold the build (a work tree in a private folder) do not let
      // that user through.
      const int program = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (program < 0) _exit(127);
      if (!BecomeUser(options)) _exit(126);
      fexecve(program, argv.data(), envp.data());
      _exit(127);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  Collect(child, out[0], err[0], options, run);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    RemoveClockLeftovers(child);
  }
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
  options.input = &input;
  return RunProgram(path, options);
}

ProgramRun RunCommand(const std::vector<std::string>& command,
                      const std::vector<std::string>& env) {
  RunOptions options;
  options.env = env;
  options.arguments.assign(command.begin() + 1, command.end());
  return RunProgram(command[0], options);
}

Started StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& env) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::vector<std::string> entries = Environment(env);
  std::vector<char*> envp;
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Started started;
  if (posix_spawn(&started.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    started.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  started.errors = pipe_fds[0];
  return started;
}

std::string ReadUntil(int fd, const std::string& text) {
  std::string read;
  const int64_t until = NowMs() + 20000;
  while (read.find(text) == std::string::npos && NowMs() < until) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    read.append(buffer, static_cast<size_t>(n));
  }
  return read;
}

int WaitExit(pid_t pid) {
  int status = 0;
  for (int tries = 0; tries < 2000; ++tries) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;  // did not end by itself
}

bool HasSanitizerReport(const std::string& errors) {
  return errors.find("Sanitizer") != std::string::npos ||
         errors.find("runtime error:") != std::string::npos;
}

std::string FaultShimLibrary() { return KVN_FAULT_SHIM; }
std::string FaketimeLibrary() { return KVN_FAKETIME_LIB; }

std::vector<std::string> FrozenClock(bool fault_shim) {
  const std::string preload =
      fault_shim ? FaultShimLibrary() + ":" + FaketimeLibrary() : FaketimeLibrary();
  return {"TZ=UTC", "LD_PRELOAD=" + preload, "FAKETIME=2024-03-05 10:30:15.50",
          "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

}  // namespace kvn::test
