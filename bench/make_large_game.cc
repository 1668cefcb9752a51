// make-large-game FOLDER [DIVISOR]: writes the largest game (or its cut of
// 1/DIVISOR) into FOLDER, made when missing; files there are replaced.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "bench/large_game.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make-large-game FOLDER [DIVISOR]\n");
    return 2;
  }
  const int divisor = argc == 3 ? std::atoi(argv[2]) : 1;
  if (divisor < 1) {
    std::fprintf(stderr, "make-large-game: DIVISOR must be 1 or more\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  if (!error) std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "make-large-game: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  const kvn::ResultCode code = kvn::bench::WriteLargeGame(kvn::bench::LargeGameSize(divisor));
  if (code != 0) {
    std::fprintf(stderr, "make-large-game: writing failed with code %u (%s)\n", code.value(),
                 kvn::ResultCodeMeaning(code));
    return 1;
  }
  return 0;
}
