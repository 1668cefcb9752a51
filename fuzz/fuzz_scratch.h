// A scratch folder for the fuzz targets that need a real file: made once per
// process (in memory where the host offers it) and made current.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn::fuzzing {

// Replaces the file `name` in the scratch folder with `data`.
void PutScratchFile(const char* name, const uint8_t* data, size_t size);

}  // namespace kvn::fuzzing
