// The names of the game's files, as the game program spells them. They name
// files in the current directory; the file layer finds them whatever the
// letter case on disk.
#pragma once

namespace kvn {

inline constexpr const char kPlayerFileName[] = "KVNPLAY.DAT";
inline constexpr const char kSpyFileName[] = "KVNSPY.DAT";
inline constexpr const char kMailFileName[] = "KVNMAIL.DAT";
inline constexpr const char kConfigFileName[] = "KVNDAT.DAT";
inline constexpr const char kDayFileName[] = "KVNDAY.DAT";
inline constexpr const char kScrapFileName[] = "SCRAP.";

}  // namespace kvn
