// Runs a built program as a scheduler would: in the current directory, with
// no terminal (standard input from /dev/null or from given bytes, the
// standard output and error streams into files), and with chosen variables
// added to its environment.
#pragma once

#include <string>
#include <vector>

namespace kvn::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // its standard output
  std::string errors;  // its standard error
};

// `env` entries are "NAME=value" and replace variables of the same name.
// A preloaded library is accepted by a sanitizer-built program, too.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& env = {});
// The same, with `input` as the whole of its standard input.
ProgramRun RunProgramWithInput(const std::string& path, const std::string& input,
                               const std::vector<std::string>& env = {});
// A tool with its arguments, `command[0]` being its full path.
ProgramRun RunCommand(const std::vector<std::string>& command,
                      const std::vector<std::string>& env = {});

// The test-only fault injection library (fault_shim.c) and libfaketime.
std::string FaultShimLibrary();
std::string FaketimeLibrary();

}  // namespace kvn::testing
