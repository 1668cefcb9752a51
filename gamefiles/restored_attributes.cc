#include "gamefiles/restored_attributes.h"

#include "common/files/error_map.h"
#include "common/files/extended_attributes.h"
#include "common/files/record_file.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

constexpr uint32_t kPermissionBits = 0777;

// Clears what a copy must never have, and checks what it has.
ResultCode ClearSpecialBits(int copy, uint32_t uid, uint32_t gid, uint32_t mode) {
  HostFileInfo info;
  int rc = HostFchmod(copy, mode & kPermissionBits);
  if (rc == 0) rc = HostFstat(copy, info);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kOther, nullptr);
  if (info.uid != uid || info.gid != gid || info.mode != (mode & kPermissionBits)) {
    return kAccessDenied;
  }
  return 0;
}

}  // namespace

ResultCode KeepPresentAttributes(int copy, int present) {
  // The file layer's own rule for a file that takes another's place: the
  // owner, group and mode, and with them the access control list and the
  // extended attributes, as a file rebuilt by the daily run keeps them.
  ResultCode code = GiveOwnerAndMode(copy, present);
  if (code == 0) code = GiveExtendedAttributes(copy, present);
  if (code) return code;
  HostFileInfo wanted;
  const int rc = HostFstat(present, wanted);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kOther, nullptr);
  return ClearSpecialBits(copy, wanted.uid, wanted.gid, wanted.mode);
}

ResultCode GiveAttributes(int copy, uint32_t uid, uint32_t gid, uint32_t mode) {
  HostFileInfo own;
  int rc = HostFstat(copy, own);
  // The user is left alone when it is the right one already, so that an
  // owner who may not give files away can still set the group.
  if (rc == 0) rc = HostFchown(copy, own.uid == uid ? kHostSameId : uid, gid);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kOther, nullptr);
  return ClearSpecialBits(copy, uid, gid, mode);
}

}  // namespace kvn
