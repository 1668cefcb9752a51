// The operator's documents against the programs: every screen, output line,
// exit code and example that README.md and the manual pages show is made
// here by the built programs, and must read exactly as the documents have
// it. A change to what a program shows fails here until the documents are
// brought along. The README's night and runbook are run in
// runbook_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/console/source_ids.h"
#include "common/files/game_lock.h"
#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "gamefiles/restore.h"
#include "sysedit/source_ids.h"
#include "tests/support/editor_run.h"
#include "tests/support/game_fixture.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/guide_commands.h"
#include "tests/support/make_run.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::At;
using test::BuiltProgram;
using test::Bytes;
using test::Document;
using test::EditorRun;
using test::Exists;
using test::FaultShimLibrary;
using test::FileSize;
using test::FindOnPath;
using test::GameFiles;
using test::GuideWorld;
using test::InRoff;
using test::LineMatching;
using test::MakeCountry;
using test::MakeMessage;
using test::MakeReadOnly;
using test::ParseCronLine;
using test::ProcessState;
using test::ProgramRun;
using test::Prose;
using test::PtyScreen;
using test::ReadBytes;
using test::ReadRecords;
using test::Replaced;
using test::RunCommand;
using test::RunGamefiles;
using test::RunProgram;
using test::RunProgramWithInput;
using test::SourcePath;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;
using test::WriteScript;

const std::string kReadme = Document("README.md");
const std::string kDevelopment = Document("docs/development.md");
const std::string kSyseditPage = Document("docs/sysedit.1");
const std::string kDailymaintPage = Document("docs/dailymaint.1");
const std::string kInitfilesPage = Document("docs/initfiles.1");
const std::string kGamefilesPage = Document("docs/gamefiles.1");

const char kCronGameFolder[] = "/srv/kalvorn";

// The cron file's night, as the README shows it.
std::string NightLine() {
  return LineMatching(kReadme, R"(    ([0-9*,/-]+ +){5}kalvorn \{ date; .*dailymaint.*)");
}

// A snapshot holds exactly the game's files `files`, as GameFiles lists
// them, with its MANIFEST, which sha256sum -c accepts.
void ExpectSnapshotHolds(const std::string& snapshot, const std::vector<std::string>& files) {
  SCOPED_TRACE(snapshot);
  ASSERT_TRUE(Exists(snapshot + "/MANIFEST"));
  EXPECT_EQ(GameFiles(snapshot), files);
  const ProgramRun check = RunCommand(
      {"/bin/sh", "-c", "cd \"$0\" && exec sha256sum -c --strict --quiet MANIFEST", snapshot});
  EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
}

class GuideTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

constexpr char kScreenMarker[] = "<!-- screen: ";

// The screens that guide-screens prints, each as the rows between its
// fences.
std::vector<std::string> PrintedScreens(const std::string& text) {
  std::vector<std::string> screens;
  for (size_t at = text.find(kScreenMarker); at != std::string::npos;
       at = text.find(kScreenMarker, at + 1)) {
    const size_t open = text.find("```text\n", at);
    const size_t close = open == std::string::npos ? open : text.find("\n```\n", open);
    if (close == std::string::npos) break;
    screens.push_back(text.substr(open + 8, close + 1 - open - 8));
  }
  return screens;
}

// The editor's screens that guide-screens prints (the menu and a country's
// record screen) are shown by sysedit(1) row for row as the editor draws
// them, and any that the README shows is one of them.
TEST_F(GuideTest, TheScreensAreTheEditorsOwn) {
  const ProgramRun printed = RunProgram(BuiltProgram("guide-screens"));
  ASSERT_EQ(printed.exit_code, 0) << printed.errors;
  const std::vector<std::string> screens = PrintedScreens(printed.output);
  ASSERT_EQ(screens.size(), 2u) << "the menu and a country";
  for (const std::string& screen : screens) {
    EXPECT_NE(kSyseditPage.find(".nf\n" + InRoff(screen) + ".fi\n"), std::string::npos)
        << "sysedit(1) does not show this screen as the editor does:\n"
        << screen;
  }
  for (const std::string& shown : PrintedScreens(kReadme)) {
    EXPECT_NE(std::find(screens.begin(), screens.end(), shown), screens.end())
        << "README.md shows a screen that the editor does not draw so:\n"
        << shown;
  }
}

// The README's timer runs the cron file's night: the instance that names
// its folder, at its time; dailymaint(1) shows the same command, and the
// commands that look at the nights name the same instance.
TEST_F(GuideTest, TheTimerRunsTheNightOfTheCronFile) {
  const std::string enable =
      LineMatching(kReadme, R"(    sudo systemctl enable --now kalvorn-daily@[^ "]+\.timer)");
  ASSERT_NE(enable, "") << "no systemctl line in README.md";
  const std::string command = enable.substr(enable.find("systemctl"));
  EXPECT_NE(kDailymaintPage.find("\n" + InRoff(command) + "\n"), std::string::npos)
      << "dailymaint(1) gives another command:\n"
      << command;

  // systemd's path escaping of a folder of plain names: the slashes
  // between them become dashes.
  const size_t at = command.find('@');
  const std::string instance = command.substr(at + 1, command.rfind(".timer") - at - 1);
  std::string folder = kCronGameFolder;
  std::replace(folder.begin(), folder.end(), '/', '-');
  EXPECT_EQ(instance, folder.substr(1));
  const std::string escape = FindOnPath("systemd-escape");
  if (!escape.empty()) {
    const ProgramRun run = RunCommand({escape, "--path", kCronGameFolder});
    EXPECT_EQ(run.output, instance + "\n") << run.errors;
  }
  for (const std::string& look : {"    systemctl status kalvorn-daily@" + instance + " ",
                                  "    journalctl -u kalvorn-daily@" + instance + " ",
                                  "`sudo systemctl start kalvorn-daily@" + instance + "`"}) {
    EXPECT_NE(Prose(kReadme).find(Prose(look)), std::string::npos) << look;
  }
  EXPECT_NE(kReadme.find("    systemctl list-timers 'kalvorn-daily@*' "), std::string::npos);

  const test::CronJob night = ParseCronLine(NightLine());
  ASSERT_GE(night.hour, 0) << NightLine();
  char calendar[32];
  std::snprintf(calendar, sizeof calendar, "\nOnCalendar=*-*-* %02d:%02d:00\n", night.hour,
                night.minute);
  EXPECT_NE(ReadBytes(SourcePath("cmake/systemd/kalvorn-daily@.timer")).find(calendar),
            std::string::npos)
      << "the timer runs at another time than the cron file";
}

// The README's table of exit codes names each code as systemd's journal
// does (systemd-analyze exit-status gives its names), and dailymaint(1)
// lists the same names.
TEST_F(GuideTest, TheExitCodesAreNamedAsSystemdNamesThem) {
  std::vector<std::pair<std::string, std::string>> rows;  // code, name
  std::istringstream lines(kReadme.substr(kReadme.find("| Code | systemd's name | Meaning |")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
    std::smatch cells;
    ASSERT_TRUE(std::regex_match(line, cells, std::regex(R"(\| ([0-9, ]+) \| ([A-Z]*) ?\| .*)")))
        << line;
    std::istringstream codes(cells[1].str());
    for (std::string code; std::getline(codes, code, ',');) {
      rows.emplace_back(code.substr(code.find_first_not_of(' ')), cells[2]);
    }
  }
  ASSERT_GT(rows.size(), 10u);
  const std::string analyze = FindOnPath("systemd-analyze");
  for (const auto& [code, name] : rows) {
    SCOPED_TRACE(code);
    // 65 is gamefiles restore's alone.
    if (!name.empty() && code != "0" && code != "65") {
      EXPECT_NE(Prose(kDailymaintPage).find(code + " " + name), std::string::npos)
          << "dailymaint(1) does not name it";
    }
    if (analyze.empty()) continue;
    const ProgramRun named = RunCommand({analyze, "exit-status", code});
    ASSERT_EQ(named.exit_code, 0) << named.errors;
    const std::string answer = named.output.substr(named.output.find('\n') + 1);
    const std::string systemd = answer.substr(0, answer.find(' '));
    EXPECT_EQ(systemd, name.empty() ? "-" : name) << named.output;
  }
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (it comes with systemd): the names were not "
                    "asked of it";
  }
  // The endings of systemd's own that the runbook names, as the journal
  // shows them.
  const std::string prose = Prose(kReadme);
  const std::regex ending(R"(`(?:status=)?([0-9]+)/([A-Z_]+)`)");
  int named = 0;
  for (auto it = std::sregex_iterator(prose.begin(), prose.end(), ending);
       it != std::sregex_iterator(); ++it, ++named) {
    const ProgramRun asked = RunCommand({analyze, "exit-status", (*it)[1].str()});
    EXPECT_EQ(asked.output.substr(asked.output.find('\n') + 1).rfind((*it)[2].str() + " ", 0), 0u)
        << it->str() << ": " << asked.output;
  }
  EXPECT_GE(named, 4);
}

// The nightly service backs the game up into its own state folder before
// its night, as the game's user: the folder that StateDirectory= makes
// (writable under ProtectSystem=strict, as every StateDirectory= is), 0700
// for the service's user; its ExecStartPre line, with systemd's specifiers
// as systemd fills them in, makes a whole snapshot there, and its ExecStart
// line the night, as the README says; a night that hangs is stopped after
// the time that the README gives.
TEST_F(GuideTest, TheServiceBacksTheGameUpBeforeItsNight) {
  const std::string unit = ReadBytes(SourcePath("cmake/systemd/kalvorn-daily@.service.in"));
  const auto value = [&](const std::string& key) {
    const std::string line = LineMatching(unit, key + "=.*");
    return line.empty() ? line : line.substr(key.size() + 1);
  };
  EXPECT_EQ(value("User"), "kalvorn");
  EXPECT_EQ(value("StateDirectory"), "kalvorn/%i");
  EXPECT_EQ(value("StateDirectoryMode"), "0700");
  EXPECT_EQ(value("ProtectSystem"), "strict");
  EXPECT_EQ(value("TimeoutStartSec"), "30min");
  EXPECT_NE(Prose(kReadme).find("stopped as hung after 30 minutes"), std::string::npos);
  const std::string pre = value("ExecStartPre");
  ASSERT_EQ(pre.rfind("@KVN_GAMEFILES@ backup %S/kalvorn/%i --keep ", 0), 0u) << pre;
  EXPECT_NE(kReadme.find("`/var/lib/kalvorn/srv-kalvorn`"), std::string::npos)
      << "the README names the instance's state folder";

  // systemd's part: %S is /var/lib for a system unit, %i the instance, the
  // state folder made for the service's user with its mode.
  GuideWorld world;
  const auto filled = [&](std::string line) {
    line = Replaced(line, "@KVN_GAMEFILES@", world.bin() + "/gamefiles");
    line = Replaced(line, "@KVN_DAILYMAINT@", world.bin() + "/dailymaint");
    line = Replaced(line, "%S/kalvorn/%i", world.state());
    return "cd " + world.game() + " && " + line;
  };
  ASSERT_EQ(world.WriteSampleGame(), 0);
  const std::vector<std::string> files = GameFiles(world.game());
  const ProgramRun backup = world.Shell(filled(pre), false, At("2026-12-22 04:30:00"));
  EXPECT_EQ(backup.exit_code, 0) << backup.errors;
  ExpectSnapshotHolds(world.state() + "/20261222T043000Z", files);
  const ProgramRun run = world.Shell(filled(value("ExecStart")), false, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_FALSE(Exists(world.game() + "/KVNDAY.DAT")) << "the night ran";
}

TEST_F(GuideTest, TheAnswersToTheCommandLineAreTheProgramsOwn) {
  const struct {
    const char* program;
    const std::string& page;
  } pages[] = {{"sysedit", kSyseditPage},
               {"dailymaint", kDailymaintPage},
               {"initfiles", kInitfilesPage},
               {"gamefiles", kGamefilesPage}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.program);
    test::RunOptions options;
    options.arguments = {"-h"};
    const ProgramRun refused = RunProgram(BuiltProgram(p.program), options);
    EXPECT_EQ(refused.exit_code, 64);
    ASSERT_FALSE(refused.errors.empty());
    const std::string line = refused.errors.substr(0, refused.errors.size() - 1);
    EXPECT_NE(p.page.find(".B \"" + InRoff(line) + "\"\n"), std::string::npos) << line;
    if (std::string(p.program) == "initfiles") {
      EXPECT_NE(kReadme.find("\n    " + line + "\n"), std::string::npos) << line;
    }
    options.arguments = {"--version"};
    const ProgramRun version = RunProgram(BuiltProgram(p.program), options);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(
        p.page.find(".BR \"" + version.output.substr(0, version.output.size() - 1) + "\" .\n"),
        std::string::npos)
        << version.output;
  }
}

// The README's flock line names the crontab's game folder; util-linux flock
// takes the programs' lock, every program waits for it with the line the
// documents quote and works once it ends; a day program at work keeps a
// night out at once, with the line the documents quote.
TEST_F(GuideTest, FlockIsWaitedForAsTheDocumentsSay) {
  const std::string flock_line = LineMatching(kReadme, R"(    flock .*)");
  EXPECT_EQ(flock_line.rfind("    flock " + std::string(kCronGameFolder) + " ", 0), 0u)
      << flock_line;
  // flock(1) holding the game's folder for a second, as an operator's
  // script does while it looks after the files.
  const auto hold = [] {
    test::Started holder = test::StartProgram("/usr/bin/flock", {".", "/bin/sleep", "1"});
    const long end = PtyScreen::NowMs() + 10000;
    for (GameLock look; PtyScreen::NowMs() < end;) {
      if (TryLockGame(look) == GameLockState::kBusy) break;
      UnlockGame(look);
      usleep(2000);
    }
    return holder;
  };
  const struct {
    const char* program;
    const std::string& page;
  } batch[] = {{"dailymaint", kDailymaintPage}, {"initfiles", kInitfilesPage}};
  for (const auto& b : batch) {
    SCOPED_TRACE(b.program);
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    test::Started holder = hold();
    const ProgramRun run = RunProgram(BuiltProgram(b.program));
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    const std::string waiting =
        std::string(b.program) +
        ": another program is working on this game; waiting up to 10 minutes";
    EXPECT_EQ(run.errors, waiting + "\n");
    EXPECT_NE(b.page.find(".B \"" + waiting + "\"\n"), std::string::npos) << waiting;
    if (std::string(b.program) == "dailymaint") {
      EXPECT_NE(kReadme.find("\n    " + waiting + "\n"), std::string::npos) << waiting;
    }
    EXPECT_EQ(test::WaitExit(holder.pid), 0);
    close(holder.errors);

    // A day program at work (a night, played by the test) refuses it at once.
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    const std::string players = ReadBytes("KVNPLAY.DAT");
    std::FILE* unused = std::tmpfile();
    GameLock night;
    ASSERT_EQ(LockGameForDay(night, "dailymaint", unused, 100), GameLockWait::kTaken);
    const ProgramRun refused = RunProgram(BuiltProgram(b.program));
    UnlockGame(night);
    std::fclose(unused);
    EXPECT_EQ(refused.exit_code, 75);
    ASSERT_FALSE(refused.errors.empty());
    const std::string line = refused.errors.substr(0, refused.errors.size() - 1);
    EXPECT_NE(b.page.find(".B \"" + line + "\"\n"), std::string::npos) << line;
    if (std::string(b.program) == "dailymaint") {
      EXPECT_NE(kReadme.find("\n    " + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(ReadBytes("KVNPLAY.DAT"), players);
  }

  // gamefiles backup and restore wait for the lock, then give up: their two
  // lines, as the documents quote them.
  {
    ASSERT_EQ(sample::WriteSampleGame(), 0);
    // A backups' folder outside the game's, a temporary one of its own.
    TempDir outside;
    std::filesystem::current_path(dir_.path());
    const std::string backups = outside.path();
    ASSERT_EQ(RunGamefiles({"backup", backups}).exit_code, 0);
    const int holder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    test::Started backup = test::StartGamefiles({"backup", backups});
    const std::string waiting =
        "gamefiles: another program is working on this game; waiting up to 10 minutes";
    EXPECT_EQ(test::ReadUntil(backup.errors, "\n"), waiting + "\n");
    kill(backup.pid, SIGINT);
    EXPECT_EQ(test::WaitExit(backup.pid), 255);
    close(backup.errors);
    EXPECT_NE(kReadme.find("\n    " + waiting + "\n"), std::string::npos);
    EXPECT_NE(kGamefilesPage.find(".B \"" + waiting + "\"\n"), std::string::npos);
    RestoreOptions restore;
    restore.snapshot = backups + "/" + test::NamesIn(backups).at(0);
    restore.lock_wait_ms = 50;
    std::FILE* errors = std::tmpfile();
    EXPECT_EQ(RunRestore(restore, errors), 75);
    std::string said = test::ReadStream(errors);
    said = said.substr(said.find('\n') + 1);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(kGamefilesPage.find(".B \"" + said.substr(0, said.size() - 1) + "\"\n"),
              std::string::npos)
        << said;
    close(holder);
  }

  // The editor's write waits too, on its screen, and then writes.
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  WriteBytes("keys", "b\n1\n9\n500\n0\nx\n");
  test::Started holder = hold();
  const ProgramRun editor =
      test::RunCommand({"/bin/sh", "-c", "exec \"$0\" < keys", BuiltProgram("sysedit")});
  EXPECT_EQ(test::WaitExit(holder.pid), 0);
  close(holder.errors);
  EXPECT_EQ(editor.exit_code, 0);
  const std::string waiting = "Another program is working on this game; waiting up to 10 minutes.";
  EXPECT_NE(editor.output.find("Edit which? 0\n" + waiting + "\n"), std::string::npos)
      << editor.output;
  EXPECT_EQ(Load16(ReadRecords<PlayerRecord>("KVNPLAY.DAT").at(0).Money), 500);
  for (const std::string& said :
       {waiting, std::string("Another program is working on this game.")}) {
    EXPECT_NE(kSyseditPage.find(".B \"" + said + "\"\n"), std::string::npos) << said;
    EXPECT_NE(Prose(kReadme).find('"' + said + '"'), std::string::npos) << said;
  }
}

TEST_F(GuideTest, InitfilesNamesAFileItCouldNotCreate) {
  WriteBytes("KVNSPY.DAT", std::string(12, 's'));
  MakeReadOnly("KVNSPY.DAT");
  const ProgramRun run = RunProgram(BuiltProgram("initfiles"));
  EXPECT_EQ(run.exit_code, 5);
  ASSERT_EQ(run.errors, "initfiles: cannot create KVNSPY.DAT: access denied (code 5)\n");
  const std::string line = run.errors.substr(0, run.errors.size() - 1);
  EXPECT_NE(kInitfilesPage.find(".B \"" + line + "\"\n"), std::string::npos);
  EXPECT_EQ(FileSize("KVNSPY.DAT"), 12) << "chmod a-w keeps a file";
  EXPECT_EQ(FileSize("KVNPLAY.DAT"), 0);
  EXPECT_EQ(FileSize("KVNMAIL.DAT"), 0);
}

// The environment of a program that preloads the test library, which a
// sanitizer runtime accepts only when told so.
std::vector<std::string> PreloadEnvironment(std::vector<std::string> env) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0");
  env.push_back("LD_PRELOAD=" + FaultShimLibrary());
  return env;
}

// True when `signal` waits to be delivered to the process `pid`.
bool SignalPending(pid_t pid, int signal) {
  const std::string status = ReadBytes("/proc/" + std::to_string(pid) + "/status");
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    const size_t at = status.find(field);
    if (at == std::string::npos) continue;
    const unsigned long long mask = std::stoull(status.substr(at + 9, 16), nullptr, 16);
    if ((mask >> (signal - 1)) & 1) return true;
  }
  return false;
}

TEST_F(GuideTest, TheLinesThatAskForAMendAreTheNightsOwn) {
  // Games without satellites, so that no message is appended over a
  // partial record and the writes are the countries going back.
  const auto countries = [](int count) {
    std::vector<PlayerRecord> records;
    for (int n = 1; n <= count; ++n) records.push_back(MakeCountry(n, 0, 1, 2));
    return records;
  };
  struct Case {
    const char* name;
    std::string players, mail;
    std::vector<std::string> faults;
    int code;
    std::string shown;           // the part of the line that the documents show
    void (*damage)() = nullptr;  // done to the files once they are written
  } cases[] = {
      {"a message file with three stray bytes",
       Bytes(countries(3)),
       Bytes(MakeMessage(1, 2, "kept", 1)) + "abc",
       {},
       100,
       "dailymaint: cannot rebuild KVNMAIL.DAT: it ends in a partial record of 3 bytes (code 100)"},
      {"a player file with stray bytes",
       Bytes(countries(3)) + "abcdef",
       "",
       {},
       100,
       "cannot age the countries of KVNPLAY.DAT"},
      {"country 17 neither written nor put back", Bytes(countries(20)), "",
       PreloadEnvironment({"FAULT_OP=write", "FAULT_NTH=17", "FAULT_SHORT=200", "FAULT_MODE=sticky",
                           "FAULT_ERRNO=ENOSPC"}),
       101,
       "dailymaint: cannot write KVNPLAY.DAT: disk write error (code 101); country 17 may be "
       "damaged"},
      {"a player file with a second name",
       Bytes(countries(3)),
       "",
       {},
       5,
       "dailymaint: cannot open KVNPLAY.DAT: it has 2 names; a change would reach them all "
       "(code 5)",
       [] { ASSERT_EQ(link("KVNPLAY.DAT", "BACKUP.DAT"), 0); }},
      {"a message file past the last record number",
       Bytes(countries(3)),
       "",
       {},
       156,
       "dailymaint: cannot open KVNMAIL.DAT: it holds more records than a record number can reach "
       "(code 156)",
       [] { ASSERT_EQ(truncate("KVNMAIL.DAT", off_t{79} << 31), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    WriteBytes("KVNPLAY.DAT", c.players);
    WriteBytes("KVNMAIL.DAT", c.mail);
    WriteBytes("KVNSPY.DAT", "");
    if (c.damage != nullptr) c.damage();
    const ProgramRun night = RunProgram(BuiltProgram("dailymaint"), c.faults);
    EXPECT_EQ(night.exit_code, c.code);
    EXPECT_NE(night.errors.find(c.shown), std::string::npos) << night.errors;
    EXPECT_NE(kReadme.find(c.shown), std::string::npos) << "README.md does not show it";
    EXPECT_NE(kDailymaintPage.find(c.shown), std::string::npos) << "dailymaint(1) does not show it";
  }

  // The README's mend of the first line: the stray bytes cut off, the next
  // night rebuilds the file.
  const std::string truncate = LineMatching(kReadme, R"(    truncate .*KVNMAIL\.DAT)");
  ASSERT_NE(truncate, "") << "no truncate line in README.md";
  const std::string kept = Bytes(MakeMessage(1, 2, "kept", 1));
  WriteBytes("KVNPLAY.DAT", "");
  WriteBytes("KVNMAIL.DAT", kept + Bytes(MakeMessage(2, -1, "gone", 2)) + "abc");
  WriteBytes("KVNSPY.DAT", "");
  ASSERT_EQ(RunProgram(BuiltProgram("dailymaint")).exit_code, 100);
  WriteScript("mend", truncate.substr(4) + "\n");
  EXPECT_EQ(RunProgram("./mend").exit_code, 0);
  EXPECT_EQ(FileSize("KVNMAIL.DAT"), 2 * 79);
  EXPECT_EQ(RunProgram(BuiltProgram("dailymaint")).exit_code, 0);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), kept);

  // The README's mend of a second name: the game's file gets a name of its
  // own, the next night ages it, and the backup keeps the old countries.
  const std::string own_name = LineMatching(kReadme, R"(    cp -p KVNPLAY\.DAT .*)");
  ASSERT_NE(own_name, "") << "no line in README.md that gives a file a name of its own";
  const std::string countries_before = Bytes(countries(3));
  WriteBytes("KVNPLAY.DAT", countries_before);
  ASSERT_EQ(link("KVNPLAY.DAT", "BACKUP.DAT"), 0);
  ASSERT_EQ(RunProgram(BuiltProgram("dailymaint")).exit_code, 5);
  WriteScript("mend", own_name.substr(4) + "\n");
  EXPECT_EQ(RunProgram("./mend").exit_code, 0);
  EXPECT_EQ(RunProgram(BuiltProgram("dailymaint")).exit_code, 0);
  EXPECT_NE(ReadBytes("KVNPLAY.DAT"), countries_before) << "aged";
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), countries_before) << "the backup as it was";
}

// The line of a rebuilt file that could not keep an attribute: a label that
// a night without the right to administer the system may read but not set.
TEST_F(GuideTest, TheLineOfAnAttributeThatCannotBeKeptIsTheNightsOwn) {
  WriteBytes("KVNPLAY.DAT", "");
  WriteBytes("KVNMAIL.DAT", Bytes(MakeMessage(1, 2, "kept", 1)));
  WriteBytes("KVNSPY.DAT", "");
  const std::string label = "a label";
  if (setxattr("KVNMAIL.DAT", "security.note", label.data(), label.size(), 0) != 0) {
    GTEST_SKIP() << "no security label can be set here";
  }
  test::RunOptions options;
  options.without_system_admin = true;
  const ProgramRun night = RunProgram(BuiltProgram("dailymaint"), options);
  EXPECT_EQ(night.exit_code, 5);
  const std::string shown =
      "dailymaint: cannot keep the extended attributes of KVNMAIL.DAT: access denied (code 5)";
  EXPECT_EQ(night.errors, shown + "\n");
  EXPECT_NE(kReadme.find(shown), std::string::npos) << "README.md does not show it";
  EXPECT_NE(kDailymaintPage.find(shown), std::string::npos) << "dailymaint(1) does not show it";
}

TEST_F(GuideTest, CtrlCEndsTheNightWith255AndTheCountriesDoneStayAged) {
  // No satellites, so that no draw sends a message first: the first write
  // is the first country going back to its file.
  const std::vector<PlayerRecord> countries = {MakeCountry(1, 0, 3, 7), MakeCountry(2, 0, 4, 8),
                                               MakeCountry(3, 0, 5, 9)};
  WriteRecords("KVNPLAY.DAT", countries);
  WriteBytes("KVNMAIL.DAT", "");
  WriteBytes("KVNSPY.DAT", "");
  PtyScreen screen;
  ASSERT_TRUE(screen.Start({BuiltProgram("dailymaint")},
                           PreloadEnvironment({"FAULT_OP=write", "FAULT_NTH=1", "FAULT_ACTION=stop",
                                               "FAULT_FIRED=stopped"})));
  // Held just before the first country is written back.
  const long end = PtyScreen::NowMs() + 5000;
  while (!(Exists("stopped") && ProcessState(screen.pid()) == 'T') && PtyScreen::NowMs() < end) {
    screen.Pump(5);
  }
  ASSERT_EQ(ProcessState(screen.pid()), 'T') << screen.Text();
  // The terminal turns Ctrl-C into SIGINT on its own time; the program goes
  // on only once the signal waits for it.
  screen.SendInterrupt();
  while (!SignalPending(screen.pid(), SIGINT) && PtyScreen::NowMs() < end) screen.Pump(1);
  ASSERT_TRUE(SignalPending(screen.pid(), SIGINT));
  kill(screen.pid(), SIGCONT);
  EXPECT_EQ(PtyScreen::ExitCode(screen.WaitExit()), 255);
  // The break is noticed at the dot of the country that was written.
  EXPECT_NE(screen.Text().find("Updating user records..^C"), std::string::npos) << screen.Text();

  const auto after = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_EQ(after.size(), 3u);
  PlayerRecord aged = countries[0];
  Store16(aged.SatsUsedToday, 0);
  Store16(aged.DaysSinceBid, 8);
  EXPECT_EQ(Bytes(after[0]), Bytes(aged)) << "the country done stays aged";
  EXPECT_EQ(Bytes(after[1]), Bytes(countries[1])) << "the others are untouched";
  EXPECT_EQ(Bytes(after[2]), Bytes(countries[2]));
}

TEST_F(GuideTest, TheRunTimeErrorExampleIsTheEditorsOwn) {
  ASSERT_EQ(sample::WriteConfiguration("KVNLOG.TXT"), 0);
  EditorRun run;
  ASSERT_TRUE(run.AwaitMenu());
  run.Line("a");
  ASSERT_TRUE(run.Await("Runtime error ")) << run.Text();
  EXPECT_EQ(run.ExitCode(), 2);
  const std::string& raw = run.Raw();
  const size_t at = raw.rfind("Runtime error ");
  const std::string report = raw.substr(at, raw.find_first_of("\r\n", at) - at);
  ASSERT_TRUE(std::regex_match(report, std::regex(R"(Runtime error 002 at 0103:[0-9A-F]{4}\.)")))
      << ::testing::PrintToString(report);
  EXPECT_NE(kReadme.find("\n    " + report + "\n"), std::string::npos)
      << "README.md gives another report than the editor:\n"
      << report;
  EXPECT_NE(kSyseditPage.find("\n.B " + report + "\n"), std::string::npos)
      << "sysedit(1) gives another report than the editor:\n"
      << report;

  // How the developers' guide and the manual page read its location.
  const std::string file_number = report.substr(21, 4);
  const std::string line_hex = report.substr(26, 4);
  const std::string line = std::to_string(std::stoi(line_hex, nullptr, 16));
  EXPECT_NE(kDevelopment.find("\n    " + report + "\n"), std::string::npos)
      << "docs/development.md reads another report";
  EXPECT_NE(kDevelopment.find("`" + file_number + ":" + line_hex + "` is line " + line +
                              " of `sysedit/list_screens.cc`"),
            std::string::npos);
  EXPECT_NE(kSyseditPage.find(file_number + " is sysedit/list_screens.cc\nand " + line_hex +
                              " its line " + line),
            std::string::npos);
}

TEST_F(GuideTest, TheTablesOfSourceFileNumbersAreTheReportsOwn) {
  // Every file of the editor and of the shared layer that has a number.
  UseProgramSourceIds(SyseditSourceIds());
  std::set<std::string> numbered;
  const std::filesystem::path source(KVN_SOURCE_DIR);
  for (const char* folder : {"common", "sysedit"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
      if (entry.path().extension() != ".cc") continue;
      const std::string name = entry.path().lexically_relative(source).string();
      if (SourceFileNumber(name.c_str()) != 0xFFFF) numbered.insert(name);
    }
  }
  ASSERT_FALSE(numbered.empty());
  struct Table {
    const char* document;
    const std::string& text;
    std::regex row;
  };
  const Table tables[] = {
      {"docs/development.md", kDevelopment,
       std::regex(R"(\| ([0-9A-F]{4}) \| ((?:[a-z_]+/)+[a-z_]+\.cc) )")},
      {"sysedit(1)", kSyseditPage,
       std::regex(R"(\n([0-9A-F]{4})  ((?:[a-z_]+/)+[a-z_]+\.cc)(?=\n))")},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.document);
    std::set<std::string> listed;
    // A row of the Markdown table holds two pairs; each match ends in front
    // of the next one.
    for (auto it = std::sregex_iterator(table.text.begin(), table.text.end(), table.row);
         it != std::sregex_iterator(); ++it) {
      const std::string number = (*it)[1];
      const std::string file = (*it)[2];
      EXPECT_EQ(SourceFileNumber(file.c_str()), std::stoi(number, nullptr, 16)) << file;
      listed.insert(file);
    }
    EXPECT_EQ(listed, numbered);
  }
}

TEST_F(GuideTest, TheConfigurationLineNamesTheLogTheEditorEmpties) {
  const std::string line = LineMatching(kReadme, R"( *printf '.*' > KVNDAT\.DAT)");
  ASSERT_NE(line, "") << "no KVNDAT.DAT line in README.md";
  WriteBytes("make-config", "#!/bin/sh\n" + line + "\n");
  chmod("make-config", 0755);
  ASSERT_EQ(RunProgram("./make-config").exit_code, 0);
  WriteBytes("KVNLOG.TXT", "Day 1 a line of the log\r\n");
  const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), "g\nx\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Deleting old log file."), std::string::npos) << run.output;
  EXPECT_EQ(FileSize("KVNLOG.TXT"), 0) << "the fourth line named the log";
}

TEST_F(GuideTest, TheScriptExampleListsThePlayersSetsTheMoneyAndLeaves) {
  const std::string line = LineMatching(kReadme, R"(    printf '.*' \| sysedit)");
  ASSERT_NE(line, "") << "no script example in README.md";
  std::string roff;  // the line as sysedit(1) holds it: a backslash is \e
  for (const char c : line.substr(4)) roff += c == '\\' ? std::string("\\e") : std::string(1, c);
  EXPECT_NE(kSyseditPage.find("\n" + roff + "\n"), std::string::npos)
      << "sysedit(1) gives another script";
  EXPECT_NE(kReadme.find("This lists the players, sets country 2's Money to 500 and leaves:\n\n" +
                         line + "\n"),
            std::string::npos)
      << "README.md says another thing of its script";

  ASSERT_EQ(sample::WriteSampleGame(), 0);
  auto expected = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_GE(expected.size(), 2u);
  Store16(expected[1].Money, 500);
  WriteBytes("script",
             "#!/bin/sh\n" + Replaced(line, "| sysedit", "| " + BuiltProgram("sysedit")) + "\n");
  chmod("script", 0755);
  const ProgramRun run = RunProgram("./script");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\nEND OF LIST\n"), std::string::npos) << run.output;
  EXPECT_EQ(Bytes(ReadRecords<PlayerRecord>("KVNPLAY.DAT")), Bytes(expected))
      << "country 2's Money, and nothing else";
}

TEST_F(GuideTest, TheEditorsManualPageExampleSetsTheMoney) {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  // The example's answers: what follows each prompt of its block.
  const size_t start = kSyseditPage.find(".nf\n", kSyseditPage.find(".SH EXAMPLES"));
  const size_t end = kSyseditPage.find(".fi\n", start);
  ASSERT_NE(start, std::string::npos);
  const std::string block = kSyseditPage.substr(start + 4, end - start - 4);
  std::string typed;
  std::string country;
  std::string money;
  const std::regex answer(R"((>|.*\? )(.*))");
  size_t from = 0;
  while (from < block.size()) {
    const size_t eol = block.find('\n', from);
    const std::string prompt_line = block.substr(from, eol - from);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(prompt_line, parts, answer)) << prompt_line;
    typed += parts[2].str() + "\n";
    if (parts[1] == "Country number? ") country = parts[2];
    if (parts[1] == "New money? ") money = parts[2];
    from = eol + 1;
  }
  ASSERT_NE(country, "");
  ASSERT_NE(money, "");
  const ProgramRun run = RunProgramWithInput(BuiltProgram("sysedit"), typed);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  for (const char* prompt : {"Country number? ", "Edit which? ", "New money? "}) {
    EXPECT_NE(run.output.find(prompt), std::string::npos) << prompt;
  }
  const auto players = ReadRecords<PlayerRecord>("KVNPLAY.DAT");
  ASSERT_GE(players.size(), static_cast<size_t>(std::stoi(country)));
  EXPECT_EQ(Load16(players[std::stoi(country) - 1].Money), std::stoi(money));
}

}  // namespace
}  // namespace kvn
