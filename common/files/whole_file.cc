#include "common/files/whole_file.h"

#include <cerrno>

#include "common/files/error_map.h"
#include "common/files/named_file.h"
#include "common/host/host_file.h"

namespace kvn {

ResultCode EraseFile(std::string_view name, CallSite where) {
  char path[4096];
  if (!ResolveHostName(name, path, sizeof path)) return FailIo(kPathNotFound, where);
  HostFileInfo info;
  const int rc = HostStat(path, info);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kOther, path), where);
  if (info.directory || !info.write_bits) return FailIo(kAccessDenied, where);
  const int unlinked = HostUnlink(path);
  if (unlinked < 0) return FailIo(ResultFromErrno(-unlinked, IoDirection::kOther, path), where);
  return 0;
}

ResultCode ReplaceFile(std::string_view replacement, std::string_view target, CallSite where) {
  char from[4096];
  char to[4096];
  if (!ResolveHostName(replacement, from, sizeof from) || !ResolveHostName(target, to, sizeof to)) {
    return FailIo(kPathNotFound, where);
  }
  // Both names are looked at themselves: a symbolic link is neither put in
  // a file's place nor replaced.
  HostFileInfo info;
  int rc = HostLstat(from, info);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kOther, from), where);
  if (!info.regular) return FailIo(kAccessDenied, where);
  // The target's own name lookup found it in whatever letter case it has,
  // so the rename below replaces that file rather than adding a second one.
  rc = HostLstat(to, info);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kOther, to), where);
  if (!info.regular || !info.write_bits) return FailIo(kAccessDenied, where);
  rc = HostRenameReplace(from, to);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kOther, to), where);
  rc = HostFsyncDirectoryOf(to);
  if (rc < 0) return FailIo(ResultFromErrno(-rc, IoDirection::kWrite, nullptr), where);
  return 0;
}

ResultCode FileOpenRefusal(std::string_view name) {
  if (name.empty()) return 0;
  int fd = -1;
  const ResultCode code = OpenNamedFile(name, OpenPurpose::kReadIfWritable, fd);
  if (code == 0) HostClose(fd);
  return code;
}

bool FileExists(std::string_view name) { return FileOpenRefusal(name) == 0; }

}  // namespace kvn
