/*
 * Opens a folder by its path and hands out the descriptor only when the folder passes the tests
 * for its use. OpenBackupFolder and OpenSnapshotFolder both let OpenFolder settle what kind of
 * thing the path names, then judge the mode, and for a backup also the owner and the place. A
 * refused folder is closed before the failure is returned.
 */
#include "gamefiles/snapshot_folders.h"

#include "common/files/folder_file.h"
#include "common/host/host_user.h"
#include "gamefiles/shown_text.h"

namespace kvn {
namespace {

// More folders above one than any real tree holds: the walk to the root
// ends here in any case.
constexpr int kMostFolderDepth = 4096;

// Inode numbers are unique only within one device, so both must agree.
bool SameFile(const HostFileInfo& a, const HostFileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// True when the folder `fd` is the game's folder or one inside it: the
// walk up through "..", which ends at the root (its own parent), meets it.
bool InsideGameFolder(int fd, const HostFileInfo& folder, const HostFileInfo& game) {
  HostFileInfo here = folder;
  int current = -1;
  bool inside = false;
  for (int depth = 0; depth < kMostFolderDepth; ++depth) {
    if (SameFile(here, game)) {
      inside = true;
      break;
    }
    // Each step opens ".." from the folder reached so far, so the spelling of the path plays no
    // part. With the game in /g and the folder /g/a/b, the walk compares b, then a, then g, and
    // stops there as inside.
    const int parent = HostOpenAt(current >= 0 ? current : fd, "..", {.folder = true});
    if (parent < 0) break;
    HostFileInfo above;
    const bool looked = HostFstat(parent, above) == 0;
    // Only folders opened by the walk are closed; `fd` stays the caller's. `current` takes the
    // parent before the loop can end, so the close after the loop catches the last one.
    if (current >= 0) HostClose(current);
    current = parent;
    if (!looked || SameFile(above, here)) break;
    here = above;
  }
  if (current >= 0) HostClose(current);
  return inside;
}

Failure OpenFolder(const std::string& path, const char* what, LookedAtName& looked) {
  const Failure refused{kAccessDenied, what, ""};
  looked = LookAtName(kHostCurrentFolder, path.c_str());
  if (looked.code) return {looked.code, what, ""};
  switch (looked.kind) {
    case NameKind::kFolder:
      return {};
    case NameKind::kLink:
      return {refused.code, what, "it is a symbolic link"};
    case NameKind::kMissing:
      return {kFileNotFound, what, ""};
    default:
      CloseLookedAt(looked);
      return {refused.code, what, "it is not a folder"};
  }
}

}  // namespace

// Mode 0755 passes, while 0775 is caught by the group's bit and 0757 by the others'.
bool OthersMayWrite(const HostFileInfo& info) { return (info.mode & 0022) != 0; }

Failure OpenBackupFolder(const std::string& path, const GameFolder& game, int& fd) {
  const std::string what = "back up into " + Shown(path);
  LookedAtName looked;
  if (Failure failed = OpenFolder(path, what.c_str(), looked); failed.code) {
    failed.what = what;
    return failed;
  }
  const HostFileInfo& info = looked.info;
  const char* reason = nullptr;
  // The first test that holds gives the reason, and the walk up the tree comes last, done only
  // when mode and owner are right.
  if (OthersMayWrite(info)) {
    reason = "other users may write it";
  } else if (info.uid != 0 && info.uid != HostEffectiveUser()) {
    reason = "it belongs to another user, who may write it";
  } else if (InsideGameFolder(looked.fd, info, game.info)) {
    reason = "it is the game's folder or inside it";
  }
  if (reason != nullptr) {
    CloseLookedAt(looked);
    return {kAccessDenied, what, reason};
  }
  // Set only on success; after a failure the caller's value is unchanged.
  fd = looked.fd;
  return {};
}

Failure OpenSnapshotFolder(const std::string& path, int& fd) {
  const std::string what = "restore from " + Shown(path);
  LookedAtName looked;
  if (Failure failed = OpenFolder(path, what.c_str(), looked); failed.code) {
    failed.what = what;
    return failed;
  }
  if (OthersMayWrite(looked.info)) {
    CloseLookedAt(looked);
    return {kAccessDenied, what, "other users may write it"};
  }
  fd = looked.fd;
  return {};
}

}  // namespace kvn
