// Numbers for the source files, for the location in the run-time error
// report. The numbers are fixed by tables, so that a report from any build
// names the same file: the shared layer's own (first byte 00) here, and a
// checked program's (sysedit, 01) in the program, which hands its table to
// the console before it starts, so that the shared layer knows no
// program's files.
#pragma once

#include <cstdint>
#include <span>

namespace kvn {

struct SourceId {
  const char* file;  // the last two components of the path, "sysedit/main.cc"
  uint16_t number;   // the program in the first byte, the file in the second
};

// The program's own table, searched after the shared layer's; it must live
// as long as the program. Numbers are never reused: a new file takes the
// next free one.
void UseProgramSourceIds(std::span<const SourceId> ids);

// The number of the source file `path` (as CallSite::file_name gives it),
// found by its last two path components; 0FFFFh for a file in no table.
uint16_t SourceFileNumber(const char* path);

}  // namespace kvn
