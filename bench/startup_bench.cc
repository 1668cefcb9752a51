#include "bench/startup_bench.h"

#include <filesystem>

namespace kvn::bench {
namespace {

namespace fs = std::filesystem;

}  // namespace

StartupFigures MeasureStartup(const Setup& setup, const std::string& sample, int runs) {
  StartupFigures f;
  const std::string scratch = setup.work + "/startup";
  for (int i = 0; i < runs; ++i) {
    for (int p = 0; p < 3; ++p) {
      // dailymaint changes the game and initfiles makes one: each starts on
      // a fresh copy (initfiles in an empty folder).
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      if (p != 2) {
        for (const auto& entry : fs::directory_iterator(sample)) {
          fs::copy_file(entry.path(), scratch + "/" + entry.path().filename().string());
        }
      }
      const Command truth = {{"/bin/true"}, scratch};
      const Command program = {{setup.Program(kStarted[p])}, scratch};
      if (i % 2 == 0) {
        f.truth[p].Add(TimeToFirstOutput(truth));
        f.program[p].Add(TimeToFirstOutput(program));
      } else {
        f.program[p].Add(TimeToFirstOutput(program));
        f.truth[p].Add(TimeToFirstOutput(truth));
      }
    }
  }
  fs::remove_all(scratch);
  return f;
}

}  // namespace kvn::bench
