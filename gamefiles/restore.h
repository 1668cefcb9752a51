// gamefiles restore SNAPSHOT [--from-other-folder]: puts a snapshot that
// backup made back into the game in the current directory, all or nothing.
//
// First, with nothing changed, the snapshot is checked whole: its MANIFEST
// (manifest.h) in its form, the folder it names (the game's own, unless
// --from-other-folder), and every file it lists a plain file (not a link)
// of the listed size and SHA-256. Then, under the game's lock for a day
// program (a night, initfiles or another restore at work refuses it at
// once; any other holder is waited for), each file is copied into a new
// file of the game's folder, NAME.restore (a file or link of that name is
// removed first; anything else there stops the restore), flushed and
// checked against its SHA-256 again, and given the attributes
// of the game's present file (restored_attributes.h) or, for a file that
// is missing or a link now, the MANIFEST's owner, group and mode, never a
// set-id or sticky bit. A present file that is read-only (no write
// permission bit) or no plain file stops the restore. Only when every copy
// is ready are they renamed over the game's files, the folder is flushed,
// and the game's files that the snapshot does not hold (a day file made
// since, KVNDAT.DAT) are removed.
//
// A failure before the first rename changes no file of the game and leaves
// no copy behind. A failure between the renames leaves the files renamed
// so far restored, the others as they were with their copies beside them,
// and says so; a second restore of the same snapshot makes every copy anew
// and finishes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/files/game_lock.h"

namespace kvn {

struct RestoreOptions {
  std::string snapshot;
  bool from_other_folder = false;
  int64_t lock_wait_ms = kGameLockWaitLimitMs;
};

// The subcommand; returns its exit code: 0 when the game holds the
// snapshot's files, 65 when the snapshot is refused (one line, nothing
// changed), the code of a failure of the file work after its line (2 to
// 162), 75 when another day program works on the game or the game stayed
// locked, 255 after the break key.
[[nodiscard]] int RunRestore(const RestoreOptions& options, std::FILE* errors);

}  // namespace kvn
