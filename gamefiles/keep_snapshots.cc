/*
 * Reads the MANIFEST of a snapshot folder and clears out what a backup no longer needs in its
 * destination. Both removals first gather names by their form and then open each one to make sure
 * that it is a folder. A partial folder goes when its lock can be taken; a finished snapshot goes
 * when its MANIFEST names the same game and enough newer ones exist. A failed removal gives a
 * warning and the loop goes on.
 */
#include "gamefiles/keep_snapshots.h"

#include <algorithm>
#include <vector>

#include "common/files/folder_file.h"
#include "common/host/host_file.h"
#include "gamefiles/shown_text.h"
#include "gamefiles/snapshot_name.h"

namespace kvn {
namespace {

// The names are gathered before the caller removes anything, so the folder does not change under
// its own listing. A listing that fails is not reported: the caller works with the names found
// until then.
std::vector<std::string> NamesIn(int folder, bool (*wanted)(std::string_view)) {
  std::vector<std::string> names;
  (void)ForEachName(folder, [&](const char* name) {
    if (wanted(name)) names.emplace_back(name);
  });
  return names;
}

// Gives ParseSnapshotName the shape NamesIn asks for; the order is parsed again once a snapshot is
// known to count.
bool HasSnapshotName(std::string_view name) {
  SnapshotOrder order;
  return ParseSnapshotName(name, order);
}

void WarnNotRemoved(std::FILE* errors, const std::string& name, ResultCode code) {
  WriteWarning(errors, "cannot remove " + Shown(name) +
                           " from the backups' folder: " + ResultCodeMeaning(code) + " (code " +
                           std::to_string(code.value()) + ")");
}

}  // namespace

ResultCode ReadManifest(int folder, Manifest& manifest, std::string& why) {
  constexpr ResultCode kRefused = kExitSnapshotRefused;
  LookedAtName looked = LookAtName(folder, kManifestName);
  if (looked.code == kFileNotFound) {
    why = "it holds no MANIFEST";
    return kRefused;
  }
  if (looked.code) return looked.code;
  if (looked.kind != NameKind::kRegular) {
    CloseLookedAt(looked);
    why = "its MANIFEST is not a plain file";
    return kRefused;
  }
  // Checked before the text is allocated, so the size of a foreign file cannot decide how much
  // memory is taken.
  if (looked.info.size > kManifestMostBytes) {
    CloseLookedAt(looked);
    why = "its MANIFEST is longer than any this program writes";
    return kRefused;
  }
  std::string text(static_cast<size_t>(looked.info.size), '\0');
  int64_t at = 0;
  int64_t n = 0;
  // A read may return less than was asked, so it goes on from `at`. It ends early at 0, when the
  // file has become shorter since its size was taken; the text is then cut to the bytes that were
  // read.
  while (at < looked.info.size && (n = HostPread(looked.fd, text.data() + at,
                                                 text.size() - static_cast<size_t>(at), at)) > 0) {
    at += n;
  }
  CloseLookedAt(looked);
  if (n < 0) return FolderResult(static_cast<int>(n));
  text.resize(static_cast<size_t>(at));
  std::string parse_why;
  if (!ParseManifest(text, manifest, parse_why)) {
    why = "its MANIFEST is malformed: " + parse_why;
    return kRefused;
  }
  return 0;
}

void RemoveStalePartials(int dest, std::FILE* errors) {
  for (const std::string& name : NamesIn(dest, IsPartialSnapshotName)) {
    // A running backup holds its folder's lock: only a dead one's is free.
    LookedAtName looked = LookAtName(dest, name.c_str());
    if (looked.kind != NameKind::kFolder) {
      CloseLookedAt(looked);
      continue;
    }
    const bool free = TryLockFolder(looked.fd);
    if (free) {
      // The folder is closed only after the removal, so the lock taken above is not given up in
      // between.
      const ResultCode code = RemoveFolderOfFiles(dest, name.c_str());
      if (code) WarnNotRemoved(errors, name, code);
    }
    CloseLookedAt(looked);
  }
}

void KeepNewestSnapshots(int dest, int keep, const std::string& game_path, std::FILE* errors) {
  struct Kept {
    SnapshotOrder order;
    std::string name;
  };
  std::vector<Kept> snapshots;
  for (const std::string& name : NamesIn(dest, HasSnapshotName)) {
    LookedAtName looked = LookAtName(dest, name.c_str());
    if (looked.kind == NameKind::kFolder) {
      Manifest manifest;
      std::string why;
      // A snapshot whose MANIFEST is refused or unreadable, or names another game, neither counts
      // towards `keep` nor is removed.
      if (ReadManifest(looked.fd, manifest, why) == 0 && manifest.folder == game_path) {
        Kept kept{{}, name};
        (void)ParseSnapshotName(name, kept.order);
        snapshots.push_back(kept);
      }
    }
    CloseLookedAt(looked);
  }
  // Also keeps the subtraction below from wrapping round. With 7 snapshots and a `keep` of 5, 2
  // are removed: indexes 0 and 1, the oldest after the sort.
  if (snapshots.size() <= static_cast<size_t>(keep)) return;
  std::sort(snapshots.begin(), snapshots.end(),
            [](const Kept& a, const Kept& b) { return a.order < b.order; });
  const size_t removed = snapshots.size() - static_cast<size_t>(keep);
  for (size_t i = 0; i < removed; ++i) {
    // The MANIFEST goes last: a snapshot that could be removed only in part
    // is still known as this program's, and goes at the next backup.
    const ResultCode code = RemoveFolderOfFiles(dest, snapshots[i].name.c_str(), kManifestName);
    if (code) WarnNotRemoved(errors, snapshots[i].name, code);
  }
  if (removed > 0) (void)FlushFolder(dest);
}

}  // namespace kvn
