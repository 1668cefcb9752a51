/*
 * Writes the names of snapshot folders and of the folders they are built in, and recognises both
 * forms again. The two halves must agree: a change to what SnapshotName or PartialSnapshotName
 * writes needs the same change in the parsers.
 */
#include "gamefiles/snapshot_name.h"

#include <cstdio>

namespace kvn {
namespace {

constexpr std::string_view kPartialMark = ".partial-";

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// YYYYMMDDThhmmssZ: digits where digits go, and the two letters.
bool IsStamp(std::string_view text) {
  // Only the form is checked, not the calendar: "99999999T999999Z" passes.
  if (text.size() != static_cast<size_t>(kSnapshotStampLength)) return false;
  return Digits(text.substr(0, 8)) && text[8] == 'T' && Digits(text.substr(9, 6)) &&
         text[15] == 'Z';
}

// A decimal number without a leading zero, below 10^9.
bool SmallNumber(std::string_view text, int64_t& value) {
  // Digits refuses empty text first, so text[0] exists when it is read. Nine digits give at most
  // 999999999, which cannot overflow `value`.
  if (!Digits(text) || text.size() > 9 || text[0] == '0') return false;
  value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return true;
}

}  // namespace

std::string SnapshotName(const UtcTime& when, int suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02dZ", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  std::string result = name;
  if (suffix >= 2) result += "-" + std::to_string(suffix);
  return result;
}

std::string PartialSnapshotName(const UtcTime& when, int64_t process) {
  return "." + SnapshotName(when) + std::string(kPartialMark) + std::to_string(process);
}

bool ParseSnapshotName(std::string_view name, SnapshotOrder& order) {
  // A shorter name yields a shorter piece, which IsStamp refuses, so the substr that follows never
  // starts beyond the end.
  if (!IsStamp(name.substr(0, kSnapshotStampLength))) return false;
  int64_t suffix = 1;
  const std::string_view rest = name.substr(kSnapshotStampLength);
  // "-2" is taken as 2, but "-1" is refused, since the bare stamp already stands for 1; a lone "-"
  // fails for want of digits.
  if (!rest.empty() && (rest[0] != '-' || !SmallNumber(rest.substr(1), suffix) || suffix < 2)) {
    return false;
  }
  order.stamp = std::string(name.substr(0, kSnapshotStampLength));
  order.suffix = suffix;
  return true;
}

bool IsPartialSnapshotName(std::string_view name) {
  // The least length is 1 + 16 + 9 + 1 = 27: the dot, the stamp, the mark and one digit. It keeps
  // every substr below within the name.
  if (name.size() < 1 + kSnapshotStampLength + kPartialMark.size() + 1 || name[0] != '.') {
    return false;
  }
  if (!IsStamp(name.substr(1, kSnapshotStampLength))) return false;
  const std::string_view rest = name.substr(1 + kSnapshotStampLength);
  int64_t process = 0;
  return rest.substr(0, kPartialMark.size()) == kPartialMark &&
         SmallNumber(rest.substr(kPartialMark.size()), process);
}

}  // namespace kvn
