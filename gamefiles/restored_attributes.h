// Who may use a file that restore puts back: the owner, group and mode of
// the game's file it replaces, or of the MANIFEST for a file that is
// missing now, and never a set-user-ID, set-group-ID or sticky bit.
#pragma once

#include <cstdint>

#include "common/files/io_result.h"

namespace kvn {

// Gives the open copy `copy` what the open game file `present` has, as a
// file the daily run rebuilds keeps it; 5 when the host refuses any of it
// (a user who may not give a file away).
[[nodiscard]] ResultCode KeepPresentAttributes(int copy, int present);
// Gives the open copy `copy` the user `uid`, group `gid` and the
// permission bits of `mode` (set-id and sticky bits left out); 5 when the
// host refuses any of it.
[[nodiscard]] ResultCode GiveAttributes(int copy, uint32_t uid, uint32_t gid, uint32_t mode);

}  // namespace kvn
