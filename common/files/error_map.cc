/*
 * Sorts errno values into result codes in one switch, where only ENOENT looks at the path and only
 * EIO at the direction.
 */
#include "common/files/error_map.h"

#include <cerrno>

#include "common/host/host_file.h"

namespace kvn {

ResultCode ResultFromErrno(int err, IoDirection direction, const char* path) {
  switch (err) {
    case ENOENT:
      // Without a path a missing directory cannot be told apart, so ENOENT then gives
      // kFileNotFound.
      return path != nullptr && DirectoryPartMissing(path) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kAccessDenied;
    case EROFS:
      return kDeviceWriteProtected;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // The medium took fewer bytes than asked: a short write.
      return kDiskWriteError;
    case EIO:
      if (direction == IoDirection::kRead) return kDeviceReadFault;
      if (direction == IoDirection::kWrite) return kDeviceWriteFault;
      return kDeviceGeneralFailure;
    default:
      // An errno with no case of its own gets the same code as EIO with direction kOther.
      return kDeviceGeneralFailure;
  }
}

}  // namespace kvn
