// make-sample-game FOLDER: writes a small sample game into FOLDER (made when
// missing; files already there are replaced), for trying the editor out.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/sample_game.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-game FOLDER\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  if (!error) std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "make-sample-game: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  const kvn::ResultCode code = kvn::sample::WriteSampleGame();
  if (code != 0) {
    std::fprintf(stderr, "make-sample-game: writing failed with code %u (%s)\n", code.value(),
                 kvn::ResultCodeMeaning(code));
    return 1;
  }
  std::printf("Sample game written to %s\n", argv[1]);
  return 0;
}
