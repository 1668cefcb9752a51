// The host's users as the permission bits of files see them: who runs this
// program, and what a file's bits let a given user do with it. Like
// host_file, this is the only place that asks the host about users.
#pragma once

#include <cstdint>

#include "common/host/host_file.h"

namespace kvn {

// The rights that HostUserMay asks about, as the bits of the "others" class.
inline constexpr uint32_t kHostMaySearch = 1;  // a folder: reach the names in it
inline constexpr uint32_t kHostMayWrite = 2;   // a file: change it; a folder: add names
inline constexpr uint32_t kHostMayRead = 4;    // a file: read it; a folder: list its names

// The effective user of this program.
uint32_t HostEffectiveUser();
// The number of this program's process.
int64_t HostProcessId();

// True when a process of user `uid`, with the groups that the system's
// group database lists for that user, would be given all of `rights` on
// the file that `info` describes: by the owner's bits when the user owns
// it, otherwise by the group's bits when its group is one of the user's,
// otherwise by the others' bits. Root (uid 0) passes over the bits. A user
// that the database does not know has no groups.
bool HostUserMay(uint32_t uid, const HostFileInfo& info, uint32_t rights);

}  // namespace kvn
