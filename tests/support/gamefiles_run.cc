#include "tests/support/gamefiles_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

extern char** environ;

namespace kvn::test {
namespace {

constexpr off_t kLargestCompared = 16 << 20;

}  // namespace

ProgramRun RunGamefiles(const std::vector<std::string>& arguments, RunOptions options) {
  options.arguments = arguments;
  return RunProgram(BuiltProgram("gamefiles"), options);
}

void WriteGameHere() {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  ASSERT_EQ(chmod(".", 0700), 0);
}

std::vector<std::string> FrozenAt(const std::string& when) {
  return {"TZ=UTC", "LD_PRELOAD=" + FaketimeLibrary(), "FAKETIME=" + when,
          "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    char attributes[64];
    std::snprintf(attributes, sizeof attributes, "%o %u:%u ", st.st_mode, st.st_uid, st.st_gid);
    if (S_ISREG(st.st_mode)) {
      // The bytes stand for themselves by their length and a hash, so that
      // a difference is short to show; a sparse giant of a test by its
      // length and time of change.
      std::string summary = "size " + std::to_string(st.st_size) + " ";
      if (st.st_size > kLargestCompared) {
        summary += "changed " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec);
      } else {
        summary += "hash " + std::to_string(std::hash<std::string>{}(ReadBytes(entry.path())));
      }
      state[name] = attributes + summary;
    } else if (S_ISLNK(st.st_mode)) {
      state[name] = attributes + std::filesystem::read_symlink(entry.path()).string();
    } else {
      state[name] = attributes;
    }
  }
  return state;
}

Started StartGamefiles(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string program = BuiltProgram("gamefiles");
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Started started;
  EXPECT_EQ(posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  started.errors = pipe_fds[0];
  return started;
}

// What the program wrote on standard error until `text` came, within 20 s.
std::string ReadUntil(int fd, const std::string& text) {
  std::string read;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;  // did not end by itself
}

}  // namespace kvn::test
