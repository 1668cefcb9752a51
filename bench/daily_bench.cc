/*
 * Collects the time and memory samples of dailymaint and its yardsticks, and counts system calls
 * per record. MeasureDailyRun adds one value to every series in each round, so equal indexes
 * belong to the same round and the series can be compared pair by pair. The games must have been
 * generated before either public function is called.
 */
#include "bench/daily_bench.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bench/large_game.h"
#include "bench/syscall_count.h"

namespace kvn::bench {
namespace {

namespace fs = std::filesystem;

// Returns the seconds cp takes to put the three files into an empty folder. The flush comes first
// so that writes left by an earlier run do not compete with the copy.
double CopyOfTheFiles(const Setup& setup) {
  const std::string target = setup.work + "/cp-target";
  fs::remove_all(target);
  fs::create_directories(target);
  sync();
  const std::string game = setup.Game(1);
  const TimedRun copied =
      RunTimed({{"cp", game + "/KVNPLAY.DAT", game + "/KVNMAIL.DAT", game + "/KVNSPY.DAT", target},
                setup.work});
  if (copied.exit_code != 0) Fail("cp failed");
  fs::remove_all(target);
  return copied.seconds;
}

}  // namespace

DailyFigures MeasureDailyRun(const Setup& setup) {
  DailyFigures f;
  const std::vector<std::string> dailymaint = {setup.Program("dailymaint")};
  const std::string floor = setup.Program("floor-run");
  const std::string log_file = setup.work + "/daily.log";
  const std::function<void()> program = [&] {
    const TimedRun run = TimeOnCopy(setup, 1, dailymaint);
    f.time[kFullSize].Add(run.seconds);
    f.rss[kFullSize].Add(static_cast<double>(run.max_rss_kib));
    // A second run on its own fresh copy; only its time is kept, while the run above gives both
    // time and peak memory.
    f.to_log_file.Add(TimeOnCopy(setup, 1, dailymaint, log_file).seconds);
  };
  const std::function<void()> yardsticks = [&] {
    f.per_record_floor.Add(TimeOnCopy(setup, 1, {floor}).seconds);
    f.blocks_with_dots.Add(TimeOnCopy(setup, 1, {floor, "blocks", "dots"}).seconds);
    f.blocks_with_dots_to_log_file.Add(
        TimeOnCopy(setup, 1, {floor, "blocks", "dots"}, log_file).seconds);
    f.blocks.Add(TimeOnCopy(setup, 1, {floor, "blocks"}).seconds);
    f.copy.Add(CopyOfTheFiles(setup));
  };
  for (int i = 0; i < setup.runs; ++i) {
    // The two smaller sizes have no yardstick, so they run first in each round and stay out of the
    // alternation.
    for (int d = 0; d < kFullSize; ++d) {
      const TimedRun run = TimeOnCopy(setup, kDivisors[d], dailymaint);
      f.time[d].Add(run.seconds);
      f.rss[d].Add(static_cast<double>(run.max_rss_kib));
    }
    // With 5 rounds the program leads in rounds 0, 2 and 4, the yardsticks in 1 and 3.
    if (i % 2 == 0) {
      program();
      yardsticks();
    } else {
      yardsticks();
      program();
    }
  }
  return f;
}

double CallsPerRecord(const Setup& setup, const std::vector<std::string>& argv, int divisor) {
  RestoreGame(setup.Game(divisor), setup.Run());
  const int64_t calls = CountSystemCalls({argv, setup.Run()}, setup.work + "/strace.txt");
  if (calls < 0) Fail("strace could not count " + argv[0] + " (tools/ensure-deps installs it)");
  // The count covers the whole process, so the start-up calls are spread over the records too and
  // weigh more on a small game.
  return static_cast<double>(calls) / static_cast<double>(LargeGameSize(divisor).Records());
}

}  // namespace kvn::bench
