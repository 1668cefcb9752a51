#include "fuzz/fuzz_scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace kvn::fuzzing {
namespace {

void EnterScratch() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/kvn-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  static std::string folder = pattern;
  std::atexit([] { std::filesystem::remove_all(folder); });
}

}  // namespace

void PutScratchFile(const char* name, const uint8_t* data, size_t size) {
  EnterScratch();
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace kvn::fuzzing
