// Replays saved inputs through a fuzz target without the fuzzing engine, so
// that the regression inputs run in every build: each argument is a file or
// a folder of files. Every input is read before the first one runs, so that
// a target that changes the current directory cannot turn a relative path
// into another (or no) file; a path that cannot be read fails the replay.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
};

bool Load(const std::filesystem::path& path, std::vector<Input>& inputs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  inputs.push_back({path.string(), std::move(bytes)});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (entry.is_regular_file() && !Load(entry.path(), inputs)) return 1;
      }
      if (error) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
        return 1;
      }
    } else if (!Load(path, inputs)) {
      return 1;
    }
  }
  for (const Input& input : inputs) {
    // The engine never hands a target a null pointer, not even for an
    // empty input; neither does this.
    static const uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(input.bytes.empty() ? &kNothing : input.bytes.data(),
                           input.bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
