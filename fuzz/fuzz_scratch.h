// A scratch folder for the fuzz targets that need a real file: made once per
// process (in memory where the host offers it), and current only while a
// ScratchFolder lives, so that the engine's and the replay tool's own paths,
// relative ones included, still mean what they meant when they were given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn::fuzzing {

// Makes the scratch folder the current directory for its lifetime (one
// input), and the folder that was current before it again afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  int previous_;
};

// Replaces the file `name` in the scratch folder with `data`; only while a
// ScratchFolder lives.
void PutScratchFile(const char* name, const uint8_t* data, size_t size);

}  // namespace kvn::fuzzing
