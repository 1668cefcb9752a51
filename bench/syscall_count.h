// System calls of a run, counted by strace (-c -f: every call of the
// program and of any process it starts, startup included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/process_run.h"

namespace kvn::bench {

// `argv` run under strace, which writes its summary to `summary_file`.
std::vector<std::string> Straced(const std::vector<std::string>& argv,
                                 const std::string& summary_file);
// The total number of calls in the summary, or with `call` the number of
// that call alone (0 when it made none); -1 when it cannot be read.
int64_t StracedCalls(const std::string& summary_file, const std::string& call = "total");

// Runs `command` under strace and returns the total number of system calls
// it made; -1 when strace could not be run or its summary not read.
int64_t CountSystemCalls(const Command& command, const std::string& summary_file);

}  // namespace kvn::bench
