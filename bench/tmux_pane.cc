/*
 * Runs each tmux command as a child process and waits for it, and reads the pane's output through
 * a fifo. Start creates the detached session, then the fifo, then tmux's copy into it, and opens
 * the read end last; Go comes after a successful Start. ReadSome then appends what arrives to
 * output_, which the base class's waits search.
 */
#include "bench/tmux_pane.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kvn::bench {
namespace {

constexpr char kSession[] = "kvn";

// Runs `argv` with /dev/null as its standard streams; true on exit code 0.
bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    // _exit leaves alone the atexit handlers and unflushed stdio buffers that fork copied from the
    // parent; 127 makes a program that cannot be run count as a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool TmuxAvailable() { return RunQuietly({"tmux", "-V"}); }

TmuxPane::TmuxPane(const std::string& folder)
    : socket_(folder + "/tmux.socket"), pipe_(folder + "/tmux.pipe") {}

TmuxPane::~TmuxPane() {
  if (started_) Tmux({"kill-server"});
  if (copy_ >= 0) close(copy_);
  unlink(pipe_.c_str());
}

bool TmuxPane::Tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunQuietly(argv);
}

bool TmuxPane::Start(const std::string& command, const std::string& folder) {
  // Set before the later steps can fail, so that the destructor ends the server even when Start
  // gives false after this.
  started_ = Tmux({"new-session", "-d", "-s", kSession, "-x", "80", "-y", "25", "-c", folder,
                   "/bin/sh", "-c", command});
  if (!started_) return false;
  // A leftover fifo would make mkfifo fail. The fifo must exist before pipe-pane runs, or the
  // shell's redirection would create a plain file.
  unlink(pipe_.c_str());
  if (mkfifo(pipe_.c_str(), 0600) != 0) return false;
  if (!Tmux({"set-option", "-g", "status", "off"}) ||
      !Tmux({"pipe-pane", "-o", "-t", kSession, "cat > " + ShellQuoted(pipe_)})) {
    return false;
  }
  // tmux's cat opens the pipe's other end.
  copy_ = open(pipe_.c_str(), O_RDONLY | O_CLOEXEC);
  return copy_ >= 0;
}

bool TmuxPane::Go() { return Send({"go", "Enter"}); }

bool TmuxPane::Send(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSession};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return Tmux(arguments);
}

bool TmuxPane::ReadSome(int wait_ms) {
  struct pollfd ready = {copy_, POLLIN, 0};
  // A time-out is not the end of the output, so it gives true with nothing appended.
  if (poll(&ready, 1, wait_ms) <= 0) return true;
  char buffer[64 * 1024];
  const ssize_t n = read(copy_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR;
  if (n == 0) return false;  // the pane's program ended
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace kvn::bench
