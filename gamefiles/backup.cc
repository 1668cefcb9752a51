/*
 * Copies the game's files into a new snapshot folder in DEST, with a MANIFEST of what was copied.
 * RunBackup opens both folders, waits for the game's lock and clears stale partials; BuildSnapshot
 * then copies role by role into a folder with a partial name, writes the MANIFEST and renames the
 * folder last, so the final name appears only on complete content. One Build carries the open
 * folders, the manifest entries and the config reader from step to step. The first failure ends
 * the building, and RunBackup then removes the partial folder.
 */
#include "gamefiles/backup.h"

#include "common/files/folder_file.h"
#include "common/host/host_clock.h"
#include "common/host/host_user.h"
#include "gamefiles/config_log_name.h"
#include "gamefiles/file_copy.h"
#include "gamefiles/game_files.h"
#include "gamefiles/keep_snapshots.h"
#include "gamefiles/manifest.h"
#include "gamefiles/outcome.h"
#include "gamefiles/shown_text.h"
#include "gamefiles/snapshot_folders.h"
#include "gamefiles/snapshot_name.h"

namespace kvn {
namespace {

// The snapshot and every copy in it are the program's user's alone.
constexpr uint32_t kSnapshotFolderMode = 0700;
constexpr uint32_t kSnapshotFileMode = 0600;
// Snapshots of one second beyond this many are refused.
constexpr int kMostSnapshotsASecond = 99;

// The snapshot being built in DEST under its partial name.
struct Build {
  int dest = -1;
  std::string dest_shown;
  std::string partial;
  int fd = -1;  // the partial folder, locked while it is built
  Manifest manifest;
  ConfigLogNameReader config;
};

// A failed read is blamed on the game's file, a failure at another step on the copy in DEST; the
// reason stays empty unless the copy differs.
Failure CopyFailure(const TransferFailure& failed, const std::string& name, const Build& build) {
  if (std::string(failed.step) == "read") return {failed.code, "read " + Shown(name), ""};
  Failure failure{failed.code, "copy " + Shown(name) + " into " + build.dest_shown, ""};
  if (failed.code == kCopyDiffers) failure.reason = "the copy does not read back as it was written";
  return failure;
}

// Copies the open game file `looked` as `name` into the snapshot, and notes
// it in the MANIFEST.
Failure CopyIn(Build& build, GameRole role, const std::string& name, const LookedAtName& looked) {
  int copy = -1;
  if (const ResultCode code = CreateNewFile(build.fd, name.c_str(), kSnapshotFileMode, copy)) {
    return {code, "copy " + Shown(name) + " into " + build.dest_shown, ""};
  }
  FileDigest copied;
  // Only the configuration file is passed through the config reader, which LogNameToCopy later
  // asks for the log's name.
  const TransferFailure failed =
      CopyVerified(looked.fd, copy, copied, role == GameRole::kConfig ? &build.config : nullptr);
  HostClose(copy);
  if (failed.code) return CopyFailure(failed, name, build);
  // The copy itself is created with mode 0600, so the original's mode, owner and group are kept
  // only in this entry. The mask 07777 drops the file type: 0100644 is noted as 0644.
  build.manifest.entries.push_back({role, copied.size, looked.info.mode & 07777, looked.info.uid,
                                    looked.info.gid, name, copied.digest});
  return {};
}

// The name under which the log is backed up, or "" (with a warning when
// there is a log that cannot be).
std::string LogNameToCopy(const Build& build, std::FILE* errors) {
  const std::string named(build.config.LogName());
  if (named.empty()) return "";
  const std::string on_disk = OnDiskName(named);
  if (!IsPlainLogName(named) || !IsPlainLogName(on_disk)) {
    WriteWarning(errors, "the log " + Shown(named) +
                             " is not backed up: its name is no plain name of a file in the "
                             "game's folder");
    return "";
  }
  return on_disk;
}

// An empty Failure stands for a copied file and also for one left out: a log without a usable
// name, a missing file that is not required, or a log that is a link or no plain file.
Failure CopyGameFile(Build& build, const GameFolder& game, const GameRoleInfo& role,
                     std::FILE* errors) {
  const bool log = role.role == GameRole::kLog;
  const std::string name = log ? LogNameToCopy(build, errors) : OnDiskName(role.name);
  if (name.empty()) return {};
  LookedAtName looked = LookAtName(game.fd, name.c_str());
  const std::string what = "back up " + Shown(name);
  if (looked.code == kFileNotFound) {
    return role.required ? Failure{looked.code, what, ""} : Failure{};
  }
  if (looked.code) return {looked.code, what, ""};
  if (looked.kind != NameKind::kRegular) {
    CloseLookedAt(looked);
    const char* reason =
        looked.kind == NameKind::kLink ? "it is a symbolic link" : "it is not a plain file";
    if (!log) return {kAccessDenied, what, reason};
    WriteWarning(errors, "the log " + Shown(name) + " is not backed up: " + reason);
    return {};
  }
  const Failure copied = CopyIn(build, role.role, name, looked);
  // CopyIn leaves the game's file open, so it is closed here whether the copy succeeded or not.
  CloseLookedAt(looked);
  return copied;
}

// Has to run after the last CopyIn, since each copied file adds its entry to the manifest there.
Failure WriteManifest(Build& build) {
  const std::string text = FormatManifest(build.manifest);
  const std::string what = "write the MANIFEST into " + build.dest_shown;
  int fd = -1;
  if (const ResultCode code = CreateNewFile(build.fd, kManifestName, kSnapshotFileMode, fd)) {
    return {code, what, ""};
  }
  const TransferFailure failed = WriteVerified(fd, text.data(), text.size());
  HostClose(fd);
  if (!failed.code) return {};
  Failure failure{failed.code, what, ""};
  if (failed.code == kCopyDiffers) failure.reason = "it does not read back as it was written";
  return failure;
}

// Gives the whole snapshot its name, never over another folder's.
Failure NameSnapshot(Build& build, const UtcTime& when) {
  const std::string what = "name the snapshot in " + build.dest_shown;
  // The partial folder is flushed before the rename and DEST after it, so that the final name does
  // not reach the disk ahead of the entries it stands for.
  if (const ResultCode code = FlushFolder(build.fd)) return {code, what, ""};
  for (int suffix = 1; suffix <= kMostSnapshotsASecond; ++suffix) {
    const std::string name = SnapshotName(when, suffix);
    const int rc = HostRenameAt(build.dest, build.partial.c_str(), build.dest, name.c_str(), false);
    // A taken name is no failure but leads to the next suffix, from 1 up to 99; another error ends
    // the attempt.
    if (rc == -EEXIST || rc == -ENOTEMPTY) continue;
    if (rc < 0) return {FolderResult(rc), what, ""};
    if (const ResultCode code = FlushFolder(build.dest))
      return {code, "flush " + build.dest_shown, ""};
    return {};
  }
  return {kAccessDenied, what, "every name of this second is taken"};
}

Failure BuildSnapshot(Build& build, const GameFolder& game, const UtcTime& when,
                      std::FILE* errors) {
  build.partial = PartialSnapshotName(when, HostProcessId());
  if (const ResultCode code =
          CreateNewFolder(build.dest, build.partial.c_str(), kSnapshotFolderMode, build.fd)) {
    return {code, "make a folder in " + build.dest_shown, ""};
  }
  // Held until the folder is named or removed: a later backup that finds
  // the lock free knows that its builder is gone.
  (void)TryLockFolder(build.fd);
  build.manifest.folder = game.path;
  // The configuration file has to come before the log in kGameRoles, since the log's name is known
  // only once the configuration has been copied.
  for (const GameRoleInfo& role : kGameRoles) {
    if (Failure failed = CopyGameFile(build, game, role, errors); failed.code) return failed;
  }
  if (Failure failed = WriteManifest(build); failed.code) return failed;
  return NameSnapshot(build, when);
}

}  // namespace

int RunBackup(const BackupOptions& options, std::FILE* errors) {
  GameFolder game;
  if (const ResultCode code = OpenGameFolder(game)) {
    return EndWithFailure(errors, {code, "open the game's folder", ""});
  }
  Build build;
  build.dest_shown = Shown(options.dest);
  if (const Failure failed = OpenBackupFolder(options.dest, game, build.dest); failed.code) {
    CloseGameFolder(game);
    return EndWithFailure(errors, failed);
  }
  GameLock lock;
  // A nonzero answer is itself the exit status; no partial folder exists yet, so closing the two
  // folders is enough.
  if (const int busy = WaitForGameLock(lock, options.lock_wait_ms, errors); busy != 0) {
    HostClose(build.dest);
    CloseGameFolder(game);
    return busy;
  }
  RemoveStalePartials(build.dest, errors);
  const Failure failed = BuildSnapshot(build, game, HostUtcNow(), errors);
  if (failed.code && build.fd >= 0) {
    // Whatever was made goes again; only a partial folder can be left,
    // which the next backup removes.
    (void)RemoveFolderOfFiles(build.dest, build.partial.c_str());
    (void)FlushFolder(build.dest);
  }
  if (build.fd >= 0) HostClose(build.fd);
  UnlockGame(lock);
  CloseGameFolder(game);
  // Old snapshots are thinned only after a new one has succeeded, so a failed backup costs none of
  // them; with keep at 0 or below this step is skipped, and its outcome does not change the exit
  // status.
  if (!failed.code && options.keep > 0) {
    KeepNewestSnapshots(build.dest, options.keep, game.path, errors);
  }
  HostClose(build.dest);
  return failed.code ? EndWithFailure(errors, failed) : 0;
}

}  // namespace kvn
