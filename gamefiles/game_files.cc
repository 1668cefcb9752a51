/*
 * Holds what the subcommands share about the game's folder: the table of file roles, the rules for
 * names, the open folder with its owner, and the wait for the game's locks. Roles are found by
 * value or by word in the one table. An opened GameFolder owns its descriptor until
 * CloseGameFolder, and GameUser needs it open. Both lock waits pass through one mapping to exit
 * codes.
 */
#include "gamefiles/game_files.h"

#include "common/files/folder_file.h"
#include "common/records/file_names.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "gamefiles/outcome.h"

namespace kvn {

// RoleInfo indexes this table by the enum's value, so the entries must stay in the enum's order.
// The log has no fixed name here, as the configuration gives it.
const std::array<GameRoleInfo, 6> kGameRoles = {{
    {GameRole::kPlayers, "players", kPlayerFileName, kPlayerRecordSize, true},
    {GameRole::kMail, "mail", kMailFileName, kMessageRecordSize, true},
    {GameRole::kSpies, "spies", kSpyFileName, kSpyRecordSize, true},
    {GameRole::kDay, "day", kDayFileName, 0, false},
    {GameRole::kConfig, "config", kConfigFileName, 0, false},
    {GameRole::kLog, "log", "", 0, false},
}};

const GameRoleInfo& RoleInfo(GameRole role) { return kGameRoles[static_cast<size_t>(role)]; }

bool RoleFromWord(std::string_view word, GameRole& role) {
  for (const GameRoleInfo& info : kGameRoles) {
    if (word == info.word) {
      role = info.role;
      return true;
    }
  }
  return false;
}

std::string OnDiskName(std::string_view name) {
  char path[4096];
  // An unresolved name is returned as given, so callers get a usable name either way.
  if (!ResolveHostName(name, path, sizeof path)) return std::string(name);
  return path;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded, by hand, so the result does not depend on the locale; other bytes
    // must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Accepts a name only if it stays inside the folder and cannot collide with the manifest or a game
// file. Both slashes are refused, as are control bytes, and case is ignored: "scrap" fails like
// "SCRAP".
bool IsPlainLogName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  if (SameNameIgnoringCase(name, kManifestName)) return false;
  for (const char* other : {kPlayerFileName, kMailFileName, kSpyFileName, kDayFileName,
                            kConfigFileName, "SCRAP", kScrapFileName}) {
    if (SameNameIgnoringCase(name, other)) return false;
  }
  return true;
}

ResultCode OpenGameFolder(GameFolder& folder) {
  char path[4096];
  int rc = HostCurrentFolderPath(path, sizeof path);
  if (rc < 0) return FolderResult(rc);
  const int fd = HostOpenDirectory(".");
  if (fd < 0) return FolderResult(fd);
  rc = HostFstat(fd, folder.info);
  if (rc < 0) {
    // `folder.fd` is not set yet, so CloseGameFolder could not release this descriptor.
    HostClose(fd);
    return FolderResult(rc);
  }
  folder.fd = fd;
  folder.path = path;
  return 0;
}

void CloseGameFolder(GameFolder& folder) {
  if (folder.fd >= 0) HostClose(folder.fd);
  // Marks the folder closed, so a second call does nothing.
  folder.fd = -1;
}

FileOwner GameUser(const GameFolder& folder) {
  LookedAtName config = LookAtName(folder.fd, OnDiskName(kConfigFileName).c_str());
  // The owner of the configuration file stands for the game's user; if that name is not a regular
  // file, the folder's owner is used.
  const HostFileInfo& info = config.kind == NameKind::kRegular ? config.info : folder.info;
  const FileOwner owner{info.uid, info.gid};
  CloseLookedAt(config);
  return owner;
}

namespace {

// A refused wait and one that ran out both count as a busy game and write the same message; a
// broken wait ends with the break code and writes nothing here.
int LockExitCode(GameLockWait waited, std::FILE* errors) {
  switch (waited) {
    case GameLockWait::kTaken:
      return 0;
    case GameLockWait::kRefused:
    case GameLockWait::kGaveUp:
      WriteGameBusy("gamefiles", errors);
      return kExitGameBusy;
    case GameLockWait::kBroken:
      break;
  }
  return kExitBreak;
}

}  // namespace

int WaitForGameLock(GameLock& lock, int64_t limit_ms, std::FILE* errors) {
  return LockExitCode(LockGameWaiting(lock, "gamefiles", errors, limit_ms), errors);
}

int WaitForDayLock(GameLock& lock, int64_t limit_ms, std::FILE* errors) {
  return LockExitCode(LockGameForDay(lock, "gamefiles", errors, limit_ms), errors);
}

}  // namespace kvn
