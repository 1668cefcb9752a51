/*
 * Prepares the arguments and environment for running make or a script of the source tree, and
 * hands both to RunProgram through one shared step with a ten-minute limit. That step blanks the
 * variables an outer make passes down, unless the caller sets them. The remaining helpers build
 * source paths, write executable scripts and search PATH.
 */
#include "tests/support/make_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.h"

namespace kvn::test {
namespace {

constexpr int kStepTimeoutMs = 10 * 60 * 1000;

ProgramRun RunStep(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& env) {
  RunOptions options;
  options.env = env;
  // The defaults, unless `env` gives the same variable.
  for (const std::string entry : {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL=", "KVN_NO_APT=1"}) {
    // The name keeps its '=', so "MAKEFLAGS=-k" counts as given but "MAKEFLAGSX=1" does not.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool given = false;
    for (const std::string& e : env) given = given || e.rfind(name, 0) == 0;
    // An entry here replaces the inherited variable of that name, so the empty value hides the
    // outer make's.
    if (!given) options.env.push_back(entry);
  }
  options.arguments = arguments;
  options.timeout_ms = kStepTimeoutMs;
  return RunProgram(path, options);
}

}  // namespace

ProgramRun RunMake(const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
  // A command-line CMAKE_FLAGS of the suite's own make would reach this one
  // through the environment and configure the build anew.
  std::vector<std::string> all = {"-C", KVN_SOURCE_DIR, "CMAKE_FLAGS="};
  // The caller's words come last: make lets the last assignment win, so a CMAKE_FLAGS among them
  // still counts.
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunStep(KVN_MAKE, all, env);
}

ProgramRun RunSourceScript(const std::string& script, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& env) {
  return RunStep(SourcePath(script), arguments, env);
}

std::string SourcePath(const std::string& relative) {
  return std::string(KVN_SOURCE_DIR) + "/" + relative;
}

void WriteScript(const std::string& path, const std::string& body) {
  WriteBytes(path, "#!/bin/sh\n" + body);
  // Set after writing, because chmod, unlike file creation, is not cut down by the umask.
  chmod(path.c_str(), 0755);
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    // The first match wins; an empty entry, which a shell takes as the current folder, is passed
    // over.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace kvn::test
