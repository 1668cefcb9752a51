// Opening a named game file for the record and text layers: name lookup,
// the read-only rule and the code of every refusal, in one place.
#pragma once

#include <string_view>

#include "common/io_result.h"

namespace kvn {

enum class OpenPurpose : uint8_t {
  kReadWrite,        // an existing file, for reading and writing
  kReadOnly,         // an existing file, for reading only (a read-only file opens)
  kCreateReadWrite,  // create or empty, then read and write
  kCreateWriteOnly,  // create or empty, then write
};

// On success returns 0 and sets `fd` (3 or above). On failure returns the
// result code and leaves every file as it was. A file counts as read-only
// when none of its write permission bits is set, whoever runs the program.
// With `regular_only`, anything but a plain file is refused with 5.
ResultCode OpenNamedFile(std::string_view name, OpenPurpose purpose, bool regular_only, int& fd);

}  // namespace kvn
