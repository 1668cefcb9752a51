// The one table that turns a host errno into a result code.
#pragma once

#include "common/files/io_result.h"

namespace kvn {

enum class IoDirection : uint8_t { kOther, kRead, kWrite };

// `err` is a positive errno. `path` is the name that the failing call was
// given (or nullptr); it is consulted only for ENOENT, to tell a missing
// directory part (3) from a missing file (2).
[[nodiscard]] ResultCode ResultFromErrno(int err, IoDirection direction, const char* path);

}  // namespace kvn
