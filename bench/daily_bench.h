// dailymaint on the largest game against its yardsticks (floor-run's three
// floors and cp of the same bytes), its time and peak memory at 1/100, 1/10
// and the full size, and its system calls per record.
//
// Each round runs the program and every yardstick once, on a fresh copy of
// the game; the program comes first in one round and last in the next, so
// that each pair takes turns. The screen output goes to /dev/null (a
// scheduler that keeps none), or into a log file as cron keeps it, for the
// program and for the floor that writes the same progress.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/figures.h"

namespace kvn::bench {

inline constexpr int kDivisors[] = {100, 10, 1};
inline constexpr int kFullSize = 2;  // the index of divisor 1

struct DailyFigures {
  Samples time[3];  // by kDivisors, output to /dev/null
  Samples rss[3];
  Samples to_log_file;
  Samples per_record_floor;
  Samples blocks_with_dots;
  Samples blocks_with_dots_to_log_file;
  Samples blocks;
  Samples copy;
};

DailyFigures MeasureDailyRun(const Setup& setup);

// System calls of `argv` on the game of 1/`divisor` (strace -c -f), per
// record of the game.
double CallsPerRecord(const Setup& setup, const std::vector<std::string>& argv, int divisor);

}  // namespace kvn::bench
