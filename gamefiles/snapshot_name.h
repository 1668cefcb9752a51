// The names of the folders that a backup makes in DEST:
//  - a snapshot, "YYYYMMDDThhmmssZ" (the moment of the backup in UTC), or
//    "YYYYMMDDThhmmssZ-N" (N from 2 on) for a later one of the same second;
//  - the folder a snapshot is built in, ".YYYYMMDDThhmmssZ.partial-PID",
//    which a backup renames to the snapshot's name only once it is whole.
// Only folders whose names have these forms are ever removed by a backup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/host/host_clock.h"

namespace kvn {

inline constexpr int kSnapshotStampLength = 16;  // YYYYMMDDThhmmssZ

// "20261222T043000Z", with "-N" behind it when `suffix` is 2 or more.
std::string SnapshotName(const UtcTime& when, int suffix = 1);
// ".20261222T043000Z.partial-1234".
std::string PartialSnapshotName(const UtcTime& when, int64_t process);

// Where a snapshot's name puts it among the others: the later moment,
// then the higher suffix, comes later.
struct SnapshotOrder {
  std::string stamp;
  int64_t suffix = 1;
  friend bool operator<(const SnapshotOrder& a, const SnapshotOrder& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.suffix < b.suffix;
  }
};
// True when `name` has a snapshot's form; `order` is then set.
[[nodiscard]] bool ParseSnapshotName(std::string_view name, SnapshotOrder& order);
// True when `name` has the form of a folder a snapshot is built in.
[[nodiscard]] bool IsPartialSnapshotName(std::string_view name);

}  // namespace kvn
