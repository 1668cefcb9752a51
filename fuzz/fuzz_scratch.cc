/*
 * Lends a fuzz target a folder of its own for real files. The first ScratchFolder makes the folder
 * through Scratch, later ones enter the same one, and files left by an earlier input stay there
 * until the process exits.
 */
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

int depth = 0;

const std::string& Scratch() {
  static const std::string folder = [] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kvn-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  // Registered after folder is built, so at exit the handler runs before that string is destroyed
  // and can still read the path.
  static const bool removed_at_exit = [] {
    std::atexit([] { std::filesystem::remove_all(Scratch()); });
    return true;
  }();
  (void)removed_at_exit;
  return folder;
}

}  // namespace

ScratchFolder::ScratchFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || chdir(Scratch().c_str()) != 0) std::abort();
  ++depth;
}

ScratchFolder::~ScratchFolder() {
  --depth;
  if (fchdir(previous_) != 0) std::abort();
  close(previous_);
}

void PutScratchFile(const char* name, const uint8_t* data, size_t size) {
  if (depth == 0) std::abort();  // the file would land in the caller's folder
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  // One write may take only part of the data, so the loop goes on from done.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace kvn::fuzzing
