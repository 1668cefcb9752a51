/*
 * Times two export formats and iconv on the full game's message file. Every run works directly in
 * the pristine game folder, with no copy put back in between, so that game must exist already; a
 * run that fails ends the benchmark.
 */
#include "bench/export_bench.h"

#include <functional>

#include "bench/large_game.h"

namespace kvn::bench {
namespace {

TimedRun Timed(const Setup& setup, const std::vector<std::string>& argv) {
  const TimedRun run = RunTimed({argv, setup.Game(1)});
  if (run.exit_code != 0) Fail(argv[0] + " failed on the full game's messages");
  return run;
}

}  // namespace

ExportFigures MeasureExport(const Setup& setup) {
  ExportFigures f;
  const std::vector<std::string> csv = {setup.Program("gamefiles"), "export", "messages"};
  const std::vector<std::string> json = {setup.Program("gamefiles"), "export", "messages",
                                         "--format", "jsonl"};
  const std::vector<std::string> iconv = {"iconv", "-f", "CP437", "-t", "UTF-8", "KVNMAIL.DAT"};
  // Once, so that the file is in the page cache for every timed run alike.
  Timed(setup, iconv);
  for (int i = 0; i < setup.runs; ++i) {
    const std::function<void()> programs = [&] {
      f.csv.Add(Timed(setup, csv).seconds);
      f.json_lines.Add(Timed(setup, json).seconds);
    };
    // iconv runs once for each format, so that both export series have a partner of their own from
    // the same round. Pairs are matched by index, so each series must gain exactly one value per
    // round.
    const std::function<void()> yardsticks = [&] {
      f.iconv.Add(Timed(setup, iconv).seconds);
      f.iconv_for_json.Add(Timed(setup, iconv).seconds);
    };
    if (i % 2 == 0) {
      programs();
      yardsticks();
    } else {
      yardsticks();
      programs();
    }
  }
  return f;
}

}  // namespace kvn::bench
