// gamefiles backup DEST [--keep N]: a snapshot of the game in the current
// directory that restore can trust.
//
// Under the game's lock, each of the game's files (KVNPLAY.DAT, KVNMAIL.DAT,
// KVNSPY.DAT, and when present KVNDAY.DAT, KVNDAT.DAT and the log that
// KVNDAT.DAT names, when that is a plain file of the game's folder) is
// copied byte for byte into a new file of a new folder in DEST, flushed,
// read back and compared by its SHA-256; the MANIFEST (manifest.h) is
// written last, the same way. The folder is built under a partial name and
// renamed to the snapshot's name (snapshot_name.h) only when it is whole,
// never over another folder, and DEST is flushed after, so that a full disk,
// a failure or a kill leaves no snapshot that restore would take. Every
// name of the game's folder is looked at once, without following a link;
// a data file or the configuration that is a link or no plain file stops
// the backup; a log that is, or that lies outside the game's folder, is
// left out with a warning. Then, with --keep N, the snapshots of this game
// beyond the newest N are removed (keep_snapshots.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/files/game_lock.h"

namespace kvn {

struct BackupOptions {
  std::string dest;
  int keep = 0;  // 0: every snapshot is kept
  int64_t lock_wait_ms = kGameLockWaitLimitMs;
};

// The subcommand; returns its exit code: 0 when the snapshot is whole (a
// failure to remove an old one is a warning), otherwise the code of the
// first failure after its line on `errors` (2 to 162), 75 when the game
// stayed locked, 255 after the break key. Nothing is written to standard
// output.
[[nodiscard]] int RunBackup(const BackupOptions& options, std::FILE* errors);

}  // namespace kvn
