/*
 * Writes a snapshot's MANIFEST as text and reads it back strictly. FormatManifest goes through the
 * entries twice, first for the file lines and then for the checksums, and ParseManifest relies on
 * both runs having the same order. Parsing splits the text into lines, then takes the heading, the
 * folder, the file lines and the checksums in turn, and stops with a reason at the first thing
 * that does not fit. The small readers each accept one spelling of a value, so that a change to
 * the writer needs the same change in its reader.
 */
#include "gamefiles/manifest.h"

#include <cstdio>

namespace kvn {
namespace {

constexpr std::string_view kFolderPrefix = "# folder ";
constexpr std::string_view kFilePrefix = "# file ";

// Keeps the path on one line: a line feed in it becomes \x0A, and a backslash is doubled so that
// it cannot be taken for an escape. Bytes from 0x80 up pass unchanged.
std::string EscapedPath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      // Four characters and the terminating zero fill the array exactly.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Lowercase digits give -1, since the writer uses uppercase ones.
int UpperHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes EscapedPath and refuses any text it would not have written: a bare control byte, a lone
// backslash, or an escape for a byte that needs none. So \x1F is read as byte 31, while \x41 is
// refused because the letter would stand there itself. `path` may be partly filled when the result
// is false.
bool UnescapedPath(std::string_view text, std::string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (text[i] != '\\') {
      path += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      path += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
    const int high = UpperHex(text[i + 2]);
    const int low = UpperHex(text[i + 3]);
    const int value = high << 4 | low;
    // Only what EscapedPath writes so.
    if (high < 0 || low < 0 || (value >= 0x20 && value != 0x7F)) return false;
    path += static_cast<char>(value);
    i += 3;
  }
  // An empty or relative path is refused here, after unescaping.
  return !path.empty() && path[0] == '/';
}

// The next space-separated field of `line`, which is moved past it and
// its one space.
bool NextField(std::string_view& line, std::string_view& field) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  field = line.substr(0, space);
  line.remove_prefix(space + 1);
  return true;
}

// A decimal number without a leading zero (but 0 itself), up to `most`.
bool Decimal(std::string_view text, uint64_t most, uint64_t& value) {
  // At most 19 digits keep the sum below 2 to the 64th, so it cannot wrap before it is compared
  // with `most`.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= most;
}

// Each digit adds three bits: 0660 runs through 0, 6, 54 and 432. Four octal digits cannot exceed
// 07777, so no upper limit is tested.
bool Octal4(std::string_view text, uint32_t& value) {
  if (text.size() != 4) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') return false;
    value = value << 3 | static_cast<uint32_t>(c - '0');
  }
  return true;
}

// The log's name comes from the configuration, so it is judged by its form; the other roles have a
// fixed name, which may differ in letter case.
bool NameFitsRole(GameRole role, std::string_view name) {
  if (role == GameRole::kLog) return IsPlainLogName(name);
  return SameNameIgnoringCase(name, RoleInfo(role).name);
}

bool ParseFileLine(std::string_view line, ManifestEntry& entry) {
  std::string_view word, size, mode, uid, gid;
  if (!NextField(line, word) || !NextField(line, size) || !NextField(line, mode) ||
      !NextField(line, uid) || !NextField(line, gid)) {
    return false;
  }
  uint64_t number = 0;
  if (!RoleFromWord(word, entry.role)) return false;
  if (!Decimal(size, INT64_MAX, number)) return false;
  entry.size = static_cast<int64_t>(number);
  if (!Octal4(mode, entry.mode)) return false;
  // 4294967295 is no user or group: it stands for "unchanged" to the host.
  if (!Decimal(uid, UINT32_MAX - 1, number)) return false;
  entry.uid = static_cast<uint32_t>(number);
  if (!Decimal(gid, UINT32_MAX - 1, number)) return false;
  entry.gid = static_cast<uint32_t>(number);
  // The name is what remains after five fields, so it may contain spaces.
  entry.name = std::string(line);
  return NameFitsRole(entry.role, entry.name);
}

}  // namespace

std::string FormatManifest(const Manifest& manifest) {
  std::string text = std::string(kManifestFirstLine) + "\n";
  text += std::string(kFolderPrefix) + EscapedPath(manifest.folder) + "\n";
  for (const ManifestEntry& entry : manifest.entries) {
    char fields[96];
    // The longest fields, with a role word of 7 letters, stay well under 96 bytes. The name is
    // added outside the array because its length has no limit here. The mask keeps the mode to the
    // four digits that Octal4 accepts.
    std::snprintf(fields, sizeof fields, "%s %lld %04o %u %u ", RoleInfo(entry.role).word,
                  static_cast<long long>(entry.size), entry.mode & 07777, entry.uid, entry.gid);
    text += std::string(kFilePrefix) + fields + entry.name + "\n";
  }
  for (const ManifestEntry& entry : manifest.entries) {
    char digest[65];
    FormatDigest(entry.digest, digest);
    text += std::string(digest) + "  " + entry.name + "\n";
  }
  return text;
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& why) {
  manifest = Manifest{};
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      why = "its last line has no line end";
      return false;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.empty() || lines[0] != kManifestFirstLine) {
    why = "it does not begin with \"" + std::string(kManifestFirstLine) + "\"";
    return false;
  }
  if (lines.size() < 2 || lines[1].substr(0, kFolderPrefix.size()) != kFolderPrefix ||
      !UnescapedPath(lines[1].substr(kFolderPrefix.size()), manifest.folder)) {
    why = "its second line is no \"# folder\" line with an absolute path";
    return false;
  }
  size_t at = 2;
  int next_role = 0;
  for (; at < lines.size() && lines[at].substr(0, kFilePrefix.size()) == kFilePrefix; ++at) {
    ManifestEntry entry;
    if (!ParseFileLine(lines[at].substr(kFilePrefix.size()), entry)) {
      why = "line " + std::to_string(at + 1) + " is no \"# file\" line of this form";
      return false;
    }
    // After mail (1) next_role is 2, so a second mail or a late players is refused, while day (3)
    // may follow directly; whether a required role was skipped is tested after the loop.
    if (static_cast<int>(entry.role) < next_role) {
      why = "line " + std::to_string(at + 1) + " names its file out of order or twice";
      return false;
    }
    next_role = static_cast<int>(entry.role) + 1;
    manifest.entries.push_back(entry);
  }
  for (const GameRoleInfo& info : kGameRoles) {
    if (info.required && FindEntry(manifest, info.role) == nullptr) {
      why = std::string("it lists no ") + info.name;
      return false;
    }
  }
  // This count keeps lines[at] in range below. Three files leave `at` at 5 and call for 8 lines in
  // all.
  if (lines.size() != at + manifest.entries.size()) {
    why = "it does not hold exactly one checksum line for each file, after the \"# file\" lines";
    return false;
  }
  for (ManifestEntry& entry : manifest.entries) {
    const std::string_view line = lines[at];
    const size_t digits = 2 * entry.digest.size();
    // The length is compared first, so the substr calls after it stay within the line.
    if (line.size() != digits + 2 + entry.name.size() || line.substr(digits, 2) != "  " ||
        line.substr(digits + 2) != entry.name ||
        !ParseDigest(line.substr(0, digits), entry.digest)) {
      why = "line " + std::to_string(at + 1) + " is not the checksum line of " + entry.name;
      return false;
    }
    ++at;
  }
  return true;
}

// The pointer leads into manifest.entries and holds only until that vector is changed or
// destroyed.
const ManifestEntry* FindEntry(const Manifest& manifest, GameRole role) {
  for (const ManifestEntry& entry : manifest.entries) {
    if (entry.role == role) return &entry;
  }
  return nullptr;
}

}  // namespace kvn
