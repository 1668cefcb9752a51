// The game's files as gamefiles knows them: the three record files, the day
// file, the configuration and the log it names, each with the word that
// names its role in a snapshot's MANIFEST; the game's folder, held open
// while a subcommand works on it; and the game's user.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/files/file_owner.h"
#include "common/files/game_lock.h"
#include "common/files/io_result.h"
#include "common/host/host_file.h"

namespace kvn {

enum class GameRole : uint8_t { kPlayers, kMail, kSpies, kDay, kConfig, kLog };

struct GameRoleInfo {
  GameRole role;
  const char* word;     // in the MANIFEST: "players", "mail", ...
  const char* name;     // the game's name ("KVNPLAY.DAT"); the log has none of its own
  int32_t record_size;  // 0 for the text files
  bool required;        // a backup without it is no backup of the game
};

// Every role, in the order in which a backup copies them (the
// configuration before the log it names) and a MANIFEST lists them.
extern const std::array<GameRoleInfo, 6> kGameRoles;
const GameRoleInfo& RoleInfo(GameRole role);
[[nodiscard]] bool RoleFromWord(std::string_view word, GameRole& role);

// The name under which the programs find the game's file `name` in the
// current directory: the name itself or, when no file has it, one that
// differs in letter case only (ResolveHostName); `name` itself when none.
std::string OnDiskName(std::string_view name);
// True when ResolveHostName would take `a` for `b`: the same bytes but for
// the letter case of A to Z.
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// True when `name` can stand for a file of the game's folder that gamefiles
// may copy and put back as the log: not empty, no '/', backslash or
// control byte, not "." or "..", and not, in any letter case, the name of
// another of the game's files or of MANIFEST.
[[nodiscard]] bool IsPlainLogName(std::string_view name);

inline constexpr char kManifestName[] = "MANIFEST";

// The game's folder, the current directory, open for the whole of a
// subcommand, with its absolute path.
struct GameFolder {
  int fd = -1;
  HostFileInfo info;
  std::string path;
};
[[nodiscard]] ResultCode OpenGameFolder(GameFolder& folder);
void CloseGameFolder(GameFolder& folder);

// The game's user: the owner (user and group) of KVNDAT.DAT, looked at
// without following a link, or of the game's folder when it has no
// KVNDAT.DAT of its own.
FileOwner GameUser(const GameFolder& folder);

// Takes the game's lock for backup, waiting for it up to `limit_ms`
// (game_lock.h). 0 once taken; otherwise the exit code to end with: 75,
// after the line that says nothing was changed, or 255 after the break key.
[[nodiscard]] int WaitForGameLock(GameLock& lock, int64_t limit_ms, std::FILE* errors);
// The same for restore, which undoes days: LockGameForDay, so that it
// refuses at once, with 75 and the same line, while a night, initfiles or
// another restore works on the game.
[[nodiscard]] int WaitForDayLock(GameLock& lock, int64_t limit_ms, std::FILE* errors);

}  // namespace kvn
