/*
 * Works on names inside an open folder through descriptors, so that a decision about a name rests
 * on the object actually opened. LookAtName opens and classifies a leaf, and its caller must end
 * with CloseLookedAt, since a plain file or folder stays open in the result. RemovePlantedName
 * builds on that look, and RemoveFolderOfFiles applies it to each name that ForEachName yields.
 * The two create functions hand over an open descriptor only on success and leave `fd` untouched
 * otherwise.
 */
#include "common/files/folder_file.h"

#include <cerrno>

#include "common/files/error_map.h"
#include "common/host/host_lock.h"

namespace kvn {

// Host calls report failure as a negative errno while the mapping wants it positive, so -EACCES
// goes in as EACCES.
ResultCode FolderResult(int rc) { return ResultFromErrno(-rc, IoDirection::kOther, nullptr); }

LookedAtName LookAtName(int folder, const char* leaf) {
  LookedAtName looked;
  const int fd = HostOpenAt(folder, leaf, {.access = HostAccess::kReadOnly, .follow_link = false});
  if (fd < 0) {
    // With the last component not followed, ELOOP is a link there; a
    // socket cannot be opened at all (ENXIO).
    if (fd == -ELOOP) {
      looked.kind = NameKind::kLink;
    } else if (fd == -ENXIO) {
      looked.kind = NameKind::kOther;
    } else {
      looked.code = ResultFromErrno(-fd, IoDirection::kOther, leaf);
    }
    return looked;
  }
  const int rc = HostFstat(fd, looked.info);
  if (rc < 0) {
    HostClose(fd);
    looked.code = ResultFromErrno(-rc, IoDirection::kRead, nullptr);
    return looked;
  }
  // Only these two kinds keep the descriptor; for the rest it is closed and `fd` stays -1, which
  // makes CloseLookedAt a no-op.
  if (looked.info.regular || looked.info.directory) {
    looked.kind = looked.info.regular ? NameKind::kRegular : NameKind::kFolder;
    looked.fd = fd;
  } else {
    looked.kind = NameKind::kOther;
    HostClose(fd);
  }
  return looked;
}

void CloseLookedAt(LookedAtName& looked) {
  if (looked.fd >= 0) HostClose(looked.fd);
  looked.fd = -1;
}

ResultCode CreateNewFile(int folder, const char* leaf, uint32_t mode, int& fd) {
  const int opened = HostOpenAt(folder, leaf,
                                {.access = HostAccess::kReadWrite,
                                 .create = true,
                                 .create_mode = mode,
                                 .follow_link = false});
  if (opened < 0) return FolderResult(opened);
  // The umask may have taken bits away.
  const int rc = HostFchmod(opened, mode);
  if (rc < 0) {
    HostClose(opened);
    HostUnlinkAt(folder, leaf);
    return FolderResult(rc);
  }
  fd = opened;
  return 0;
}

ResultCode CreateNewFolder(int folder, const char* leaf, uint32_t mode, int& fd) {
  int rc = HostMakeFolderAt(folder, leaf, mode);
  if (rc < 0) return FolderResult(rc);
  // Only a writer of `folder` could have put anything else under the name
  // since; the open refuses a link, and the fstat anything but a folder.
  const int opened = HostOpenAt(folder, leaf, {.follow_link = false, .folder = true});
  if (opened < 0) return FolderResult(opened);
  HostFileInfo info;
  rc = HostFstat(opened, info);
  // Runs only once fstat has succeeded; either failure ends in the same clean-up below.
  if (rc == 0) rc = HostFchmod(opened, mode);
  if (rc < 0) {
    HostClose(opened);
    HostRemoveFolderAt(folder, leaf);
    return FolderResult(rc);
  }
  fd = opened;
  return 0;
}

ResultCode RemovePlantedName(int folder, const char* leaf) {
  LookedAtName looked = LookAtName(folder, leaf);
  CloseLookedAt(looked);
  if (looked.code == kFileNotFound) return 0;
  if (looked.code) return looked.code;
  if (looked.kind != NameKind::kRegular && looked.kind != NameKind::kLink) return kAccessDenied;
  // Removing a name never writes through it; a folder put there since is
  // refused by the host (EISDIR).
  const int rc = HostUnlinkAt(folder, leaf);
  // A name that vanished between the look and the removal counts as removed, just as one missing
  // from the start does.
  return rc < 0 && rc != -ENOENT ? FolderResult(rc) : ResultCode(0);
}

ResultCode RemoveFolderOfFiles(int folder, const char* leaf, const char* last) {
  const int inside = HostOpenAt(folder, leaf, {.follow_link = false, .folder = true});
  if (inside == -ELOOP || inside == -ENOTDIR) return kAccessDenied;
  if (inside < 0) return FolderResult(inside);
  ResultCode first = 0;
  const ResultCode listed = ForEachName(inside, [&](const char* name) {
    if (last != nullptr && std::strcmp(name, last) == 0) return;
    const ResultCode code = RemovePlantedName(inside, name);
    // Keeps the first failure but goes on, so one refused name does not stop the others from being
    // removed.
    if (code && !first) first = code;
  });
  // `last` goes only after a complete listing without a failure; otherwise it stays, still marking
  // the folder as unfinished.
  if (!listed && !first && last != nullptr) first = RemovePlantedName(inside, last);
  HostClose(inside);
  if (listed) return listed;
  if (first) return first;
  const int rc = HostRemoveFolderAt(folder, leaf);
  return rc < 0 ? FolderResult(rc) : ResultCode(0);
}

bool TryLockFolder(int fd) { return HostTryLockExclusive(fd) != -EWOULDBLOCK; }

ResultCode FlushFolder(int fd) {
  const int rc = HostFsync(fd);
  // EINVAL is how a file system says that it cannot flush this descriptor, so it passes as
  // success.
  return rc < 0 && rc != -EINVAL ? ResultFromErrno(-rc, IoDirection::kWrite, nullptr)
                                 : ResultCode(0);
}

}  // namespace kvn
