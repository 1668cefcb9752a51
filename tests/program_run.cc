#include "tests/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/test_support.h"

extern char** environ;

namespace kvn::testing {
namespace {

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

}  // namespace

namespace {

ProgramRun Run(const std::vector<std::string>& command, const std::string* input,
               const std::vector<std::string>& env) {
  std::FILE* in = nullptr;
  if (input != nullptr) {
    in = std::tmpfile();
    std::fwrite(input->data(), 1, input->size(), in);
    std::fflush(in);
    std::rewind(in);
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const std::vector<std::string> entries = Environment(env);
  std::vector<char*> envp;
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int input_fd = in != nullptr ? fileno(in) : open("/dev/null", O_RDONLY);
    dup2(input_fd, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProgramRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.output = ReadStream(out);
  run.errors = ReadStream(err);
  if (in != nullptr) std::fclose(in);
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& env) {
  return Run({path}, nullptr, env);
}

ProgramRun RunProgramWithInput(const std::string& path, const std::string& input,
                               const std::vector<std::string>& env) {
  return Run({path}, &input, env);
}

ProgramRun RunCommand(const std::vector<std::string>& command,
                      const std::vector<std::string>& env) {
  return Run(command, nullptr, env);
}

std::string FaultShimLibrary() { return KVN_FAULT_SHIM; }
std::string FaketimeLibrary() { return KVN_FAKETIME_LIB; }

}  // namespace kvn::testing
