// kvn-bench BIN_DIR WORK_DIR [RUNS]: measures the programs on the largest
// game and prints one table (`make bench`). Every row is measured side by
// side in the same run, RUNS times each (default 5), the program and its
// yardstick taking turns, and shown as minimum and median; a ratio or a
// difference is taken pair by pair, over runs that followed each other:
//  1. dailymaint on the full game against floor-run (the same transfers on
//     bare system calls) and against cp of the same bytes;
//  2. its system calls per record against the floor's (strace -c -f);
//  3. and 4. its peak memory and its time at 1/100, 1/10 and the full size;
//  5. sysedit listing 100,000 messages on a terminal against cat of the
//     same text on the same terminal;
//  6. the start-up of each program, to its first output on a pipe, against
//     /bin/true.
// The games are generated once into WORK_DIR (kept until `make clean`), and
// before every timed run of dailymaint or the floor, which change the files,
// a pristine copy is put back and flushed to the disk, outside the timing.
// Ends with 0 when every target is met, 3 when one is missed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/large_game.h"
#include "bench/listing_bench.h"
#include "bench/process_run.h"
#include "bench/syscall_count.h"

namespace kvn::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kFloorRatioTarget = 1.3;
constexpr double kCallsAboveFloorTarget = 1.0;
constexpr double kMemorySpreadTargetKib = 256;
constexpr double kLinearGrowthTarget = 1.2;  // time per record, full size against 1/10
constexpr double kListingRatioTarget = 2.0;
constexpr double kStartupTargetMs = 2.0;
constexpr int kStartupRuns = 51;
constexpr int kDivisors[] = {100, 10, 1};
constexpr int kListingDivisor = 10;  // 100,000 messages
constexpr int kCountingDivisor = 100;

const char* const kGameFiles[] = {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT",
                                  "KVNDAT.DAT",  "KVNLOG.TXT",  "KVNDAY.DAT"};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "kvn-bench: %s\n", what.c_str());
  std::exit(1);
}

struct Setup {
  std::string bin;   // the built programs
  std::string work;  // games, copies and scratch files
  int runs = 5;
  std::string Program(const char* name) const { return bin + "/" + name; }
  std::string Game(int divisor) const { return work + "/game-" + std::to_string(divisor); }
  std::string Run() const { return work + "/run"; }
};

// Generates a game once; a folder without its mark of completion is made
// again from scratch.
void EnsureGame(const Setup& setup, int divisor) {
  const std::string folder = setup.Game(divisor);
  const std::string mark = folder + "/.complete";
  if (fs::exists(mark)) return;
  fs::remove_all(folder);
  const TimedRun made =
      RunTimed({{setup.Program("make-large-game"), folder, std::to_string(divisor)}, setup.work});
  if (made.exit_code != 0) Fail("make-large-game failed for " + folder);
  std::FILE* f = std::fopen(mark.c_str(), "w");
  if (f == nullptr) Fail("cannot write " + mark);
  std::fclose(f);
}

// Puts the pristine game back into `to`, without anything a run left, and
// flushes it, so that no run pays for writing back the previous copy.
void RestoreGame(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* name : kGameFiles) {
    fs::copy_file(from + "/" + name, to + "/" + name, fs::copy_options::overwrite_existing);
  }
  sync();
}

TimedRun TimeOnCopy(const Setup& setup, int divisor, const std::string& program,
                    const std::string& output = "/dev/null") {
  RestoreGame(setup.Game(divisor), setup.Run());
  const TimedRun run = RunTimed({{program}, setup.Run(), output});
  if (run.exit_code != 0) Fail(program + " ended with " + std::to_string(run.exit_code));
  return run;
}

int64_t Records(int divisor) { return LargeGameSize(divisor).Records(); }

// The pairwise ratios of runs that took turns: "min / median x".
std::string RatioFigure(const Samples& ratios) { return MinMedian(ratios, 1, 2, "x"); }

std::string SizeName(int divisor) { return divisor == 1 ? "full" : "1/" + std::to_string(divisor); }

struct DailyFigures {
  Samples time[3];  // by kDivisors
  Samples rss[3];
  Samples floor;
  Samples to_log_file;
  Samples copy;
};

DailyFigures MeasureDailyRun(const Setup& setup) {
  DailyFigures f;
  const std::string dailymaint = setup.Program("dailymaint");
  const std::string floor = setup.Program("floor-run");
  const std::string copy_target = setup.work + "/cp-target";
  for (int i = 0; i < setup.runs; ++i) {
    for (int d = 0; d < 3; ++d) {
      const TimedRun run = TimeOnCopy(setup, kDivisors[d], dailymaint);
      f.time[d].Add(run.seconds);
      f.rss[d].Add(static_cast<double>(run.max_rss_kib));
    }
    f.floor.Add(TimeOnCopy(setup, 1, floor).seconds);
    f.to_log_file.Add(TimeOnCopy(setup, 1, dailymaint, setup.work + "/daily.log").seconds);

    fs::remove_all(copy_target);
    fs::create_directories(copy_target);
    sync();
    const std::string game = setup.Game(1);
    const TimedRun copied = RunTimed(
        {{"cp", game + "/KVNPLAY.DAT", game + "/KVNMAIL.DAT", game + "/KVNSPY.DAT", copy_target},
         setup.work});
    if (copied.exit_code != 0) Fail("cp failed");
    f.copy.Add(copied.seconds);
  }
  fs::remove_all(copy_target);
  return f;
}

double CallsPerRecord(const Setup& setup, const std::string& program) {
  RestoreGame(setup.Game(kCountingDivisor), setup.Run());
  const int64_t calls = CountSystemCalls({{program}, setup.Run()}, setup.work + "/strace.txt");
  if (calls < 0) Fail("strace could not count " + program + " (tools/ensure-deps installs it)");
  return static_cast<double>(calls) / static_cast<double>(Records(kCountingDivisor));
}

struct StartupFigures {
  Samples program[3];  // sysedit, dailymaint, initfiles
  Samples truth[3];    // /bin/true, each time just before the program
};

const char* const kStarted[] = {"sysedit", "dailymaint", "initfiles"};

StartupFigures MeasureStartup(const Setup& setup) {
  StartupFigures f;
  const std::string sample = setup.work + "/sample";
  const std::string scratch = setup.work + "/startup";
  fs::remove_all(sample);
  if (RunTimed({{setup.Program("make-sample-game"), sample}, setup.work}).exit_code != 0) {
    Fail("make-sample-game failed");
  }
  for (int i = 0; i < kStartupRuns; ++i) {
    for (int p = 0; p < 3; ++p) {
      // dailymaint changes the game and initfiles makes one: each starts on
      // a fresh copy (initfiles in an empty folder).
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      if (p != 2) {
        for (const char* name : kGameFiles) {
          if (fs::exists(sample + "/" + name))
            fs::copy_file(sample + "/" + name, scratch + "/" + name);
        }
      }
      f.truth[p].Add(TimeToFirstOutput({{"/bin/true"}, scratch}));
      f.program[p].Add(TimeToFirstOutput({{setup.Program(kStarted[p])}, scratch}));
    }
  }
  fs::remove_all(scratch);
  return f;
}

int Cores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::string Today() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
  return text;
}

int Main(const Setup& setup) {
  fs::create_directories(setup.work);
  for (const int d : kDivisors) EnsureGame(setup, d);

  std::fprintf(stderr, "kvn-bench: daily runs (%d rounds)...\n", setup.runs);
  const DailyFigures daily = MeasureDailyRun(setup);
  std::fprintf(stderr, "kvn-bench: system call counts...\n");
  const double daily_calls = CallsPerRecord(setup, setup.Program("dailymaint"));
  const double floor_calls = CallsPerRecord(setup, setup.Program("floor-run"));
  std::fprintf(stderr, "kvn-bench: listing on a terminal...\n");
  RestoreGame(setup.Game(kListingDivisor), setup.Run());
  const ListingTimes listing = MeasureListing(setup.Program("sysedit"), setup.Run(),
                                              setup.work + "/listing.txt", setup.runs);
  if (!listing.complete) Fail("the listing run did not come to its end");
  std::fprintf(stderr, "kvn-bench: start-up...\n");
  const StartupFigures startup = MeasureStartup(setup);

  std::vector<TableRow> rows;
  const int full = 2;  // index of divisor 1
  const GameSize large = LargeGameSize(1);
  {
    const Samples to_floor = PairRatios(daily.time[full], daily.floor);
    const double ratio = to_floor.Median();
    rows.push_back(
        {"1. dailymaint, full game (" + std::to_string(large.countries) + " countries, " +
             std::to_string(large.messages) + " messages, " + std::to_string(large.spy_groups) +
             " spy groups), output to /dev/null",
         MinMedian(daily.time[full], 1, 2, "s"), "floor-run " + MinMedian(daily.floor, 1, 2, "s"),
         RatioFigure(to_floor) + " the floor", "<= 1.3 x the floor", ratio <= kFloorRatioTarget});
    rows.push_back(
        {"1. the same, against cp of the three files (cp flushes nothing)",
         MinMedian(daily.time[full], 1, 2, "s"), "cp " + MinMedian(daily.copy, 1, 3, "s"),
         RatioFigure(PairRatios(daily.time[full], daily.copy)) + " cp", "", true, false});
    rows.push_back({"1. the same, output into a log file", MinMedian(daily.to_log_file, 1, 2, "s"),
                    "floor-run " + MinMedian(daily.floor, 1, 2, "s"),
                    RatioFigure(PairRatios(daily.to_log_file, daily.floor)) + " the floor", "",
                    true, false});
  }
  {
    const GameSize counted = LargeGameSize(kCountingDivisor);
    rows.push_back({"2. system calls per record, game of 1/" + std::to_string(kCountingDivisor) +
                        " (" + std::to_string(counted.Records()) + " records), strace -c -f",
                    Format("%.3f", daily_calls), "floor-run " + Format("%.3f", floor_calls),
                    Format("%+.3f", daily_calls - floor_calls) + " above the floor", "<= floor + 1",
                    daily_calls - floor_calls <= kCallsAboveFloorTarget});
  }
  {
    // Flat: the medians at the three sizes lie within the target of one
    // another (a single run's RSS varies by a few pages).
    std::string sizes;
    double low = daily.rss[0].Median();
    double high = low;
    for (int d = 0; d < 3; ++d) {
      low = std::min(low, daily.rss[d].Median());
      high = std::max(high, daily.rss[d].Median());
      sizes += (d > 0 ? ", " : "") + SizeName(kDivisors[d]) + ": " +
               MinMedian(daily.rss[d], 1, 0, "KiB");
    }
    rows.push_back({"3. dailymaint peak memory (max RSS) at 1/100, 1/10, full", sizes, "",
                    Format("spread of medians %.0f KiB", high - low), "spread <= 256 KiB",
                    high - low <= kMemorySpreadTargetKib});
  }
  {
    std::string sizes;
    double per_record[3];
    for (int d = 0; d < 3; ++d) {
      per_record[d] = daily.time[d].Median() / static_cast<double>(Records(kDivisors[d]));
      sizes += (d > 0 ? ", " : "") + SizeName(kDivisors[d]) + ": " +
               MinMedian(daily.time[d], 1000, 1, "ms");
    }
    const double growth = per_record[2] / per_record[1];
    rows.push_back(
        {"4. dailymaint time at 1/100, 1/10, full", sizes, "",
         Format("%.2f", per_record[0] * 1e6) + " / " + Format("%.2f", per_record[1] * 1e6) + " / " +
             Format("%.2f", per_record[2] * 1e6) + " us per record",
         "linear: full <= 1.2 x the 1/10 time per record", growth <= kLinearGrowthTarget});
  }
  {
    const Samples to_cat = PairRatios(listing.editor, listing.cat);
    const double ratio = to_cat.Median();
    rows.push_back(
        {"5. sysedit listing " + std::to_string(LargeGameSize(kListingDivisor).messages) +
             " messages (" + Format("%.1f", listing.bytes / 1e6) +
             " MB) on a pty read by libvterm, E to END OF LIST",
         MinMedian(listing.editor, 1000, 0, "ms"), "cat " + MinMedian(listing.cat, 1000, 0, "ms"),
         RatioFigure(to_cat) + " cat", "<= 2 x cat", ratio <= kListingRatioTarget});
  }
  for (int p = 0; p < 3; ++p) {
    const Samples over_true = PairDifferences(startup.program[p], startup.truth[p]);
    const double over = over_true.Median() * 1000;
    rows.push_back(
        {std::string("6. ") + kStarted[p] + " start-up to first output, no terminal (pipes)",
         MinMedian(startup.program[p], 1000, 2, "ms"),
         "/bin/true " + MinMedian(startup.truth[p], 1000, 2, "ms"),
         Format("%+.2f ms (minimums), ",
                (startup.program[p].Min() - startup.truth[p].Min()) * 1000) +
             Format("%+.2f ms (median of pairs)", over),
         "<= /bin/true + 2 ms", over <= kStartupTargetMs});
  }

  std::printf("Measured on %d cores, %s; %d runs per figure (start-up: %d).\n\n", Cores(),
              Today().c_str(), setup.runs, kStartupRuns);
  PrintTable(rows);
  bool all_met = true;
  for (const TableRow& r : rows) all_met = all_met && r.met;
  std::printf("\n%s\n", all_met ? "Every target met." : "A target was MISSED.");
  return all_met ? 0 : 3;
}

}  // namespace
}  // namespace kvn::bench

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: kvn-bench BIN_DIR WORK_DIR [RUNS]\n");
    return 2;
  }
  kvn::bench::Setup setup;
  setup.bin = std::filesystem::absolute(argv[1]).string();
  setup.work = std::filesystem::absolute(argv[2]).string();
  if (argc == 4) setup.runs = std::max(1, std::atoi(argv[3]));
  return kvn::bench::Main(setup);
}
