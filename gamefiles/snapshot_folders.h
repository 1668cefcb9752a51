// The folders that backup writes into and restore reads from, opened once
// and then worked in by descriptor: DEST, where snapshots are kept, and a
// SNAPSHOT.
//  - DEST is a folder, not a symbolic link (its last component is not
//    followed), owned by root or by the user who runs gamefiles, that no
//    other user may write by its permission bits; neither the game's folder
//    nor inside it (a snapshot there would be the game user's to change).
//  - A SNAPSHOT is a folder, not a link, that no user but its owner may
//    write by its permission bits (its owner may be the user a nightly unit
//    runs as).
#pragma once

#include <string>

#include "common/host/host_file.h"
#include "gamefiles/game_files.h"
#include "gamefiles/outcome.h"

namespace kvn {

// On success `fd` is the folder, open; otherwise the failure, nothing open.
[[nodiscard]] Failure OpenBackupFolder(const std::string& path, const GameFolder& game, int& fd);
[[nodiscard]] Failure OpenSnapshotFolder(const std::string& path, int& fd);

// True when the group's or the others' write bit of the file or folder that
// `info` describes is set: someone beside its owner may write it.
[[nodiscard]] bool OthersMayWrite(const HostFileInfo& info);

}  // namespace kvn
