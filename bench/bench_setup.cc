/*
 * Generates each size of game once and hands every timed run its own copy. EnsureGame has to run
 * first, since RestoreGame and TimeOnCopy copy out of the folder it fills. All runs share the one
 * run folder, which each restore wipes, so they must follow one another and never overlap.
 */
#include "bench/bench_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvn::bench {
namespace {

namespace fs = std::filesystem;

const char* const kGameFiles[] = {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT",
                                  "KVNDAT.DAT",  "KVNLOG.TXT",  "KVNDAY.DAT"};

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "kvn-bench: %s\n", what.c_str());
  std::exit(1);
}

void EnsureGame(const Setup& setup, int divisor) {
  const std::string folder = setup.Game(divisor);
  const std::string mark = folder + "/.complete";
  if (fs::exists(mark)) return;
  fs::remove_all(folder);
  const TimedRun made =
      RunTimed({{setup.Program("make-large-game"), folder, std::to_string(divisor)}, setup.work});
  if (made.exit_code != 0) Fail("make-large-game failed for " + folder);
  // Reached only after the generator exited with 0, so a failed or interrupted generation leaves
  // no mark behind.
  std::FILE* f = std::fopen(mark.c_str(), "w");
  if (f == nullptr) Fail("cannot write " + mark);
  std::fclose(f);
}

void RestoreGame(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* name : kGameFiles) {
    // copy_file throws when its source is missing, so all six files must exist in the pristine
    // game.
    fs::copy_file(from + "/" + name, to + "/" + name, fs::copy_options::overwrite_existing);
  }
  sync();
}

TimedRun TimeOnCopy(const Setup& setup, int divisor, const std::vector<std::string>& argv,
                    const std::string& output) {
  RestoreGame(setup.Game(divisor), setup.Run());
  const TimedRun run = RunTimed({argv, setup.Run(), output});
  if (run.exit_code != 0) Fail(argv[0] + " ended with " + std::to_string(run.exit_code));
  return run;
}

}  // namespace kvn::bench
