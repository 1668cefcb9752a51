/*
 * Puts a checked snapshot back into the game by way of copies beside the game's files. RunRestore
 * opens the game's folder and the snapshot, RestoreSnapshot runs the stages in order, and Release
 * gives everything back afterwards. One Restore value carries the descriptors, the manifest and
 * the list of files from stage to stage. CheckSnapshot fills that list before the lock is taken;
 * PrepareCopy, PutInPlace and RemoveOthers work under the lock. A Failure with code 0 means that
 * the next stage may run.
 */
#include "gamefiles/restore.h"

#include <vector>

#include "common/files/folder_file.h"
#include "common/host/break_signal.h"
#include "gamefiles/file_copy.h"
#include "gamefiles/game_files.h"
#include "gamefiles/keep_snapshots.h"
#include "gamefiles/manifest.h"
#include "gamefiles/outcome.h"
#include "gamefiles/restored_attributes.h"
#include "gamefiles/shown_text.h"
#include "gamefiles/snapshot_folders.h"

namespace kvn {
namespace {

// The copy lies in the same folder as the file it replaces, so the rename never has to cross file
// systems.
constexpr char kCopySuffix[] = ".restore";
// A copy is its program's user's alone until it is given its attributes.
constexpr uint32_t kCopyMode = 0600;

// One file of the snapshot on its way into the game.
struct Incoming {
  // Points into the manifest's entries in Restore, so those must not be changed or moved once the
  // list is built.
  const ManifestEntry* entry = nullptr;
  int source = -1;     // the snapshot's file
  std::string target;  // its name in the game's folder
  std::string copy;    // the copy's name there, while it exists
  // True from the copy's creation until its rename or removal; Release unlinks by this mark alone.
  bool copy_made = false;
};

struct Restore {
  std::string snapshot_shown;
  GameFolder game;
  int snapshot = -1;
  Manifest manifest;
  std::vector<Incoming> files;
};

Failure Refused(const Restore& restore, const std::string& reason) {
  return {kExitSnapshotRefused, "restore from " + restore.snapshot_shown, reason};
}

// Works after a stop at any stage, because -1 and false mark what is not held. Copies not yet
// renamed are unlinked, also when a rename failed midway. The game's folder is closed last, since
// the unlinking goes through its descriptor.
void Release(Restore& restore) {
  for (Incoming& file : restore.files) {
    if (file.copy_made) (void)HostUnlinkAt(restore.game.fd, file.copy.c_str());
    file.copy_made = false;
    if (file.source >= 0) HostClose(file.source);
    file.source = -1;
  }
  if (restore.snapshot >= 0) HostClose(restore.snapshot);
  restore.snapshot = -1;
  CloseGameFolder(restore.game);
}

// The snapshot, read and checked whole, with nothing of the game changed.
Failure CheckSnapshot(Restore& restore, bool from_other_folder) {
  std::string why;
  // Only a refusal brings its reason in `why`; any other code is a failure of the reading itself
  // and is passed on as it is.
  if (const ResultCode code = ReadManifest(restore.snapshot, restore.manifest, why)) {
    if (code == kExitSnapshotRefused) return Refused(restore, Shown(why));
    return {code, "read the MANIFEST of " + restore.snapshot_shown, ""};
  }
  // The two paths are compared as text, so the same folder under another spelling counts as
  // another folder.
  if (restore.manifest.folder != restore.game.path && !from_other_folder) {
    return Refused(restore, "it is a snapshot of the game in " + Shown(restore.manifest.folder) +
                                ", not of this one (--from-other-folder takes it all the same)");
  }
  for (const ManifestEntry& entry : restore.manifest.entries) {
    const std::string name = Shown(entry.name);
    LookedAtName looked = LookAtName(restore.snapshot, entry.name.c_str());
    // Listed before the checks below, so that a return from any of them leaves the descriptor for
    // Release to close. It stays open on success too, and PrepareCopy later reads from it without
    // looking up the name again.
    restore.files.push_back({&entry, looked.fd, "", "", false});
    if (looked.code == kFileNotFound) return Refused(restore, name + " is missing from it");
    if (looked.code) return {looked.code, "read " + name + " of " + restore.snapshot_shown, ""};
    if (looked.kind != NameKind::kRegular) {
      return Refused(restore,
                     name + " in it is " +
                         (looked.kind == NameKind::kLink ? "a symbolic link" : "not a plain file"));
    }
    FileDigest found;
    const TransferFailure failed = DigestOf(looked.fd, found);
    if (failed.code) return {failed.code, "read " + name + " of " + restore.snapshot_shown, ""};
    if (found.size != entry.size || found.digest != entry.digest) {
      return Refused(restore, name + " in it does not match its size and SHA-256 in the MANIFEST");
    }
  }
  return {};
}

// Looks at the game's file that `file` replaces, found as the programs
// find it: under its name in whatever letter case it has now, and when it
// is missing, under the snapshot's name.
LookedAtName FindTarget(int game, Incoming& file) {
  const ManifestEntry& entry = *file.entry;
  // The log has no fixed name, so its name comes from the manifest entry; every other role takes
  // its name from the role table.
  file.target = OnDiskName(entry.role == GameRole::kLog ? entry.name : RoleInfo(entry.role).name);
  LookedAtName present = LookAtName(game, file.target.c_str());
  if (present.code == kFileNotFound) file.target = entry.name;
  file.copy = file.target + kCopySuffix;
  return present;
}

// Makes the copy of `file` in the game's folder, checked and with its
// attributes, ready to be renamed over the game's file.
Failure PrepareCopy(Restore& restore, Incoming& file) {
  LookedAtName present = FindTarget(restore.game.fd, file);
  const std::string what = "restore " + Shown(file.target);
  // A missing file is no obstacle here, and neither is a link: both pass the tests below and get
  // the manifest's attributes.
  if (present.code && present.code != kFileNotFound) return {present.code, what, ""};
  if (present.kind == NameKind::kFolder || present.kind == NameKind::kOther) {
    CloseLookedAt(present);
    return {kAccessDenied, what, "something other than a plain file is in its place"};
  }
  // A rename asks for write permission on the folder, not on the file replaced, so the host would
  // not stop it for a read-only file; this test does.
  if (present.kind == NameKind::kRegular && !present.info.write_bits) {
    CloseLookedAt(present);
    return {kAccessDenied, what, "it is read-only (no write permission bit)"};
  }
  const int game = restore.game.fd;
  // A copy left over from an earlier run would hold the name, so it is removed before the new file
  // is made.
  ResultCode code = RemovePlantedName(game, file.copy.c_str());
  int copy = -1;
  if (!code) code = CreateNewFile(game, file.copy.c_str(), kCopyMode, copy);
  if (code) {
    CloseLookedAt(present);
    return {code, "make " + Shown(file.copy) + " in the game's folder", ""};
  }
  // Marked before the first byte is copied, so that a failure from here on still gets the copy
  // removed.
  file.copy_made = true;
  FileDigest copied;
  // From here on a failure is kept in `failure` instead of being returned at once, so that every
  // outcome reaches the two closes at the end.
  const TransferFailure failed = CopyVerified(file.source, copy, copied);
  Failure failure;
  if (failed.code == kCopyDiffers) {
    failure = {failed.code, "copy " + Shown(file.entry->name) + " into the game's folder",
               "the copy does not read back as it was written"};
  } else if (failed.code) {
    // Compared with the manifest a second time, because the source may have changed since
    // CheckSnapshot read it. If an entry of 500 bytes now yields 501, the copy can match its
    // source and is still refused.
    failure = {failed.code, "copy " + Shown(file.entry->name) + " into the game's folder", ""};
  } else if (copied.size != file.entry->size || copied.digest != file.entry->digest) {
    failure = Refused(restore, Shown(file.entry->name) + " in it changed while it was restored");
  } else {
    const ManifestEntry& entry = *file.entry;
    // The attributes are set while the copy still has its own name, so the game's file name never
    // leads to a file with the narrow kCopyMode.
    code = present.kind == NameKind::kRegular
               ? KeepPresentAttributes(copy, present.fd)
               : GiveAttributes(copy, entry.uid, entry.gid, entry.mode);
    if (code) failure = {code, "keep the owner and mode of " + Shown(file.target), ""};
  }
  HostClose(copy);
  CloseLookedAt(present);
  return failure;
}

// Lists the files from `from` up to but not including `to`. With three files and a rename that
// failed at index 1, PutInPlace names file 0 as restored and files 1 and 2 as they were; a failure
// at index 0 gives "none" for the restored ones.
std::string Names(const std::vector<Incoming>& files, size_t from, size_t to) {
  std::string names;
  for (size_t i = from; i < to; ++i) names += (names.empty() ? "" : ", ") + Shown(files[i].target);
  return names.empty() ? "none" : names;
}

// Every copy over its game file, then the folder flushed.
Failure PutInPlace(Restore& restore) {
  const int game = restore.game.fd;
  for (size_t i = 0; i < restore.files.size(); ++i) {
    Incoming& file = restore.files[i];
    const int rc = HostRenameAt(game, file.copy.c_str(), game, file.target.c_str(), true);
    if (rc < 0) {
      return {FolderResult(rc), "put " + Shown(file.target) + " in place",
              std::string(ResultCodeMeaning(FolderResult(rc))) +
                  "; restored: " + Names(restore.files, 0, i) +
                  "; as they were: " + Names(restore.files, i, restore.files.size()) +
                  "; restore the same snapshot again to finish"};
    }
    // The copy's name is gone after the rename, so Release must not try to unlink it.
    file.copy_made = false;
  }
  // A failed flush ends the restore with its code although every rename was done, and RemoveOthers
  // is then not run.
  if (const ResultCode code = FlushFolder(game)) {
    return {code, "flush the game's folder",
            "every file is restored, but the disk said " + std::string(ResultCodeMeaning(code))};
  }
  return {};
}

// The game's files that the snapshot does not hold go.
Failure RemoveOthers(Restore& restore) {
  bool removed = false;
  for (const GameRoleInfo& role : kGameRoles) {
    // The table's name for the log is not the one it has on disk, so a log is never removed here,
    // even when the snapshot holds none.
    if (role.role == GameRole::kLog || FindEntry(restore.manifest, role.role) != nullptr) continue;
    const std::string name = OnDiskName(role.name);
    LookedAtName looked = LookAtName(restore.game.fd, name.c_str());
    // Only the kind is needed, and the removal goes by name, so the descriptor is closed at once.
    CloseLookedAt(looked);
    if (looked.kind == NameKind::kMissing) continue;
    if (const ResultCode code = RemovePlantedName(restore.game.fd, name.c_str())) {
      return {code, "remove " + Shown(name) + ", which the snapshot does not hold",
              std::string(ResultCodeMeaning(code)) + "; every file of the snapshot is restored"};
    }
    removed = true;
  }
  if (removed) {
    if (const ResultCode code = FlushFolder(restore.game.fd)) {
      return {code, "flush the game's folder", ""};
    }
  }
  return {};
}

Failure RestoreSnapshot(Restore& restore, const RestoreOptions& options, std::FILE* errors,
                        int& busy) {
  if (Failure failed = CheckSnapshot(restore, options.from_other_folder); failed.code) {
    return failed;
  }
  GameLock lock;
  // A nonzero value is already the exit code. It goes back beside an empty Failure, and RunRestore
  // returns it without writing a failure line.
  busy = WaitForDayLock(lock, options.lock_wait_ms, errors);
  if (busy != 0) return {};
  Failure failed;
  for (Incoming& file : restore.files) {
    failed = PrepareCopy(restore, file);
    if (failed.code) break;
  }
  // The last moment to stop with the game as it was.
  if (!failed.code && BreakRequested()) failed = {kStoppedByBreak, "", ""};
  // Runs only when every copy is ready; one failed copy leaves all the game's files untouched.
  if (!failed.code) failed = PutInPlace(restore);
  if (!failed.code) failed = RemoveOthers(restore);
  UnlockGame(lock);
  return failed;
}

}  // namespace

int RunRestore(const RestoreOptions& options, std::FILE* errors) {
  Restore restore;
  restore.snapshot_shown = Shown(options.snapshot);
  if (const ResultCode code = OpenGameFolder(restore.game)) {
    return EndWithFailure(errors, {code, "open the game's folder", ""});
  }
  Failure failed = OpenSnapshotFolder(options.snapshot, restore.snapshot);
  int busy = 0;
  if (!failed.code) failed = RestoreSnapshot(restore, options, errors, busy);
  Release(restore);
  if (busy != 0) return busy;
  return failed.code ? EndWithFailure(errors, failed) : 0;
}

}  // namespace kvn
