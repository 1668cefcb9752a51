// Runs the project's own steps as an operator runs them: make in the source
// folder with the targets and variables a test names, and the scripts of
// tools/. The make that runs the suite hands its variables down through the
// environment (MAKEFLAGS, and those given on its command line such as
// CMAKE_FLAGS); a step run here gets none of them, and KVN_NO_APT=1 keeps
// it from installing packages. Every step is bounded by a time-out long
// enough for a whole build.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace kvn::test {

// `make -C SOURCE_DIR arguments...`; `env` entries are "NAME=value", and
// one of them may set KVN_NO_APT or MAKEFLAGS otherwise.
ProgramRun RunMake(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& env = {});

// A script of the source tree (such as "tools/ensure-deps") with its
// arguments.
ProgramRun RunSourceScript(const std::string& script, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& env = {});

// A file of the source tree, by its path from the top.
std::string SourcePath(const std::string& relative);

// Writes an executable shell script: "#!/bin/sh" and `body`.
void WriteScript(const std::string& path, const std::string& body);

// The full path of `program` as the PATH of this process finds it, or ""
// (for the tools that the tests use where they are installed).
std::string FindOnPath(const std::string& program);

}  // namespace kvn::test
