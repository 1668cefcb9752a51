#include "common/host/host_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kvn {
namespace {

// More groups than this are left out, which can only refuse what the
// permission bits would allow, never allow what they refuse.
constexpr int kMostGroups = 1024;

bool InGroupOf(uint32_t uid, uint32_t gid) {
  passwd entry;
  passwd* found = nullptr;
  char text[16384];
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, text, sizeof text, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  gid_t groups[kMostGroups];
  int count = kMostGroups;
  if (getgrouplist(entry.pw_name, entry.pw_gid, groups, &count) < 0) count = kMostGroups;
  for (int i = 0; i < count; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

}  // namespace

uint32_t HostEffectiveUser() { return static_cast<uint32_t>(geteuid()); }

int64_t HostProcessId() { return static_cast<int64_t>(getpid()); }

bool HostUserMay(uint32_t uid, const HostFileInfo& info, uint32_t rights) {
  if (uid == 0) return true;
  uint32_t bits = info.mode;  // the others' class
  if (info.uid == uid) {
    bits = info.mode >> 6;
  } else if (InGroupOf(uid, info.gid)) {
    bits = info.mode >> 3;
  }
  return (bits & rights) == rights;
}

}  // namespace kvn
