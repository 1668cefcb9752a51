#include "common/files/named_file.h"

#include <cerrno>

#include "common/files/error_map.h"
#include "common/host/host_file.h"
#include "common/host/host_user.h"

namespace kvn {
namespace {

// A file that keeps vanishing and appearing between the opens is given up
// on after this many tries (and reported as the last refusal).
constexpr int kCreateAttempts = 3;

// The scratch file is the program's own: it must be able to write it and
// remove it again, and nobody else needs it before it takes a file's place.
constexpr uint32_t kScratchMode = 0600;

ResultCode Code(int rc, const char* path) {
  return ResultFromErrno(-rc, IoDirection::kOther, path);
}

ResultCode Refuse(int fd, ResultCode code) {
  HostClose(fd);
  return code;
}

// A refusal with a reason of its own (the code is 5).
ResultCode RefuseFor(RefusalReason reason, NamedFileFacts& facts) {
  facts.refusal = reason;
  return kAccessDenied;
}

// What an open for reading and writing would have answered about the
// regular file open (for reading) as `fd`, whose attributes are `info`:
// 0, or the code of its refusal. The program's own read-only rule, then
// the host's rules, asked on the descriptor itself.
ResultCode WritableAnswer(int fd, const HostFileInfo& info) {
  if (!info.write_bits) return kAccessDenied;
  const int rc = HostMayWrite(fd);
  return rc < 0 ? Code(rc, nullptr) : ResultCode{0};
}

bool NameIsLink(const char* path) {
  HostFileInfo info;
  return HostLstat(path, info) == 0 && info.link;
}

// Makes `path` as a new file in the folder that holds it, once that very
// folder has been opened and found open to `owner`; -EACCES when it is not.
int CreateForOwner(const char* path, HostAccess access, const FileOwner& owner) {
  const char* leaf = nullptr;
  const int folder = HostOpenFolderOf(path, leaf);
  if (folder < 0) return folder;
  HostFileInfo info;
  int rc = HostFstat(folder, info);
  if (rc == 0 && !HostUserMay(owner.uid, info, kHostMayWrite | kHostMaySearch)) rc = -EACCES;
  if (rc == 0) {
    rc = HostOpenAt(folder, leaf, {.access = access, .create = true, .follow_link = false});
    // Root gives the file away, so that the owner can go on writing it.
    if (rc >= 0 && HostEffectiveUser() == 0) {
      const int given = HostFchown(rc, owner.uid, owner.gid);
      if (given < 0) {
        HostClose(rc);
        HostUnlinkAt(folder, leaf);
        rc = given;
      }
    }
  }
  HostClose(folder);
  return rc;
}

ResultCode CreateScratch(const char* path, int& fd) {
  HostFileInfo info;
  const int looked = HostLstat(path, info);
  if (looked == 0) {
    if (!info.regular && !info.link) return kAccessDenied;
    const int removed = HostUnlink(path);
    if (removed < 0 && removed != -ENOENT) return Code(removed, path);
  } else if (looked != -ENOENT) {
    return Code(looked, path);
  }
  const int opened = HostOpen(path, {.access = HostAccess::kReadWrite,
                                     .create = true,
                                     .create_mode = kScratchMode,
                                     .follow_link = false});
  if (opened < 0) return Code(opened, path);
  // The umask may have taken the owner's bits away.
  const int rc = HostFchmod(opened, kScratchMode);
  if (rc < 0) {
    HostClose(opened);
    HostUnlink(path);
    return Code(rc, path);
  }
  fd = opened;
  return 0;
}

}  // namespace

ResultCode OpenNamedFile(std::string_view name, OpenPurpose purpose, int& fd,
                         const FileOwner* owner, NamedFileFacts* facts) {
  NamedFileFacts unused;
  NamedFileFacts& learnt = facts != nullptr ? *facts : unused;
  learnt = NamedFileFacts{};
  char path[4096];
  if (!ResolveHostName(name, path, sizeof path)) return kPathNotFound;
  if (purpose == OpenPurpose::kScratch) return CreateScratch(path, fd);

  const bool create =
      purpose == OpenPurpose::kCreateReadWrite || purpose == OpenPurpose::kCreateWriteOnly;
  const bool make_new = purpose == OpenPurpose::kMakeWriteOnly;
  // Only looked at and read: opened for reading alone, and judged on the
  // descriptor as an open for writing would have judged the file.
  const bool probe =
      purpose == OpenPurpose::kReadIfWritable || purpose == OpenPurpose::kReadRecords;
  const bool writes = purpose != OpenPurpose::kReadOnly && !probe;
  HostAccess access = HostAccess::kReadWrite;
  if (purpose == OpenPurpose::kReadOnly || probe) access = HostAccess::kReadOnly;
  if (purpose == OpenPurpose::kCreateWriteOnly || make_new) access = HostAccess::kWriteOnly;
  const bool for_owner = writes && owner != nullptr && owner->uid != HostEffectiveUser();
  const bool follow_link =
      purpose == OpenPurpose::kReadOnly || purpose == OpenPurpose::kReadIfWritable;
  const HostOpenHow existing{.access = access, .follow_link = follow_link};
  const auto make = [&] {
    return for_owner ? CreateForOwner(path, access, *owner)
                     : HostOpen(path, {.access = access, .create = true, .follow_link = false});
  };

  // An existing file is opened without O_CREAT, so that the read-only rule
  // can be applied before anything is cut; only a missing one is created,
  // and only as a new file. A file that appears between the two opens is
  // looked at again as an existing one, never taken as made here (it would
  // escape both the read-only rule and the cut). A file to be made new is
  // made at once, or refused.
  int opened = make_new ? make() : HostOpen(path, existing);
  bool created = make_new && opened >= 0;
  for (int attempt = 0; opened == -ENOENT && create && attempt < kCreateAttempts; ++attempt) {
    opened = make();
    created = opened >= 0;
    if (opened == -EEXIST) opened = HostOpen(path, existing);
  }
  // A link as the last component is what ELOOP means here (and what a
  // new file's EEXIST may be); a loop among the folders of the name stays
  // a path that cannot be found.
  if ((opened == -ELOOP && !follow_link) || (opened == -EEXIST && make_new)) {
    if (NameIsLink(path)) return RefuseFor(RefusalReason::kSymbolicLink, learnt);
  }
  // The host's answer for a name that is no file: a socket, a FIFO that
  // nobody reads, a device without its device.
  if (opened == -ENXIO) return RefuseFor(RefusalReason::kNotRegular, learnt);
  if (opened < 0) return Code(opened, path);

  HostFileInfo info;
  const int stat_rc = HostFstat(opened, info);
  if (stat_rc < 0) return Refuse(opened, Code(stat_rc, path));
  learnt.owner = FileOwner{info.uid, info.gid};
  learnt.names = info.links;
  if (info.directory) return Refuse(opened, kAccessDenied);
  if (!info.regular) return Refuse(opened, RefuseFor(RefusalReason::kNotRegular, learnt));
  if (probe) {
    if (const ResultCode code = WritableAnswer(opened, info)) return Refuse(opened, code);
  } else if (writes && !created && !info.write_bits) {
    return Refuse(opened, kAccessDenied);
  }
  if (writes && !created && info.links > 1) {
    return Refuse(opened, RefuseFor(RefusalReason::kSecondNames, learnt));
  }
  if (for_owner && !created && !HostUserMay(owner->uid, info, kHostMayWrite)) {
    return Refuse(opened, kAccessDenied);
  }
  if (create && !created && info.size > 0) {
    const int rc = HostTruncate(opened, 0);
    if (rc < 0) return Refuse(opened, ResultFromErrno(-rc, IoDirection::kWrite, path));
  }
  if (!create && !make_new) learnt.length = info.size;
  fd = opened;
  return 0;
}

}  // namespace kvn
