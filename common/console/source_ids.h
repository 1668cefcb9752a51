// Numbers for the source files, for the location in the run-time error
// report. The numbers are fixed by a table, so that a report from any build
// names the same file.
#pragma once

#include <cstdint>

namespace kvn {

// The number of the source file `path` (as CallSite::file_name gives it),
// found by its last two path components; 0FFFFh for a file not in the table.
uint16_t SourceFileNumber(const char* path);

}  // namespace kvn
