// The MANIFEST of a snapshot: plain text that says what the snapshot holds
// and where it came from, which `sha256sum -c MANIFEST` (also with
// --strict), run in the snapshot's folder, accepts as it is, since it
// passes over the lines that begin with '#':
//
//   # kalvorn-snapshot 1
//   # folder /srv/kalvorn
//   # file players 9132 0660 1001 1001 KVNPLAY.DAT
//   # file mail 553 0660 1001 1001 KVNMAIL.DAT
//   ...
//   <64 lowercase hex digits>  KVNPLAY.DAT
//   <64 lowercase hex digits>  KVNMAIL.DAT
//   ...
//
// The first line names the format and its version. The second holds the
// game folder's absolute path, a backslash written \\ and a control byte
// \xHH. Then one "# file" line per file: its role (players, mail, spies,
// day, config, log; in this order, each at most once, the first three
// always), its size in bytes, its permission bits in four octal digits,
// its owner and group as numbers, and its name as in the game's folder
// (also the file's name in the snapshot). Then, in the same order, each
// file's SHA-256 and name in the form sha256sum writes. Every line ends in
// LF. ParseManifest takes nothing else: any other line, a field out of its
// form, a name out of place or twice, and the snapshot is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/game_files.h"
#include "gamefiles/sha256.h"

namespace kvn {

inline constexpr char kManifestFirstLine[] = "# kalvorn-snapshot 1";
// More than any MANIFEST that a backup writes; a longer one is refused
// unread.
inline constexpr int64_t kManifestMostBytes = 64 * 1024;

struct ManifestEntry {
  GameRole role = GameRole::kPlayers;
  int64_t size = 0;
  uint32_t mode = 0;  // permission bits, 0 to 07777
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string name;
  Sha256Digest digest{};
};

struct Manifest {
  std::string folder;  // the game folder's absolute path
  std::vector<ManifestEntry> entries;
};

std::string FormatManifest(const Manifest& manifest);
// False, with `why` set to a few words for the operator, when `text` is not
// a MANIFEST of this form.
[[nodiscard]] bool ParseManifest(std::string_view text, Manifest& manifest, std::string& why);

// The entry of `role`, or nullptr.
const ManifestEntry* FindEntry(const Manifest& manifest, GameRole role);

}  // namespace kvn
