// What a backup tidies in DEST, and the MANIFEST by which it knows its own
// snapshots. Only names of the forms in snapshot_name.h are ever removed,
// file by file and then the folder, never following a link.
#pragma once

#include <cstdio>
#include <string>

#include "gamefiles/manifest.h"
#include "gamefiles/outcome.h"

namespace kvn {

// Reads the MANIFEST of the open snapshot folder `folder` (a plain file,
// not a link, of at most kManifestMostBytes) and parses it. A MANIFEST that
// is missing or is not of its form is refused with kExitSnapshotRefused as
// the code and the reason in `why`; a failure to read it has its own code.
[[nodiscard]] ResultCode ReadManifest(int folder, Manifest& manifest, std::string& why);

// Removes the folders that killed backups left while they built a
// snapshot: every name of the partial form whose folder no running backup
// holds (a backup keeps a lock on the folder it builds). A folder that
// cannot be removed is named by a warning.
void RemoveStalePartials(int dest, std::FILE* errors);

// Removes, oldest first, the snapshots of the game in `game_path` beyond
// the newest `keep`: folders of DEST with a snapshot's name and a MANIFEST
// of this program's form whose folder line names `game_path`. Other
// folders, other games' snapshots included, are never touched. A snapshot
// that cannot be removed is named by a warning.
void KeepNewestSnapshots(int dest, int keep, const std::string& game_path, std::FILE* errors);

}  // namespace kvn
