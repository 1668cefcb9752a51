// The start-up of each program without a terminal: from the start until
// the first byte on its standard output, a pipe (the standard input is an
// empty pipe), against /bin/true, timed to the close of the pipe in the
// same folder. The editor starts in a sample game (its first output is the
// menu), dailymaint on a copy of it (its title), initfiles in an empty
// folder. The pairs take turns: /bin/true first in one run, the program
// first in the next.
#pragma once

#include "bench/bench_setup.h"
#include "bench/figures.h"

namespace kvn::bench {

inline constexpr const char* kStarted[] = {"sysedit", "dailymaint", "initfiles"};

struct StartupFigures {
  Samples program[3];  // by kStarted
  Samples truth[3];    // /bin/true, paired with each
};

// `sample` is a folder that holds the sample game.
StartupFigures MeasureStartup(const Setup& setup, const std::string& sample, int runs);

}  // namespace kvn::bench
