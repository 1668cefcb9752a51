// The README's commands, run where a test can run them. A GuideWorld stands
// in for the machine that the guide sets up: folders of the test's own for
// the game's (/srv/kalvorn), the backups' (/var/backups/kalvorn), the log's
// (/var/log/kalvorn) and the timer's state folder, a user number of its own
// for the game's user kalvorn, and copies of the built programs for the
// installed ones. A line that the guide runs as the game's user (in the
// shell that `sudo -u kalvorn -s` opens, behind `sudo -u kalvorn`, or in the
// cron file) runs as that user, one behind `sudo` as root, and every one as
// cron hands a command to the shell: `/bin/sh -c COMMAND`, with the cron
// file's PATH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files/io_result.h"
#include "tests/support/program_run.h"

namespace kvn::test {

// A document of the source tree, by its path from the top.
std::string Document(const std::string& name);
// The first line of `document` that matches `pattern` whole, or "".
std::string LineMatching(const std::string& document, const std::string& pattern);
// The text of the fenced block that follows `marker` in `document`.
std::string BlockAfter(const std::string& document, const std::string& marker);
// `text` with every run of blanks and line ends made one space: a phrase of
// a paragraph found whatever its line breaks.
std::string Prose(const std::string& text);
std::string Replaced(std::string text, const std::string& from, const std::string& to);
// `text` as a manual page holds it: each hyphen written \-.
std::string InRoff(const std::string& text);

// A line of a cron file with a user field, as cron takes it: the hour and
// minute (for lines of plain numbers), the user, and the command as cron
// hands it to the shell, each `\%` made a `%`. The command is "" when the
// line holds a bare `%`, where cron would end it, or is no such line.
struct CronJob {
  int minute = -1;
  int hour = -1;
  std::string user;
  std::string command;
};
CronJob ParseCronLine(const std::string& line);

// The number that stands for the game's user kalvorn and its group.
inline constexpr uint32_t kGameUser = 4101;

class GuideWorld {
 public:
  // Made in the current directory (a TempDir, which it opens to the game's
  // user): game/, game-backups/ and game-log/ (the latter two made by the
  // guide's own line when `make_folders`), state/kalvorn/srv-kalvorn, and
  // bin/ with copies of the built programs and of the fault shim.
  explicit GuideWorld(bool make_folders = true);

  const std::string& game() const { return game_; }
  const std::string& backups() const { return backups_; }
  const std::string& log() const { return log_; }
  const std::string& state() const { return state_; }
  const std::string& bin() const { return bin_; }
  // The copy of the fault shim, which the game's user may load.
  std::string FaultShim() const { return bin_ + "/fault_shim.so"; }

  // `text` with the guide's folders, files and user made this world's.
  std::string Localized(const std::string& text) const;

  // A command line of the guide, as written there (without its indent):
  // behind `sudo -u kalvorn` as the game's user, behind `sudo` as root,
  // otherwise as the game's user in the game's folder, as in the shell
  // that the guide opens there.
  ProgramRun Run(const std::string& line, const std::vector<std::string>& env = {}) const;
  // `command` (already this world's) run by /bin/sh -c, as the game's user
  // or as root, with the cron file's PATH, its programs' folder being this
  // world's bin/ (behind `first`, a folder, when given).
  ProgramRun Shell(const std::string& command, bool as_root,
                   const std::vector<std::string>& env = {}, const std::string& first = "") const;

  // The sample game in game/, as `make demo` writes it, every file and the
  // folder (0770) the game's user's; 0 when written whole.
  ResultCode WriteSampleGame() const;
  // The README's line that makes the backups' and the log's folders, run.
  void MakeFolders() const;

 private:
  std::string game_, backups_, log_, state_, bin_, etc_;
};

// The environment of a moment of a night, "2026-12-22 04:30:00" (UTC): the
// clock frozen by libfaketime for the shell, date and the programs alike,
// and date's words in English.
std::vector<std::string> At(const std::string& when);

// The environment of a program that preloads `library` too (the fault
// shim), which a sanitizer runtime accepts only when told so; with ""
// only that, for a program that preloads it itself.
std::vector<std::string> WithPreload(std::vector<std::string> env, const std::string& library);

// The game's files in `folder`, by name; a missing one is "(none)".
std::vector<std::string> GameFiles(const std::string& folder);

}  // namespace kvn::test
