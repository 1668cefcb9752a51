// kvn-bench BIN_DIR WORK_DIR [RUNS]: measures the programs on the largest
// game and prints one table (`make bench`). Every row is measured side by
// side in the same run, RUNS times each (default 5), the program and its
// yardstick taking turns (one first in a round, the other in the next), and
// shown as minimum and median; a ratio or a difference is taken pair by
// pair, over runs that followed each other:
//  1. dailymaint on the full game against floor-run's three floors (one
//     transfer per record; 64 KiB transfers with the progress written as
//     the run writes it; 64 KiB transfers alone) and against cp of the same
//     bytes; and with its output into a log file, against the floor with
//     the same progress into a log file;
//  2. its system calls per record against the floors' (strace -c -f);
//  3. and 4. its peak memory and its time at 1/100, 1/10 and the full size;
//  5. sysedit listing 100,000 messages in a tmux pane and on a terminal
//     read as fast as the kernel gives it, against cat of the same text on
//     the same terminal, and the system calls the listing makes per record;
//  6. the start-up of each program, to its first output on a pipe, against
//     /bin/true, and the editor's start-up to its menu on a terminal;
//  7. gamefiles export of the full game's message file, as CSV and as JSON
//     Lines, against iconv -f CP437 -t UTF-8 of the same file.
// The games are generated once into WORK_DIR (kept until `make clean`), and
// before every timed run of dailymaint or a floor, which change the files,
// a pristine copy is put back and flushed to the disk, outside the timing.
// Ends with 0 when every target is met, 3 when one is missed; an aim that
// is not reached is shown, but misses nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/daily_bench.h"
#include "bench/export_bench.h"
#include "bench/figures.h"
#include "bench/large_game.h"
#include "bench/listing_bench.h"
#include "bench/startup_bench.h"
#include "bench/tmux_pane.h"

namespace kvn::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kPerRecordFloorTarget = 0.5;
constexpr double kDotsFloorAim = 1.2;
constexpr double kLogFileTarget = 1.5;  // against the floor with dots into a log file
constexpr double kCallsAboveDotsFloorTarget = 0.1;
constexpr double kMemorySpreadTargetKib = 256;
constexpr double kLinearGrowthTarget = 1.2;  // time per record, full size against 1/10
constexpr double kListingRatioTarget = 1.5;
// Per record: a length question and a read, as a listing that follows a
// file the game may change must make them; the records reach the terminal
// some kilobytes at a time and the look for the hold key costs no call.
constexpr double kListingCallsTarget = 2.1;
constexpr double kStartupTargetMs = 2.0;
constexpr int kStartupRuns = 51;
constexpr int kListingDivisor = 10;  // 100,000 messages
constexpr int kCountingDivisor = 100;
constexpr double kExportRatioTarget = 2.0;  // against iconv of the same file

// The pairwise ratios of runs that took turns: "min / median x".
std::string RatioFigure(const Samples& ratios) { return MinMedian(ratios, 1, 2, "x"); }

std::string SizeName(int divisor) { return divisor == 1 ? "full" : "1/" + std::to_string(divisor); }

int Cores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::string Today() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
  return text;
}

// A row that sets `program` against `yardstick` pair by pair.
TableRow RatioRow(const std::string& measure, const Samples& program, const Samples& yardstick,
                  const std::string& yardstick_name, const std::string& against, double target,
                  bool aim = false) {
  const Samples ratios = PairRatios(program, yardstick);
  TableRow row{measure,
               MinMedian(program, 1, 2, "s"),
               yardstick_name + " " + MinMedian(yardstick, 1, 3, "s"),
               RatioFigure(ratios) + " " + against,
               "",
               true,
               target > 0};
  if (target > 0) {
    row.target = Format(aim ? "aim <= %.1f x " : "<= %.1f x ", target) + against;
    row.met = ratios.Median() <= target;
    row.aim = aim;
  }
  return row;
}

void AddDailyRows(const DailyFigures& daily, std::vector<TableRow>& rows) {
  const GameSize large = LargeGameSize(1);
  const std::string game = "full game (" + std::to_string(large.countries) + " countries, " +
                           std::to_string(large.messages) + " messages, " +
                           std::to_string(large.spy_groups) + " spy groups)";
  const Samples& run = daily.time[kFullSize];
  rows.push_back(RatioRow("1. dailymaint, " + game + ", output to /dev/null", run,
                          daily.per_record_floor, "floor-run", "the per-record floor",
                          kPerRecordFloorTarget));
  rows.push_back(RatioRow("1. the same, against 64 KiB transfers with one write per progress dot",
                          run, daily.blocks_with_dots, "floor-run blocks dots",
                          "the floor with dots", kDotsFloorAim, true));
  rows.push_back(RatioRow("1. the same, against 64 KiB transfers without the dots", run,
                          daily.blocks, "floor-run blocks", "the floor without dots", 0));
  rows.push_back(RatioRow("1. the same, against cp of the three files (cp flushes nothing)", run,
                          daily.copy, "cp", "cp", 0));
  rows.push_back(RatioRow("1. dailymaint, output into a log file (as cron keeps it)",
                          daily.to_log_file, daily.blocks_with_dots_to_log_file,
                          "floor-run blocks dots", "the floor with dots into a log file",
                          kLogFileTarget));
}

void AddCallRows(double daily, double per_record, double with_dots, std::vector<TableRow>& rows) {
  const GameSize counted = LargeGameSize(kCountingDivisor);
  rows.push_back({"2. dailymaint system calls per record, game of 1/" +
                      std::to_string(kCountingDivisor) + " (" + std::to_string(counted.Records()) +
                      " records), strace -c -f",
                  Format("%.3f", daily),
                  "floor-run " + Format("%.3f", per_record) + ", floor-run blocks dots " +
                      Format("%.3f", with_dots),
                  Format("%+.3f", daily - with_dots) + " above the floor with dots",
                  Format("<= floor with dots + %.1f", kCallsAboveDotsFloorTarget),
                  daily - with_dots <= kCallsAboveDotsFloorTarget});
}

void AddGrowthRows(const DailyFigures& daily, std::vector<TableRow>& rows) {
  // Flat: the medians at the three sizes lie within the target of one
  // another (a single run's RSS varies by a few pages).
  std::string sizes;
  double low = daily.rss[0].Median();
  double high = low;
  for (int d = 0; d < 3; ++d) {
    low = std::min(low, daily.rss[d].Median());
    high = std::max(high, daily.rss[d].Median());
    sizes +=
        (d > 0 ? ", " : "") + SizeName(kDivisors[d]) + ": " + MinMedian(daily.rss[d], 1, 0, "KiB");
  }
  rows.push_back({"3. dailymaint peak memory (max RSS) at 1/100, 1/10, full", sizes, "",
                  Format("spread of medians %.0f KiB", high - low), "spread <= 256 KiB",
                  high - low <= kMemorySpreadTargetKib});
  sizes.clear();
  double per_record[3];
  for (int d = 0; d < 3; ++d) {
    per_record[d] =
        daily.time[d].Median() / static_cast<double>(LargeGameSize(kDivisors[d]).Records());
    sizes += (d > 0 ? ", " : "") + SizeName(kDivisors[d]) + ": " +
             MinMedian(daily.time[d], 1000, 1, "ms");
  }
  const double growth = per_record[2] / per_record[1];
  rows.push_back({"4. dailymaint time at 1/100, 1/10, full", sizes, "",
                  Format("%.2f", per_record[0] * 1e6) + " / " +
                      Format("%.2f", per_record[1] * 1e6) + " / " +
                      Format("%.2f", per_record[2] * 1e6) + " us per record",
                  "linear: full <= 1.2 x the 1/10 time per record", growth <= kLinearGrowthTarget});
}

void AddListingRows(const ListingTimes& listing, double calls_per_record, double polls_per_record,
                    std::vector<TableRow>& rows) {
  const std::string what = "5. sysedit listing " +
                           std::to_string(LargeGameSize(kListingDivisor).messages) + " messages (" +
                           Format("%.1f", listing.bytes / 1e6) + " MB) ";
  const Samples in_tmux = PairRatios(listing.tmux.editor, listing.tmux.cat);
  rows.push_back(
      {what + "in a tmux pane, E to END OF LIST", MinMedian(listing.tmux.editor, 1000, 0, "ms"),
       "cat " + MinMedian(listing.tmux.cat, 1000, 0, "ms"), RatioFigure(in_tmux) + " cat",
       "<= 1.5 x cat", in_tmux.Median() <= kListingRatioTarget});
  const Samples drained = PairRatios(listing.drained.editor, listing.drained.cat);
  rows.push_back({what + "on a pty drained by the bench's own reader (a measure of that reader)",
                  MinMedian(listing.drained.editor, 1000, 0, "ms"),
                  "cat " + MinMedian(listing.drained.cat, 1000, 0, "ms"),
                  RatioFigure(drained) + " cat", "", true, false});
  // The key watch polls every 4 ms of the run's time, which strace
  // stretches some fifty times: its polls are told apart, for they are
  // not what the run costs without strace (some 40 a listing).
  const double besides_polls = calls_per_record - polls_per_record;
  rows.push_back(
      {"5. system calls per record of that listing (start-up included), strace -c -f",
       Format("%.3f", calls_per_record), "",
       Format("%.3f, besides %.3f polls of the key watch", besides_polls, polls_per_record),
       Format("<= %.1f besides the key watch's polls", kListingCallsTarget),
       besides_polls <= kListingCallsTarget});
}

void AddStartupRows(const StartupFigures& startup, const TerminalStartup& terminal,
                    std::vector<TableRow>& rows) {
  const auto row = [&](const std::string& measure, const Samples& program, const Samples& truth) {
    const Samples over_true = PairDifferences(program, truth);
    const double over = over_true.Median() * 1000;
    rows.push_back({measure, MinMedian(program, 1000, 2, "ms"),
                    "/bin/true " + MinMedian(truth, 1000, 2, "ms"),
                    Format("%+.2f ms (minimums), ", (program.Min() - truth.Min()) * 1000) +
                        Format("%+.2f ms (median of pairs)", over),
                    "<= /bin/true + 2 ms", over <= kStartupTargetMs});
  };
  for (int p = 0; p < 3; ++p) {
    row(std::string("6. ") + kStarted[p] + " start-up to first output, no terminal (pipes)",
        startup.program[p], startup.truth[p]);
  }
  row("6. sysedit start-up to its menu on a pty (the position request answered at once)",
      terminal.editor, terminal.truth);
}

void AddExportRows(const ExportFigures& exported, std::vector<TableRow>& rows) {
  const GameSize large = LargeGameSize(1);
  const std::string file = "full game's messages (" + std::to_string(large.messages) + ", " +
                           Format("%.0f", large.messages * 79 / 1e6) + " MB)";
  rows.push_back(RatioRow("7. gamefiles export messages, CSV, " + file + ", to /dev/null",
                          exported.csv, exported.iconv, "iconv -f CP437 -t UTF-8", "iconv",
                          kExportRatioTarget));
  rows.push_back(RatioRow("7. the same as JSON Lines", exported.json_lines, exported.iconv_for_json,
                          "iconv -f CP437 -t UTF-8", "iconv", 0));
}

int Main(const Setup& setup) {
  fs::create_directories(setup.work);
  for (const int d : kDivisors) EnsureGame(setup, d);
  const std::string sample = setup.work + "/sample";
  fs::remove_all(sample);
  if (RunTimed({{setup.Program("make-sample-game"), sample}, setup.work}).exit_code != 0) {
    Fail("make-sample-game failed");
  }

  std::fprintf(stderr, "kvn-bench: daily runs (%d rounds)...\n", setup.runs);
  const DailyFigures daily = MeasureDailyRun(setup);
  std::fprintf(stderr, "kvn-bench: system call counts...\n");
  const std::string floor = setup.Program("floor-run");
  const double daily_calls = CallsPerRecord(setup, {setup.Program("dailymaint")}, kCountingDivisor);
  const double floor_calls = CallsPerRecord(setup, {floor}, kCountingDivisor);
  const double dots_calls = CallsPerRecord(setup, {floor, "blocks", "dots"}, kCountingDivisor);
  std::fprintf(stderr, "kvn-bench: listing on a terminal...\n");
  if (!TmuxAvailable()) Fail("tmux is missing (tools/ensure-deps bench installs it)");
  RestoreGame(setup.Game(kListingDivisor), setup.Run());
  const ListingTimes listing =
      MeasureListing(setup.Program("sysedit"), setup.Run(), setup.work, setup.runs);
  if (!listing.complete) Fail("the listing run did not come to its end");
  const ListingCalls listing_calls =
      CountListingCalls(setup.Program("sysedit"), setup.Run(), setup.work + "/strace.txt");
  if (listing_calls.all < 0 || listing_calls.polls < 0) Fail("strace could not count the listing");
  std::fprintf(stderr, "kvn-bench: start-up...\n");
  const StartupFigures startup = MeasureStartup(setup, sample, kStartupRuns);
  const TerminalStartup terminal =
      MeasureTerminalStartup(setup.Program("sysedit"), sample, kStartupRuns);
  if (!terminal.complete) Fail("the editor did not start on a terminal");

  std::fprintf(stderr, "kvn-bench: export...\n");
  const ExportFigures exported = MeasureExport(setup);

  std::vector<TableRow> rows;
  AddDailyRows(daily, rows);
  AddCallRows(daily_calls, floor_calls, dots_calls, rows);
  AddGrowthRows(daily, rows);
  const double listed = static_cast<double>(LargeGameSize(kListingDivisor).messages);
  AddListingRows(listing, static_cast<double>(listing_calls.all) / listed,
                 static_cast<double>(listing_calls.polls) / listed, rows);
  AddStartupRows(startup, terminal, rows);
  AddExportRows(exported, rows);

  std::printf("Measured on %d cores, %s; %d runs per figure (start-up: %d).\n\n", Cores(),
              Today().c_str(), setup.runs, kStartupRuns);
  PrintTable(rows);
  bool all_met = true;
  for (const TableRow& r : rows) all_met = all_met && (r.met || r.aim);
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
