// The README's way through a game's life, run as the guide runs it: the
// game set up as the game's user, the cron file's night and morning lines
// as cron runs them (as that user, by /bin/sh -c, which is dash on Debian),
// the log that each ending of a night leaves, and every mend and restore of
// the runbook, each followed by what the guide says of it. And every
// command line that the README shows is one that a test runs, or says why
// none can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "tests/support/game_fixture.h"
#include "tests/support/guide_commands.h"
#include "tests/support/make_run.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::At;
using test::BlockAfter;
using test::Bytes;
using test::CronJob;
using test::Document;
using test::Exists;
using test::FindOnPath;
using test::GameFiles;
using test::GuideWorld;
using test::InRoff;
using test::kGameUser;
using test::LineMatching;
using test::MakeCountry;
using test::MakeMessage;
using test::ParseCronLine;
using test::ProgramRun;
using test::Prose;
using test::ReadBytes;
using test::ReadRecords;
using test::Replaced;
using test::SourcePath;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;
using test::WriteScript;

const std::string kReadme = Document("README.md");
const std::string kDailymaintPage = Document("docs/dailymaint.1");
const std::string kGamefilesPage = Document("docs/gamefiles.1");

// The README's command line that matches `pattern` whole, without its
// indent; "" when there is none.
std::string GuideLine(const std::string& pattern) {
  const std::string line = LineMatching(kReadme, "    " + pattern);
  return line.empty() ? line : line.substr(4);
}

// The lines of the cron file.
const char kNightLine[] = R"(([0-9*,/-]+ +){5}kalvorn \{ date; .*dailymaint.*)";
const char kMorningLine[] = R"(([0-9*,/-]+ +){5}kalvorn tail .*gamefiles check)";
CronJob Night() { return ParseCronLine(GuideLine(kNightLine)); }
CronJob Morning() { return ParseCronLine(GuideLine(kMorningLine)); }

// The row of the README's table of a night's endings that holds `text`.
std::string RowWith(const std::string& text) {
  std::istringstream lines(kReadme);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| ", 0) == 0 && line.find(text) != std::string::npos) return line;
  }
  return "";
}

// The owner of `path`, or -1.
int64_t OwnerOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_uid : -1;
}

std::string LastLine(const std::string& text) {
  const size_t end = text.size() - (text.ends_with('\n') ? 1 : 0);
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
}

class RunbookTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// The README's start of a game: the folder made by root for the game's user
// and group, closed to others; the base files, the configuration and the
// check made in it by the game's user, who then owns every file, and a
// check that finds nothing to mend.
TEST_F(RunbookTest, ANewGameIsTheGamesUsersAndFitForItsFirstNight) {
  const std::string folder = GuideLine(R"(sudo install -d .* /srv/kalvorn)");
  ASSERT_NE(kReadme.find("    " + folder +
                         "\n    sudo -u kalvorn -s\n    cd /srv/kalvorn\n"
                         "    initfiles\n"),
            std::string::npos)
      << "the folder, a shell of the game's user, the folder, initfiles";
  GuideWorld world;
  ASSERT_EQ(world.Run(folder).exit_code, 0);
  struct stat info;
  ASSERT_EQ(stat(world.game().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0770u) << "no reading, searching or locking by others";
  EXPECT_EQ(info.st_uid, kGameUser);
  EXPECT_EQ(info.st_gid, kGameUser);

  const ProgramRun init = world.Shell(world.Localized("cd /srv/kalvorn") + " && initfiles", false);
  EXPECT_EQ(init.exit_code, 0) << init.errors;
  EXPECT_EQ(init.output, "Initializing base files.\n");
  const std::string config = GuideLine(R"(printf '.*' > KVNDAT\.DAT)");
  ASSERT_NE(config, "");
  EXPECT_EQ(world.Run(config).exit_code, 0);
  for (const char* name : {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAT.DAT"}) {
    EXPECT_EQ(OwnerOf(world.game() + "/" + name), kGameUser) << name;
  }
  ASSERT_NE(GuideLine("gamefiles check"), "");
  const ProgramRun check = world.Run("gamefiles check");
  EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
  EXPECT_EQ(check.output + check.errors, "");
}

// The cron file's night on the sample game: as the game's user, a snapshot
// of the game's files before the night, in that user's folder, and the log
// that the README shows, the date first and the night's end last; the
// morning's line then gives that end. The manual pages give the same lines.
TEST_F(RunbookTest, TheCronFilesNightBacksUpTheGameAndLogsWhatTheGuideShows) {
  const std::string path = GuideLine("PATH=.*");
  for (const char* folder : {"/usr/local/bin", "/usr/bin"}) {
    EXPECT_NE((":" + path.substr(5) + ":").find(std::string(":") + folder + ":"), std::string::npos)
        << "the PATH finds the programs of both installs: " << path;
  }
  EXPECT_NE(GuideLine("MAILTO=.*"), "") << "cron mails what a job writes";
  const CronJob night = Night();
  ASSERT_NE(night.command, "") << "no night in the cron file, or a % that cron would take";
  EXPECT_EQ(night.user, "kalvorn") << "the night runs as the game's user";
  EXPECT_NE(night.command.find(" gamefiles backup /var/backups/kalvorn --keep "), std::string::npos)
      << night.command;
  EXPECT_LT(night.command.find("gamefiles backup"), night.command.find("&& dailymaint"))
      << "the night only after a whole backup";
  EXPECT_NE(kDailymaintPage.find("\n" + GuideLine("MAILTO=.*") + "\n" + path + "\n" +
                                 InRoff(GuideLine(kNightLine)) + "\n"),
            std::string::npos)
      << "dailymaint(1) gives another cron file";
  EXPECT_NE(kGamefilesPage.find("\n" + InRoff(GuideLine(kNightLine)) + "\n"), std::string::npos)
      << "gamefiles(1) gives another night";

  GuideWorld world;
  for (const std::string& folder : {world.backups(), world.log()}) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, kGameUser) << folder;
  }
  ASSERT_EQ(world.WriteSampleGame(), 0);
  const std::vector<std::string> before = GameFiles(world.game());
  const ProgramRun ran =
      world.Shell(world.Localized(night.command), false, At("2026-12-22 04:30:00"));
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_EQ(ran.output + ran.errors, "") << "nothing for cron to mail at night";
  const std::string log = world.log() + "/daily.log";
  EXPECT_EQ(ReadBytes(log), BlockAfter(kReadme, "<!-- night -->"));
  EXPECT_EQ(OwnerOf(log), kGameUser);
  const std::string shown = ReadBytes(log);
  const std::string screen =
      shown.substr(shown.find('\n') + 1, shown.rfind("night done:") - shown.find('\n') - 1);
  EXPECT_NE(kDailymaintPage.find(".nf\n" + screen + ".fi\n"), std::string::npos)
      << "dailymaint(1) shows another night:\n"
      << screen;
  EXPECT_FALSE(Exists(world.game() + "/KVNDAY.DAT")) << "the day file is erased";

  EXPECT_NE(kReadme.find("`/var/backups/kalvorn/20261222T043000Z`"), std::string::npos);
  const std::string snapshot = world.backups() + "/20261222T043000Z";
  ASSERT_TRUE(Exists(snapshot + "/MANIFEST"));
  EXPECT_EQ(GameFiles(snapshot), before);
  EXPECT_EQ(OwnerOf(snapshot), kGameUser);
  const ProgramRun sums =
      world.Shell("cd " + snapshot + " && sha256sum -c --strict --quiet MANIFEST", false);
  EXPECT_EQ(sums.exit_code, 0) << sums.output << sums.errors;

  const CronJob morning = Morning();
  ASSERT_NE(morning.command, "");
  EXPECT_EQ(morning.user, "kalvorn");
  EXPECT_GT(morning.hour * 60 + morning.minute, night.hour * 60 + night.minute);
  const ProgramRun said =
      world.Shell(world.Localized(morning.command), false, At("2026-12-22 07:00:00"));
  EXPECT_EQ(said.exit_code, 0);
  EXPECT_EQ(said.output + said.errors, LastLine(shown) + "\n") << "the mail of a good morning";
  EXPECT_NE(Prose(kReadme).find("after a good night, `night done: 0` with the morning's date"),
            std::string::npos);
}

TEST_F(RunbookTest, WithoutADayFileTheNightsLastTwoLinesAreLeftOut) {
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  std::filesystem::remove(world.game() + "/KVNDAY.DAT");
  const ProgramRun night =
      world.Shell(world.Localized(Night().command), false, At("2026-12-22 04:30:00"));
  EXPECT_EQ(night.exit_code, 0);
  EXPECT_EQ(night.output + night.errors, "");
  const std::string shown = BlockAfter(kReadme, "<!-- night -->");
  const std::string last_two = "\nKalvorn Maint file complete.\n";
  ASSERT_NE(shown.find(last_two + "night done: 0,"), std::string::npos);
  EXPECT_EQ(ReadBytes(world.log() + "/daily.log"), Replaced(shown, last_two, ""));
}

// A failed night and a failed backup: the line of the failure, the code on
// the night's last line, and the morning's mail that shows both; the lines
// are the ones that the manual pages quote.
TEST_F(RunbookTest, AFailedNightOrBackupEndsTheLogWithItsLineAndCode) {
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  test::MakeReadOnly(world.game() + "/KVNMAIL.DAT");
  const std::string players = ReadBytes(world.game() + "/KVNPLAY.DAT");
  const std::string command = world.Localized(Night().command);
  const ProgramRun night = world.Shell(command, false, At("2026-12-23 04:30:00"));
  EXPECT_EQ(night.output + night.errors, "") << "nothing for cron to mail at night";
  const std::string log = world.log() + "/daily.log";
  EXPECT_EQ(ReadBytes(log), BlockAfter(kReadme, "<!-- failed night -->"));
  EXPECT_EQ(ReadBytes(world.game() + "/KVNPLAY.DAT"), players)
      << "a night that cannot start changes nothing";
  const ProgramRun morning =
      world.Shell(world.Localized(Morning().command), false, At("2026-12-23 07:00:00"));
  EXPECT_EQ(morning.output.rfind("night done: 5, Wed Dec 23 04:30:00 UTC 2026\n", 0), 0u)
      << morning.output;
  EXPECT_NE(morning.output.find("\nKVNMAIL.DAT: error: "), std::string::npos)
      << "the check names the file too:\n"
      << morning.output;

  // A night whose backup failed: its line, its code, and no night.
  std::filesystem::remove(world.game() + "/KVNMAIL.DAT");
  const ProgramRun no_night = world.Shell(command, false, At("2026-12-24 04:30:00"));
  EXPECT_EQ(no_night.exit_code, 0);
  const std::string backup_line = "gamefiles: cannot back up KVNMAIL.DAT: file not found (code 2)";
  EXPECT_TRUE(ReadBytes(log).ends_with("Thu Dec 24 04:30:00 UTC 2026\n" + backup_line +
                                       "\nnight done: 2, Thu Dec 24 04:30:00 UTC 2026\n"))
      << ReadBytes(log);
  EXPECT_EQ(ReadBytes(world.game() + "/KVNPLAY.DAT"), players) << "no night after a failed backup";
  EXPECT_NE(kGamefilesPage.find(".B \"" + backup_line + "\"\n"), std::string::npos);
  EXPECT_NE(RowWith("a `gamefiles:` line straight after the date"), "");

  // dailymaint(1)'s example: the line of a night run without its backup.
  const ProgramRun alone = world.Run("dailymaint");
  ASSERT_EQ(alone.exit_code, 2);
  EXPECT_NE(
      kDailymaintPage.find(".B \"" + alone.errors.substr(0, alone.errors.size() - 1) + "\"\n"),
      std::string::npos)
      << alone.errors;
}

// A night killed among the countries, under cron's shell: the shell says
// how on the log's last line of the night, behind the dots, and the night's
// end carries the signal's code. The runbook's row quotes both.
TEST_F(RunbookTest, AKilledNightEndsWithTheShellsWordAndTheSignalsCode) {
  const struct {
    const char* name;
    const char* word;
    int code;
  } signals[] = {{"KILL", "Killed", 137}, {"TERM", "Terminated", 143}, {"HUP", "Hangup", 129}};
  const std::string row = RowWith("behind the dots of \"Updating user records.\"");
  ASSERT_NE(row, "");
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    EXPECT_NE(row.find(std::string("`") + s.word + "`"), std::string::npos) << row;
    EXPECT_NE(row.find(std::to_string(s.code)), std::string::npos) << row;
    TempDir fresh;
    GuideWorld world;
    ASSERT_EQ(world.WriteSampleGame(), 0);
    const std::string stopped = world.log() + "/stopped";
    // dailymaint held just before its second write (at 04:30 the second
    // country), then sent the signal while the shell waits for it; the
    // watcher's sleep keeps its own clock.
    std::filesystem::create_directory("faulty");
    WriteScript(
        "faulty/dailymaint",
        "( unset LD_PRELOAD; until [ -e " + stopped + " ]; do sleep 0.01; done; kill -" + s.name +
            " $$; kill -CONT $$ ) &\n"
            "LD_PRELOAD=\"" +
            world.FaultShim() +
            " $LD_PRELOAD\" FAULT_OP=write FAULT_NTH=2 FAULT_ACTION=stop FAULT_FIRED=" + stopped +
            " exec " + world.bin() + "/dailymaint\n");
    chmod("faulty", 0755);
    const ProgramRun night =
        world.Shell(world.Localized(Night().command), false,
                    test::WithPreload(At("2026-12-22 04:30:00"), ""), fresh.path() + "/faulty");
    EXPECT_EQ(night.exit_code, 0);
    const std::string log = ReadBytes(world.log() + "/daily.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\nUpdating user records\\.\\." + std::string(s.word) +
                        "\nnight done: " + std::to_string(s.code) + ", [^\n]*\n$")))
        << log;
  }
}

TEST_F(RunbookTest, AMissingProgramIsNamedByTheShellWith127) {
  if (!FindOnPath("dailymaint").empty() || Exists("/usr/bin/dailymaint")) {
    GTEST_SKIP() << "a dailymaint is installed on this machine: it cannot be missing here";
  }
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  std::filesystem::remove(world.bin() + "/dailymaint");
  const std::string before = ReadBytes(world.game() + "/KVNPLAY.DAT");
  const ProgramRun night = world.Shell(world.Localized(Night().command), false);
  EXPECT_EQ(night.exit_code, 0);
  const std::string said = "/bin/sh: 1: dailymaint: not found";
  const std::string log = ReadBytes(world.log() + "/daily.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("\n" + said + "\nnight done: 127, [^\n]*\n$")))
      << log;
  EXPECT_EQ(ReadBytes(world.game() + "/KVNPLAY.DAT"), before);
  const std::string row = RowWith("`" + said + "`");
  EXPECT_NE(row.find("(127)"), std::string::npos) << row;
}

// The runbook's way after a night that failed among the countries or in
// the messages: what the log tells, the rest of the night done, and then
// the backup put back and the night run again as the README shows, which
// make the day of a night that did not fail, once.
TEST_F(RunbookTest, AfterANightFailedAmongTheCountriesTheBackupAndASecondRunDoTheDayOnce) {
  const std::string restore =
      GuideLine(R"(gamefiles restore /var/backups/kalvorn/20261222T043000Z)");
  const std::string again = GuideLine(R"(sudo -u kalvorn sh -c '\{ date; cd /srv/kalvorn && .*')");
  ASSERT_NE(restore, "") << "no line in README.md that puts the night's backup back";
  ASSERT_NE(again, "") << "no line in README.md that runs the night again";
  EXPECT_EQ(again, "sudo -u kalvorn sh -c '" + Night().command + "'") << "the cron file's night";
  const std::string rerun_at = "2026-12-22 09:00:00";

  // The day as a night without failure makes it at the time of the second
  // run.
  std::vector<std::string> good;
  {
    TempDir apart;
    GuideWorld world;
    ASSERT_EQ(world.WriteSampleGame(), 0);
    ASSERT_EQ(world.Run(again, At(rerun_at)).exit_code, 0);
    good = GameFiles(world.game());
  }

  // At 04:30 the sample game's third country loses a satellite: the
  // night's writes are countries 1 and 2, the message, country 3.
  const struct {
    const char* name;
    int nth;  // the write that fails
    const char* error;
    const char* line;
    int code;
    size_t aged;
  } cases[] = {
      {"the third country's message", 3, "EIO",
       "dailymaint: cannot write KVNMAIL.DAT: write fault (code 160)", 160, 11},
      {"the third country's message on a full disk", 3, "ENOSPC",
       "dailymaint: cannot write KVNMAIL.DAT: disk write error (code 101)", 101, 11},
      {"the third country itself", 4, "EIO",
       "dailymaint: cannot write KVNPLAY.DAT: write fault (code 160)", 160, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    GuideWorld world;
    ASSERT_EQ(world.WriteSampleGame(), 0);
    const std::vector<std::string> before = GameFiles(world.game());
    const auto countries_before = ReadRecords<PlayerRecord>(world.game() + "/KVNPLAY.DAT");
    std::filesystem::create_directory("faulty");
    chmod("faulty", 0755);
    WriteScript("faulty/dailymaint", "LD_PRELOAD=\"" + world.FaultShim() +
                                         " $LD_PRELOAD\" FAULT_OP=write FAULT_ERRNO=" + c.error +
                                         " FAULT_NTH=" + std::to_string(c.nth) + " exec " +
                                         world.bin() + "/dailymaint\n");
    const ProgramRun failed =
        world.Shell(world.Localized(Night().command), false,
                    test::WithPreload(At("2026-12-22 04:30:00"), ""), fresh.path() + "/faulty");
    EXPECT_EQ(failed.exit_code, 0);
    const std::string log = ReadBytes(world.log() + "/daily.log");
    const std::string dots = LineMatching(log, R"(Updating user records\.+)");
    ASSERT_NE(dots, "") << log;
    EXPECT_NE(
        log.find("\n" + dots + "\n" + c.line + "\nnight done: " + std::to_string(c.code) + ", "),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Total users playing Kalvorn:"), std::string::npos) << log;
    const auto countries = ReadRecords<PlayerRecord>(world.game() + "/KVNPLAY.DAT");
    ASSERT_EQ(countries.size(), countries_before.size());
    size_t aged = 0;
    for (size_t i = 0; i < countries.size(); ++i) {
      aged += Load16(countries[i].DaysSinceBid) != Load16(countries_before[i].DaysSinceBid);
    }
    EXPECT_EQ(aged, c.aged);
    if (c.aged < countries.size()) {
      EXPECT_EQ(aged, dots.size() - std::string("Updating user records.").size())
          << "the dots count the countries aged";
    }
    EXPECT_FALSE(Exists(world.game() + "/KVNDAY.DAT")) << "the rest of the night was done";
    EXPECT_EQ(GameFiles(world.game())[2], good[2]) << "the spies were rebuilt";
    EXPECT_EQ(GameFiles(world.backups() + "/20261222T043000Z"), before);

    const ProgramRun restored = world.Run(restore);
    EXPECT_EQ(restored.exit_code, 0) << restored.errors;
    EXPECT_EQ(GameFiles(world.game()), before);
    const ProgramRun second = world.Run(again, At(rerun_at));
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_TRUE(ReadBytes(world.log() + "/daily.log")
                    .ends_with("\nnight done: 0, Tue Dec 22 09:00:00 UTC 2026\n"))
        << ReadBytes(world.log() + "/daily.log");
    EXPECT_EQ(GameFiles(world.game()), good) << "the day, done once";
  }
  const std::string row = RowWith("`cannot write KVNMAIL.DAT`");
  EXPECT_NE(row.find("101"), std::string::npos) << row;
  EXPECT_NE(row.find("160"), std::string::npos) << row;
}

// The manual page's example of a finding is the check's own line for a
// message file that ends in three stray bytes, and what it says the night
// does is what the night does: its first automatic message takes the stray
// bytes' place and the night ends with 0; with no message sent, the
// rebuild fails with 100.
TEST_F(RunbookTest, APartialMessageRecordIsOverwrittenByTheNightsFirstMessage) {
  std::vector<std::string> good;
  {
    TempDir apart;
    GuideWorld world;
    ASSERT_EQ(world.WriteSampleGame(), 0);
    ASSERT_EQ(
        world.Shell(world.Localized(Night().command), false, At("2026-12-22 04:30:00")).exit_code,
        0);
    good = GameFiles(world.game());
  }
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  const std::string mail = world.game() + "/KVNMAIL.DAT";
  {
    std::ofstream stray(mail, std::ios::binary | std::ios::app);
    stray << "abc";
  }
  const ProgramRun check = world.Run("gamefiles check");
  EXPECT_EQ(check.exit_code, 2);
  const size_t start = kGamefilesPage.find(".RS\n", kGamefilesPage.find(".SS check\n")) + 4;
  const std::string example = Replaced(
      Prose(kGamefilesPage.substr(start, kGamefilesPage.find("\n.RE", start) - start)), "\\-", "-");
  EXPECT_EQ(check.output, example + "\n") << "gamefiles(1) quotes another finding";

  const ProgramRun night =
      world.Shell(world.Localized(Night().command), false, At("2026-12-22 04:30:00"));
  EXPECT_EQ(night.exit_code, 0);
  EXPECT_TRUE(ReadBytes(world.log() + "/daily.log")
                  .ends_with("\nnight done: 0, Tue Dec 22 04:30:00 UTC 2026\n"));
  EXPECT_EQ(GameFiles(world.game()), good) << "the message took the stray bytes' place";
  const std::string row = RowWith("found a partial record in `KVNMAIL.DAT`");
  EXPECT_NE(row.find("the first automatic message took the stray bytes' place"), std::string::npos)
      << row;
  EXPECT_NE(row.find("`cannot rebuild`"), std::string::npos) << row;

  // No satellites, so no message: the rebuild meets the stray bytes.
  TempDir quiet;
  std::vector<PlayerRecord> countries;
  for (int n = 1; n <= 3; ++n) countries.push_back(MakeCountry(n, 0, 1, 2));
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", Bytes(MakeMessage(1, 2, "kept", 1)) + "abc");
  WriteBytes("KVNSPY.DAT", "");
  const ProgramRun none = test::RunProgram(test::BuiltProgram("dailymaint"));
  EXPECT_EQ(none.exit_code, 100);
  EXPECT_NE(none.errors.find("dailymaint: cannot rebuild KVNMAIL.DAT: it ends in a partial record "
                             "of 3 bytes (code 100)"),
            std::string::npos)
      << none.errors;
}

// logrotate with the guide's example moves the log away, and the morning's
// line still gives the night's end, from the log moved away; the next night
// starts a new log, whose end it then gives.
TEST_F(RunbookTest, TheLogRotationKeepsTheMorningsLineTrue) {
  const std::string logrotate = FindOnPath("logrotate");
  if (logrotate.empty()) {
    GTEST_SKIP() << "logrotate is not installed (`make test` installs it): the example was not "
                    "tried";
  }
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  std::filesystem::create_directories("etc/logrotate.d");
  const std::string copy =
      GuideLine(R"(sudo cp /usr/share/doc/kalvorn-tools/examples/daily-log\.logrotate .*)");
  ASSERT_NE(copy, "");
  ASSERT_EQ(world.Run(copy).exit_code, 0);
  const std::string example = ReadBytes("etc/logrotate.d/kalvorn");
  EXPECT_NE(example.find("\tsu kalvorn kalvorn\n"), std::string::npos)
      << "logrotate works in the game's user's folder as that user";
  // Here root stands for that user, whom logrotate cannot look up by name.
  WriteBytes("rotate.conf",
             Replaced(world.Localized(example), "su kalvorn kalvorn", "su root root"));
  const ProgramRun debug = test::RunCommand({logrotate, "-d", "-s", "rotate.state", "rotate.conf"});
  EXPECT_EQ(debug.exit_code, 0) << debug.output << debug.errors;
  EXPECT_EQ((debug.output + debug.errors).find("error"), std::string::npos)
      << debug.output << debug.errors;

  const std::string night = world.Localized(Night().command);
  const std::string morning = world.Localized(Morning().command);
  ASSERT_EQ(world.Shell(night, false, At("2026-12-22 04:30:00")).exit_code, 0);
  const ProgramRun rotated =
      test::RunCommand({logrotate, "-f", "-s", "rotate.state", "rotate.conf"});
  ASSERT_EQ(rotated.exit_code, 0) << rotated.output << rotated.errors;
  EXPECT_FALSE(Exists(world.log() + "/daily.log"));
  ASSERT_TRUE(Exists(world.log() + "/daily.log.1")) << "the newest old log is not compressed";
  EXPECT_EQ(world.Shell(morning, false).output, "night done: 0, Tue Dec 22 04:30:00 UTC 2026\n");
  ASSERT_EQ(world.Shell(night, false, At("2026-12-23 04:30:00")).exit_code, 0);
  EXPECT_EQ(world.Shell(morning, false).output, "night done: 0, Wed Dec 23 04:30:00 UTC 2026\n");
}

// The mends of the runbook's lines, each as written: a second name found
// and given up, and an attribute and an owner that the night could not
// keep, given back; after each the night goes through.
TEST_F(RunbookTest, TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough) {
  const std::string find = GuideLine(R"(find / -xdev -samefile KVNPLAY\.DAT)");
  const std::string own_name = GuideLine(R"(cp -p KVNPLAY\.DAT .*)");
  const std::string show = GuideLine(R"(getfattr .* KVNMAIL\.DAT)");
  const std::string remove =
      GuideLine(R"(sudo setfattr -x security\.NAME /srv/kalvorn/KVNMAIL\.DAT)");
  const std::string give_back =
      GuideLine(R"(sudo chown kalvorn:kalvorn /srv/kalvorn/KVNMAIL\.DAT)");
  for (const std::string* line : {&find, &own_name, &show, &remove, &give_back}) {
    ASSERT_NE(*line, "");
  }
  GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  const std::string game = world.game();
  const std::string night = "cd " + game + " && dailymaint";

  ASSERT_EQ(link((game + "/KVNPLAY.DAT").c_str(), (game + "/BACKUP.DAT").c_str()), 0);
  EXPECT_EQ(world.Shell(night, false).exit_code, 5);
  // The whole file system's names are the test's folder's here.
  const ProgramRun names = world.Run(Replaced(find, "find / ", "find " + dir_.path() + " "));
  EXPECT_EQ(names.exit_code, 0) << names.errors;
  EXPECT_NE(names.output.find(game + "/KVNPLAY.DAT\n"), std::string::npos) << names.output;
  EXPECT_NE(names.output.find(game + "/BACKUP.DAT\n"), std::string::npos) << names.output;
  const std::string countries = ReadBytes(game + "/KVNPLAY.DAT");
  EXPECT_EQ(world.Run(own_name).exit_code, 0);
  EXPECT_EQ(world.Shell(night, false).exit_code, 0);
  EXPECT_EQ(ReadBytes(game + "/BACKUP.DAT"), countries) << "the backup keeps the old file";

  const std::string label = "a label";
  const std::string mail = game + "/KVNMAIL.DAT";
  if (setxattr(mail.c_str(), "security.note", label.data(), label.size(), 0) != 0) {
    GTEST_SKIP() << "no security label can be set here";
  }
  const ProgramRun kept = world.Shell(night, false);
  EXPECT_EQ(kept.exit_code, 5);
  EXPECT_EQ(kept.errors,
            "dailymaint: cannot keep the extended attributes of KVNMAIL.DAT: access denied (code "
            "5)\n");
  const ProgramRun shown = world.Run(show);
  EXPECT_NE(shown.output.find("security.note=\"a label\""), std::string::npos)
      << shown.output << shown.errors;
  EXPECT_EQ(world.Run(Replaced(remove, "security.NAME", "security.note")).exit_code, 0);
  EXPECT_EQ(world.Shell(night, false).exit_code, 0);

  // Root's file, which the game's user may write through its group.
  ASSERT_EQ(chown(mail.c_str(), 0, kGameUser), 0);
  ASSERT_EQ(chmod(mail.c_str(), 0660), 0);
  const ProgramRun owner = world.Shell(night, false);
  EXPECT_EQ(owner.exit_code, 5);
  EXPECT_EQ(owner.errors,
            "dailymaint: cannot keep the owner of KVNMAIL.DAT: access denied (code 5)\n");
  EXPECT_NE(Prose(kReadme).find("`cannot keep the owner of KVNMAIL.DAT`"), std::string::npos);
  EXPECT_EQ(world.Run(give_back).exit_code, 0);
  EXPECT_EQ(world.Shell(night, false).exit_code, 0);
}

// Every command line that the README shows in an indented block: the
// pattern that finds it, and the test that runs it, or what is checked of a
// line that no test can run (it would change this machine, or needs a
// running systemd, a terminal or mail). Lines that quote what a program
// says, and the cron file's settings, are not commands.
struct GuideCommand {
  const char* pattern;
  const char* run_by;  // "Suite.Test", or "checked: ..." for a line not run
};
const GuideCommand kGuideCommands[] = {
    {R"(make demo .*)", "checked: opens the editor at a terminal; its game is the sample game"},
    {R"(make test .*)", "checked: it runs this suite"},
    {R"(make package)",
     "PackageTest.MakePackageBuildsAHardenedLintianCleanPackageOfTheInstalledFiles"},
    {R"(sudo apt install \./build/kalvorn-tools_1\.0\.0_amd64\.deb)",
     "checked: would install on this machine; the package's file name and postinst are tested "
     "by PackageTest"},
    {R"(sudo make install .*)",
     "InstallTest.MakeInstallPutsTheFilesUnderDestdirAndUninstallTakesThemAway"},
    {R"(make install PREFIX=\$HOME/\.local .*)",
     "InstallTest.APrefixInTheHomeFolderGetsTheUserManagersUnits"},
    {R"(make install DESTDIR=/tmp/stage .*)",
     "InstallTest.MakeInstallPutsTheFilesUnderDestdirAndUninstallTakesThemAway"},
    {R"(sudo make uninstall .*)", "InstallTest.UninstallAfterCleanRemovesEveryInstalledFile"},
    {R"(sudo install -d -o kalvorn -g kalvorn -m 0770 /srv/kalvorn)",
     "RunbookTest.ANewGameIsTheGamesUsersAndFitForItsFirstNight"},
    {R"(sudo -u kalvorn -s)", "RunbookTest.ANewGameIsTheGamesUsersAndFitForItsFirstNight"},
    {R"(cd /srv/kalvorn)", "RunbookTest.ANewGameIsTheGamesUsersAndFitForItsFirstNight"},
    {R"(initfiles)", "RunbookTest.ANewGameIsTheGamesUsersAndFitForItsFirstNight"},
    {R"(printf '.*' > KVNDAT\.DAT)", "GuideTest.TheConfigurationLineNamesTheLogTheEditorEmpties"},
    {R"(gamefiles check)", "RunbookTest.ANewGameIsTheGamesUsersAndFitForItsFirstNight"},
    {R"(flock /srv/kalvorn sh)", "GuideTest.FlockIsWaitedForAsTheDocumentsSay"},
    {R"(sudo systemctl enable --now kalvorn-daily@srv-kalvorn\.timer)",
     "GuideTest.TheTimerRunsTheNightOfTheCronFile"},
    {R"(sudo systemctl enable --now "kalvorn-daily@\$\(systemd-escape --path /srv/north-sea\)\.timer")",
     "NightlyTimerTest.SystemdFindsNothingToSayAboutTheInstalledUnits"},
    {R"(systemctl list-timers 'kalvorn-daily@\*' .*)",
     "checked: needs a running systemd; the pattern names the timers' instances "
     "(GuideTest.TheTimerRunsTheNightOfTheCronFile)"},
    {R"(systemctl status kalvorn-daily@srv-kalvorn .*)",
     "checked: needs a running systemd; the instance is the timer's "
     "(GuideTest.TheTimerRunsTheNightOfTheCronFile)"},
    {R"(journalctl -u kalvorn-daily@srv-kalvorn .*)",
     "checked: needs a running systemd; the instance is the timer's "
     "(GuideTest.TheTimerRunsTheNightOfTheCronFile)"},
    {R"(sudo cp /usr/share/doc/kalvorn-tools/examples/kalvorn-night-failed@\.service /etc/systemd/system/)",
     "NightlyTimerTest.SystemdFindsNothingToSayAboutTheInstalledUnits"},
    {R"(sudo systemctl edit kalvorn-daily@\.service)",
     "checked: opens an editor for a drop-in, whose lines systemd verifies "
     "(NightlyTimerTest.SystemdFindsNothingToSayAboutTheInstalledUnits)"},
    {R"(sudo install -d -o kalvorn -g kalvorn -m 0700 /var/backups/kalvorn /var/log/kalvorn)",
     "RunbookTest.TheCronFilesNightBacksUpTheGameAndLogsWhatTheGuideShows"},
    {R"(([0-9*,/-]+ +){5}kalvorn \{ date; .*)",
     "RunbookTest.TheCronFilesNightBacksUpTheGameAndLogsWhatTheGuideShows"},
    {R"(([0-9*,/-]+ +){5}kalvorn tail .*)",
     "RunbookTest.TheCronFilesNightBacksUpTheGameAndLogsWhatTheGuideShows"},
    {R"(sudo cp /usr/share/doc/kalvorn-tools/examples/daily-log\.logrotate /etc/logrotate\.d/kalvorn)",
     "RunbookTest.TheLogRotationKeepsTheMorningsLineTrue"},
    {R"(sudo -u kalvorn sh -c '.*')",
     "RunbookTest.AfterANightFailedAmongTheCountriesTheBackupAndASecondRunDoTheDayOnce"},
    {R"(truncate .*KVNMAIL\.DAT)", "GuideTest.TheLinesThatAskForAMendAreTheNightsOwn"},
    {R"(find / -xdev -samefile KVNPLAY\.DAT)",
     "RunbookTest.TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough"},
    {R"(cp -p KVNPLAY\.DAT .*)", "RunbookTest.TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough"},
    {R"(getfattr .*)", "RunbookTest.TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough"},
    {R"(sudo setfattr .*)", "RunbookTest.TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough"},
    {R"(sudo chown .*)", "RunbookTest.TheMendsOfTheLinesThatAskForOneLetTheNightGoThrough"},
    {R"(gamefiles restore .*)",
     "RunbookTest.AfterANightFailedAmongTheCountriesTheBackupAndASecondRunDoTheDayOnce"},
    {R"(printf '.*' \| sysedit)", "GuideTest.TheScriptExampleListsThePlayersSetsTheMoneyAndLeaves"},
};

// What the programs say, and the cron file's and a drop-in's settings.
bool IsNoCommand(const std::string& line) {
  for (const char* said : {"dailymaint: ", "gamefiles: ", "initfiles: ", "make install: ",
                           "Runtime error ", "MAILTO=", "PATH=", "[Unit]", "OnFailure="}) {
    if (line.rfind(said, 0) == 0) return true;
  }
  return false;
}

TEST(GuideCommandsTest, EveryCommandThatTheGuideShowsIsRunByATestOrSaysWhyNot) {
  // The tests that a row names, from the sources of this folder.
  std::string sources;
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("tests/docs"))) {
    if (entry.path().extension() == ".cc") sources += ReadBytes(entry.path());
  }
  std::vector<bool> used(std::size(kGuideCommands), false);
  std::istringstream lines(kReadme);
  bool fenced = false;
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced || line.rfind("    ", 0) != 0) continue;
    std::string command = line.substr(line.find_first_not_of(' '));
    if (IsNoCommand(command)) continue;
    ++commands;
    int matched = 0;
    for (size_t i = 0; i < std::size(kGuideCommands); ++i) {
      if (std::regex_match(command, std::regex(kGuideCommands[i].pattern))) {
        ++matched;
        used[i] = true;
      }
    }
    EXPECT_EQ(matched, 1) << "a command of the README that no row (or more than one) names:\n"
                          << command;
  }
  EXPECT_GT(commands, 0);
  for (size_t i = 0; i < std::size(kGuideCommands); ++i) {
    const GuideCommand& row = kGuideCommands[i];
    SCOPED_TRACE(row.pattern);
    EXPECT_TRUE(used[i]) << "the README shows no such command any more";
    const std::string run_by = row.run_by;
    if (run_by.rfind("checked: ", 0) == 0) continue;
    const std::string suite = run_by.substr(0, run_by.find('.'));
    const std::string test = run_by.substr(run_by.find('.') + 1);
    const bool defined = sources.find("TEST(" + suite + ", " + test + ")") != std::string::npos ||
                         sources.find("TEST_F(" + suite + ", " + test + ")") != std::string::npos;
    EXPECT_TRUE(defined) << run_by << " is no test of tests/docs/";
  }
}

}  // namespace
}  // namespace kvn
