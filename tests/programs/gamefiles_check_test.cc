// gamefiles check on the built program: a clean game gives nothing and 0;
// each fault planted in a game gives its finding's code (and no other) and
// the exit code of its severity; the JSON form parses as JSON with the same
// findings; the truncate line it gives mends a partial record; and check
// changes no file, also with a FIFO where a file should be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/files/game_lock.h"
#include "common/records/spy_message_records.h"
#include "tests/support/game_fixture.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/make_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::FolderState;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::RunGamefiles;
using test::TempDir;
using test::WriteBytes;
using test::WriteGameHere;
using test::WriteRecords;

namespace fs = std::filesystem;

// The codes of the findings in check's text output, one a line:
// "<file>: <severity>: <message>", as code@severity of the JSON form.
std::set<std::string> TextSeverities(const std::string& output) {
  // What comes back is the set of severity words, capture group 2 below, and neither codes nor
  // files. Two warnings leave one entry, so the caller compares the number of output lines as
  // well.
  std::set<std::string> found;
  // The closing \n is part of the match, so a last line without a line end is not found.
  // "KVNSPY.DAT: error: x\n" gives "error".
  const std::regex line(R"(([^\n]*): (error|warning): ([^\n]*)\n)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// The findings of check --json, each "code severity file", as python3's
// json module reads them.
std::set<std::string> JsonFindings(const std::string& json) {
  // The file goes one folder up because the caller compares the game's folder before and after
  // check. A file written into the current directory would itself show up as a change.
  WriteBytes("../findings.json", json);
  // Python's assertions carry the checks of form: one top key, exactly four keys a finding, a
  // known severity, a message that is not empty. A failed one ends the script with a nonzero exit
  // code. The message text is not printed, so the table does not compare it.
  const ProgramRun parsed =
      RunCommand({test::FindOnPath("python3"), "-c",
                  "import json, sys\n"
                  "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                  "assert list(doc) == ['findings'], doc\n"
                  "for f in doc['findings']:\n"
                  "    assert sorted(f) == ['code', 'file', 'message', 'severity'], f\n"
                  "    assert f['severity'] in ('error', 'warning'), f\n"
                  "    assert f['message'], f\n"
                  "    print(f['code'], f['severity'], f['file'])\n",
                  "../findings.json"});
  // EXPECT and not ASSERT, because ASSERT_EQ returns without a value and so does not compile in a
  // function that returns a set.
  EXPECT_EQ(parsed.exit_code, 0) << parsed.errors << json;
  std::set<std::string> findings;
  size_t start = 0;
  // Cuts the output at each newline; text after the last newline would be dropped, but print ends
  // every line with one. With no findings the output is empty and so is the set, which is what the
  // clean game expects.
  for (size_t end; (end = parsed.output.find('\n', start)) != std::string::npos; start = end + 1) {
    findings.insert(parsed.output.substr(start, end - start));
  }
  return findings;
}

void Plant(const char* name, const std::string& bytes) { WriteBytes(name, bytes); }

// One row of the table. The plant step runs inside a freshly written game folder, so its relative
// names mean the game's own files.
struct CheckCase {
  const char* name;
  std::function<void()> plant;
  std::set<std::string> findings;  // "code severity file"
  // In this table 0 goes with no finding, 1 with warnings alone and 2 with an error.
  int exit_code;
};

// The lambdas run when the test calls them, not when the table is built. An ASSERT that fails in
// one leaves just that lambda: the failure is recorded, but the test goes on with the half-planted
// game.
std::vector<CheckCase> Cases() {
  using sample::MakeMessage;
  using sample::MakeSpy;
  return {
      {"a clean game", [] {}, {}, 0},
      {"a missing message file",
       [] { fs::remove("KVNMAIL.DAT"); },
       {"missing-file error KVNMAIL.DAT"},
       2},
      {"a second name in another letter case",
       [] { Plant("kvnplay.dat", ReadBytes("KVNPLAY.DAT")); },
       {"name-twins warning KVNPLAY.DAT"},
       1},
      {"a data file that is a link",
       [] {
         // The records stay readable behind the link, so the finding can come from nothing but the
         // kind of the entry.
         fs::rename("KVNSPY.DAT", "spies");
         fs::create_symlink("spies", "KVNSPY.DAT");
       },
       {"symbolic-link error KVNSPY.DAT"},
       2},
      {"a FIFO in a data file's place",
       [] {
         // Nothing opens the other end of this FIFO, so a plain blocking open for reading would
         // hang the run instead of giving a finding.
         fs::remove("KVNSPY.DAT");
         ASSERT_EQ(mkfifo("KVNSPY.DAT", 0600), 0);
       },
       {"not-a-file error KVNSPY.DAT"},
       2},
      {"a data file with two names",
       [] { fs::create_hard_link("KVNPLAY.DAT", "other-name"); },
       {"several-names error KVNPLAY.DAT"},
       2},
      {"a partial record",
       [] { Plant("KVNMAIL.DAT", ReadBytes("KVNMAIL.DAT") + "abc"); },
       {"partial-record error KVNMAIL.DAT"},
       2},
      {"a read-only data file",
       [] { test::MakeReadOnly("KVNSPY.DAT"); },
       {"read-only error KVNSPY.DAT"},
       2},
      {"more records than a record number names",
       [] {
         const int fd = open("KVNSPY.DAT", O_WRONLY);
         // 6 * 2^31 is 12,884,901,888 bytes. Both factors are 64 bits wide because neither 2^31
         // nor the product fits a 32-bit int.
         ASSERT_EQ(ftruncate(fd, int64_t{6} * (int64_t{1} << 31)), 0);  // sparse
         close(fd);
       },
       {"too-many-records error KVNSPY.DAT"},
       2},
      {"countries the editor cannot reach",
       [] {
         const int fd = open("KVNPLAY.DAT", O_WRONLY);
         // 761 * 32768 is 24,936,448 bytes, and the bytes added read as zeros. This case expects a
         // warning, where the oversized spy file above expects an error.
         ASSERT_EQ(ftruncate(fd, int64_t{761} * 32768), 0);
         close(fd);
       },
       {"countries-beyond-editor warning KVNPLAY.DAT"},
       1},
      {"a data file the game's user cannot write",
       [] {
         // Giving files to user 4321 needs root. KVNPLAY.DAT is left out on purpose of the case;
         // KVNDAY.DAT is left out too, yet no finding is expected for it.
         for (const char* name : {"KVNDAT.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNLOG.TXT"}) {
           ASSERT_EQ(chown(name, 4321, 4321), 0);
         }
         ASSERT_EQ(chmod("KVNPLAY.DAT", 0644), 0);  // root's, read only to the others
       },
       {"game-user-cannot-use warning KVNPLAY.DAT"},
       1},
      {"a game folder open to everyone",
       [] { ASSERT_EQ(chmod(".", 0755), 0); },
       {"folder-open-to-others warning ."},
       1},
      {"a stale SCRAP", [] { Plant("SCRAP", "half a copy"); }, {"stale-scrap warning SCRAP"}, 1},
      {"a folder named SCRAP",
       [] { fs::create_directory("SCRAP"); },
       {"scrap-in-the-way error SCRAP"},
       2},
      {"a folder in the day file's place",
       [] {
         // The file has to go first, since create_directory does not replace a plain file.
         fs::remove("KVNDAY.DAT");
         fs::create_directory("KVNDAY.DAT");
       },
       {"day-file-in-the-way error KVNDAY.DAT"},
       2},
      {"a copy left by a restore",
       [] { Plant("KVNMAIL.DAT.restore", "x"); },
       {"restore-copy-left warning KVNMAIL.DAT.restore"},
       1},
      {"no configuration",
       [] { fs::remove("KVNDAT.DAT"); },
       {"config-missing warning KVNDAT.DAT"},
       1},
      {"a configuration that is a link",
       [] {
         // A configuration behind a link is an error with exit code 2, while the case above, with
         // no configuration at all, is a warning with 1.
         fs::rename("KVNDAT.DAT", "config");
         fs::create_symlink("config", "KVNDAT.DAT");
       },
       {"symbolic-link error KVNDAT.DAT"},
       2},
      {"lines ended by LF alone",
       [] { Plant("KVNDAT.DAT", "Kalvorn\n\n\nKVNLOG.TXT\n"); },
       {"config-lf-only warning KVNDAT.DAT"},
       1},
      {"an empty log name",
       [] { ASSERT_EQ(sample::WriteConfiguration(""), 0); },
       {"log-name-empty warning KVNDAT.DAT"},
       1},
      {"a log outside the game's folder",
       [] { ASSERT_EQ(sample::WriteConfiguration("../GAME.LOG"), 0); },
       {"log-name-outside warning ../GAME.LOG"},
       1},
      {"a log that is a link",
       [] {
         // The same kind of link that is an error for a data file or the configuration is a
         // warning for the log, under a code of its own.
         fs::rename("KVNLOG.TXT", "log");
         fs::create_symlink("log", "KVNLOG.TXT");
       },
       {"log-not-a-file warning KVNLOG.TXT"},
       1},
      {"a log the game's user may not write",
       [] {
         // The configuration and the three data files change owner and the log does not, which
         // makes the log the one file reported.
         ASSERT_EQ(chown("KVNDAT.DAT", 4321, 4321), 0);
         for (const char* name : {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT"}) {
           ASSERT_EQ(chown(name, 4321, 4321), 0);
         }
       },
       {"log-not-writable warning KVNLOG.TXT"},
       1},
      {"messages to and from nowhere, and a deleted one that goes anyway",
       [] {
         // MakeMessage takes the sender, then the receiver. The sample messages stay in front, so
         // the findings come from the four added ones.
         auto messages = sample::SampleMessages();
         // Country 99 does not exist, which gives message-to-nowhere; the sender -3 on the next
         // line gives message-from-nowhere.
         messages.push_back(MakeMessage(2, 99, "to nobody"));
         messages.push_back(MakeMessage(-3, 1, "from nobody"));
         // Sender 0 is accepted for a message. The next one is marked deleted by its receiver -1,
         // so its unknown sender 77 is not expected to be reported either.
         messages.push_back(MakeMessage(0, 1, "automatic"));
         messages.push_back(MakeMessage(77, -1, "deleted"));
         WriteRecords("KVNMAIL.DAT", messages);
       },
       {"message-to-nowhere warning KVNMAIL.DAT", "message-from-nowhere warning KVNMAIL.DAT"},
       1},
      {"spy groups from and in nowhere, and a dead one",
       [] {
         // The arguments are the home country, the country the group is in, and the number alive.
         // Home 0 is a fault here, although 0 is a valid sender of a message.
         auto spies = sample::SampleSpies();
         spies.push_back(MakeSpy(0, 1, 3));
         spies.push_back(MakeSpy(1, 12, 3));
         // With 0 alive the group is expected to give no finding, though neither 50 nor 60 is a
         // country of the game.
         spies.push_back(MakeSpy(50, 60, 0));
         WriteRecords("KVNSPY.DAT", spies);
       },
       {"spy-from-nowhere warning KVNSPY.DAT", "spy-in-nowhere warning KVNSPY.DAT"},
       1},
  };
}

TEST(GamefilesCheckTest, EachPlantedFaultGivesItsFindingAndExitCode) {
  for (const CheckCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, with the game one level down, so that helper files can be put
    // in ".." without touching the game.
    TempDir dir;
    fs::create_directory("game");
    fs::current_path("game");
    WriteGameHere();
    c.plant();
    // Taken after the fault is planted, so the comparison at the end covers what the two runs of
    // check do and not the planting.
    const auto before = FolderState(".");
    const ProgramRun text = RunGamefiles({"check"});
    EXPECT_EQ(text.exit_code, c.exit_code) << text.output << text.errors;
    // Findings, errors among them, belong on the standard output; the error stream has to stay
    // empty even when the exit code is 2.
    EXPECT_EQ(text.errors, "");
    const ProgramRun json = RunGamefiles({"check", "--json"});
    EXPECT_EQ(json.exit_code, c.exit_code);
    // The folder's own path stands for "." in the table.
    std::set<std::string> found;
    // The string is a copy, since elements of a set cannot be changed in place.
    for (std::string finding : JsonFindings(json.output)) {
      // The leading space ties the match to the whole file column: "... warning /t/game" becomes
      // "... warning .", while a path that goes on below the folder stays as it is.
      const std::string path = " " + fs::current_path().string();
      if (finding.ends_with(path)) finding.replace(finding.size() - path.size(), path.size(), " .");
      found.insert(finding);
    }
    EXPECT_EQ(found, c.findings) << json.output;
    std::set<std::string> severities;
    for (const std::string& finding : c.findings) {
      // Takes the word between the first and the last space. In "name-twins warning KVNPLAY.DAT"
      // these are at 10 and 18, so substr(11, 7) gives "warning". A file name with a space in the
      // table would break this.
      severities.insert(
          finding.substr(finding.find(' ') + 1, finding.rfind(' ') - finding.find(' ') - 1));
    }
    EXPECT_EQ(TextSeverities(text.output), severities) << text.output;
    // Both sets above swallow duplicates; the count of lines is what catches a finding given
    // twice.
    EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\n'),
              static_cast<long>(c.findings.size()))
        << "one line a finding:\n"
        << text.output;
    EXPECT_EQ(FolderState("."), before) << "check changes nothing";
    // Leaves the game's folder before dir is destroyed at the end of this turn of the loop.
    fs::current_path("..");
  }
}

TEST(GamefilesCheckTest, ALockHeldNowIsAWarningAndTheLockIsNotKept) {
  TempDir dir;
  WriteGameHere();
  GameLock holder;
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken);
  // The lock is held by the test's process while check runs as a process of its own, as with a
  // real second program.
  const ProgramRun held = RunGamefiles({"check"});
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_NE(held.output.find(": warning: a program holds the game's lock now"), std::string::npos)
      << held.output;
  UnlockGame(holder);
  EXPECT_EQ(RunGamefiles({"check"}).exit_code, 0);
  // Taking the lock again shows that neither run of check left it held.
  ASSERT_EQ(TryLockGame(holder), GameLockState::kTaken) << "check let the lock go";
  UnlockGame(holder);
}

TEST(GamefilesCheckTest, ThePartialRecordsLineSaysHowToMendIt) {
  TempDir dir;
  WriteGameHere();
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  // If the file did not hold whole records to begin with, the three bytes added below would not
  // make a partial record of 3 bytes.
  ASSERT_EQ(mail.size() % kMessageRecordSize, 0u);
  WriteBytes("KVNMAIL.DAT", mail + "abc");
  const ProgramRun run = RunGamefiles({"check"});
  std::smatch mend;
  // Group 1 is the command to run. The matches point into run.output, so run has to live as long
  // as mend is used; the ASSERT keeps the test from running an empty command.
  ASSERT_TRUE(std::regex_search(run.output, mend,
                                std::regex("partial record of 3 bytes[^\n]*: (truncate -s [0-9]+ "
                                           "KVNMAIL\\.DAT)\n")))
      << run.output;
  // The command is run exactly as printed, from the game's folder, so its file name has to work
  // there without any editing.
  ASSERT_EQ(RunCommand({"/bin/sh", "-c", mend[1].str()}).exit_code, 0);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), mail);
  EXPECT_EQ(RunGamefiles({"check"}).exit_code, 0);
}

}  // namespace
}  // namespace kvn
