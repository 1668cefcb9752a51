#include "common/named_file.h"

#include <cerrno>

#include "common/error_map.h"
#include "common/host_file.h"

namespace kvn {
namespace {

// A file that keeps vanishing and appearing between the opens is given up
// on after this many tries (and reported as the last refusal).
constexpr int kCreateAttempts = 3;

ResultCode Refuse(int fd, ResultCode code) {
  HostClose(fd);
  return code;
}

}  // namespace

ResultCode OpenNamedFile(std::string_view name, OpenPurpose purpose, bool regular_only, int& fd) {
  char path[4096];
  if (!ResolveHostName(name, path, sizeof path)) return kPathNotFound;

  const bool create =
      purpose == OpenPurpose::kCreateReadWrite || purpose == OpenPurpose::kCreateWriteOnly;
  HostAccess access = HostAccess::kReadWrite;
  if (purpose == OpenPurpose::kReadOnly) access = HostAccess::kReadOnly;
  if (purpose == OpenPurpose::kCreateWriteOnly) access = HostAccess::kWriteOnly;

  // An existing file is opened without O_CREAT, so that the read-only rule
  // can be applied before anything is cut; only a missing one is created,
  // and only as a new file. A file that appears between the two opens is
  // looked at again as an existing one, never taken as made here (it would
  // escape both the read-only rule and the cut).
  bool created = false;
  int opened = HostOpen(path, access, false);
  for (int attempt = 0; opened == -ENOENT && create && attempt < kCreateAttempts; ++attempt) {
    opened = HostOpen(path, access, true);
    created = opened >= 0;
    if (opened == -EEXIST) opened = HostOpen(path, access, false);
  }
  if (opened < 0) return ResultFromErrno(-opened, IoDirection::kOther, path);

  HostFileInfo info;
  const int stat_rc = HostFstat(opened, info);
  if (stat_rc < 0) return Refuse(opened, ResultFromErrno(-stat_rc, IoDirection::kOther, path));
  if (info.directory) return Refuse(opened, kAccessDenied);
  if (regular_only && !info.regular) return Refuse(opened, kAccessDenied);
  if (purpose != OpenPurpose::kReadOnly && !created && !info.write_bits) {
    return Refuse(opened, kAccessDenied);
  }
  if (create && !created && info.regular && info.size > 0) {
    const int rc = HostTruncate(opened, 0);
    if (rc < 0) return Refuse(opened, ResultFromErrno(-rc, IoDirection::kWrite, path));
  }
  fd = opened;
  return 0;
}

}  // namespace kvn
