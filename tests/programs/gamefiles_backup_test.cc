// gamefiles backup on the built program: a snapshot holds the game's files
// byte for byte with a MANIFEST that sha256sum -c accepts; a full disk
// leaves no snapshot; links at DEST, at the snapshot's name, in the game's
// folder and in a stale partial folder are never written or read through;
// --keep removes this game's oldest snapshots and nothing else; a locked
// game is waited for, and the break key ends the wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gamefiles/manifest.h"
#include "tests/support/game_fixture.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/make_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

// Drives gamefiles backup against a real game on disk and judges it by what is left in the
// backups' folder, the exit code and the exact warning or error line. The fixture puts game and
// backups side by side and works from inside the game, so "../" names reach the neighbours that
// must stay untouched. Most snapshot checks go through ExpectWholeSnapshot, which compares a
// snapshot with the game as it is at that moment. A frozen clock makes snapshot names predictable,
// and locks taken by the test itself stand in for other running programs.
extern char** environ;

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::FindOnPath;
using test::FolderState;
using test::FrozenAt;
using test::kGameFiles;
using test::NamesIn;
using test::ProgramRun;
using test::ReadBytes;
using test::ReadUntil;
using test::RunCommand;
using test::RunGamefiles;
using test::RunOptions;
using test::Started;
using test::StartGamefiles;
using test::TempDir;
using test::WaitExit;
using test::WriteBytes;
using test::WriteGameHere;

namespace fs = std::filesystem;

// A game in ./game and a folder for its backups in ./backups; the current
// directory is the game's.
class BackupTest : public ::testing::Test {
 protected:
  // The order matters: both folders are made in the temporary directory, then the game's becomes
  // the current one, and only then is the game written.
  void SetUp() override {
    fs::create_directory("game");
    fs::create_directory("backups");
    // Set outright because the mode create_directory gives depends on the umask, and a DEST that
    // other users may write is refused.
    ASSERT_EQ(chmod("backups", 0700), 0);
    fs::current_path("game");
    WriteGameHere();
  }
  // An absolute path, so it means the same folder before and after the change of directory.
  std::string Backups() const { return dir_.path() + "/backups"; }
  // DEST goes before the extra arguments: Backup({"--keep", "2"}) runs "backup <backups> --keep
  // 2".
  ProgramRun Backup(const std::vector<std::string>& more = {}, RunOptions options = {}) {
    std::vector<std::string> arguments = {"backup", Backups()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunGamefiles(arguments, options);
  }
  // Built before SetUp runs, which is why the relative names there land in the temporary
  // directory.
  TempDir dir_;
};

// Fixes the time the program sees, and with it the snapshot's name: "2026-12-22 04:30:00" gives
// 20261222T043000Z.
RunOptions At(const std::string& when) {
  RunOptions options;
  options.env = FrozenAt(when);
  return options;
}

// The snapshot `folder` holds exactly the game's files named, byte for byte,
// with a MANIFEST of this program's form that sha256sum -c accepts.
void ExpectWholeSnapshot(const std::string& folder, const std::vector<std::string>& files) {
  SCOPED_TRACE(folder);
  std::vector<std::string> expected = files;
  expected.push_back("MANIFEST");
  // The vectors are compared in order, and callers list the files in the game's order, not the
  // alphabet's.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(folder), expected);
  // The bare name is the game's own file, so the caller must still be in the game's folder and
  // must not have changed the game since the backup.
  for (const std::string& name : files) EXPECT_EQ(ReadBytes(folder + "/" + name), ReadBytes(name));
  Manifest manifest;
  std::string why;
  // A failed ASSERT leaves this helper only; the test that called it runs on.
  ASSERT_TRUE(ParseManifest(ReadBytes(folder + "/MANIFEST"), manifest, why)) << why;
  EXPECT_EQ(manifest.folder, fs::current_path().string());
  ASSERT_EQ(manifest.entries.size(), files.size());
  for (const ManifestEntry& entry : manifest.entries) {
    // The entry is held against the game's file, not the copy: the manifest records the original's
    // owner and mode, while the copy itself may have a tighter mode.
    struct stat st;
    ASSERT_EQ(stat(entry.name.c_str(), &st), 0) << entry.name;
    EXPECT_EQ(entry.size, st.st_size) << entry.name;
    // The mask drops the file type bits, leaving permissions with setuid, setgid and sticky.
    EXPECT_EQ(entry.mode, st.st_mode & 07777) << entry.name;
    EXPECT_EQ(entry.uid, st.st_uid) << entry.name;
    EXPECT_EQ(entry.gid, st.st_gid) << entry.name;
  }
  // $1 is left unquoted so that the empty value vanishes instead of becoming a file name. The
  // plain pass would only warn about a malformed line, which the empty standard error rules out;
  // --strict turns it into a failure.
  for (const char* strict : {"", "--strict"}) {
    const ProgramRun check =
        RunCommand({"/bin/sh", "-c", "cd \"$0\" && exec sha256sum -c $1 MANIFEST", folder, strict});
    EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
    EXPECT_EQ(check.errors, "");
  }
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the snapshot is its maker's alone";
}

TEST_F(BackupTest, TheSnapshotHoldsTheGameByteForByteWithAManifestThatSha256sumAccepts) {
  // Owner, group and mode are set to values unlike those of a file the test just made, so a
  // manifest that recorded the copy's values would not match. Giving a file away needs root.
  ASSERT_EQ(chown("KVNMAIL.DAT", 4321, 54321), 0);
  ASSERT_EQ(chmod("KVNMAIL.DAT", 0660), 0);
  const auto game = FolderState(".");
  const ProgramRun run = Backup({}, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.output + run.errors, "");
  EXPECT_EQ(NamesIn(Backups()), std::vector<std::string>{"20261222T043000Z"});
  ExpectWholeSnapshot(Backups() + "/20261222T043000Z", kGameFiles);
  // NamesIn lists the MANIFEST too, so it must be 0600 like the copies, even the one made from a
  // 0660 file.
  for (const std::string& name : NamesIn(Backups() + "/20261222T043000Z")) {
    struct stat st;
    ASSERT_EQ(stat((Backups() + "/20261222T043000Z/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(FolderState("."), game) << "the game is only read";

  // A second in the same second gets a name of its own.
  EXPECT_EQ(Backup({}, At("2026-12-22 04:30:00")).exit_code, 0);
  EXPECT_EQ(NamesIn(Backups()),
            (std::vector<std::string>{"20261222T043000Z", "20261222T043000Z-2"}));
}

TEST_F(BackupTest, TheOptionalFilesAreLeftOutWhenMissingAndALogElsewhereWithAWarning) {
  fs::remove("KVNDAY.DAT");
  ASSERT_EQ(sample::WriteConfiguration("../OTHER.LOG"), 0);
  WriteBytes("../OTHER.LOG", "not the game's");
  const ProgramRun run = Backup({}, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0);
  // The whole of standard error is compared: the missing KVNDAY.DAT gets no warning, the log
  // outside the folder gets one.
  EXPECT_EQ(run.errors,
            "gamefiles: warning: the log ../OTHER.LOG is not backed up: its name is no plain "
            "name of a file in the game's folder\n");
  ExpectWholeSnapshot(Backups() + "/20261222T043000Z",
                      {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAT.DAT"});
}

// Each row's DEST is refused for a reason of its own, and the folders are checked afterwards for
// anything left inside.
TEST_F(BackupTest, NoDestThatAnotherUserCouldChangeIsTaken) {
  fs::create_directory("../elsewhere");
  // The link's target would pass by itself, being private and the runner's own, so the refusal
  // must come from the link.
  ASSERT_EQ(chmod("../elsewhere", 0700), 0);
  fs::create_symlink(dir_.path() + "/elsewhere", "../linked");
  fs::create_directory("../open");
  // The sticky bit stops users from removing each other's files but not from adding their own, so
  // such a folder is still refused.
  ASSERT_EQ(chmod("../open", 01777), 0);
  fs::create_directory("../theirs");
  ASSERT_EQ(chmod("../theirs", 0700), 0);
  ASSERT_EQ(chown("../theirs", 4321, 4321), 0);
  fs::create_directory("inside");
  ASSERT_EQ(chmod("inside", 0700), 0);
  WriteBytes("../a-file", "x");
  // Taken after "inside" is made, so that folder is part of the state to be kept.
  const auto game = FolderState(".");
  const struct {
    const char* name;
    std::string dest;
    std::string line;
  } cases[] = {
      {"a link", dir_.path() + "/linked", "it is a symbolic link (code 5)"},
      {"a folder others may write", dir_.path() + "/open", "other users may write it (code 5)"},
      {"another user's folder", dir_.path() + "/theirs",
       "it belongs to another user, who may write it (code 5)"},
      {"the game's folder", ".", "it is the game's folder or inside it (code 5)"},
      {"inside the game's folder", "inside/", "it is the game's folder or inside it (code 5)"},
      {"inside, by another way", "../game/inside", "it is the game's folder or inside it (code 5)"},
      {"a file", dir_.path() + "/a-file", "it is not a folder (code 5)"},
      {"missing", dir_.path() + "/missing", "file not found (code 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunGamefiles({"backup", c.dest});
    // The exit code is derived from the row's own message: 2 where it says (code 2), otherwise 5.
    EXPECT_EQ(run.exit_code, c.line.find("(code 2)") != std::string::npos ? 2 : 5);
    EXPECT_EQ(run.errors, "gamefiles: cannot back up into " + c.dest + ": " + c.line + "\n");
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(NamesIn("../elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(NamesIn("../open"), std::vector<std::string>{});
  EXPECT_EQ(NamesIn("inside"), std::vector<std::string>{});
  EXPECT_EQ(FolderState("."), game);
}

TEST_F(BackupTest, ALinkAtTheSnapshotsNameIsNeverWrittenThrough) {
  fs::create_directory("../target");
  fs::create_symlink(dir_.path() + "/target", Backups() + "/20261222T043000Z");
  // With a link at the plain name and a file at -2, the first free name is -3. The program must
  // count both as taken, without looking at what they are.
  WriteBytes(Backups() + "/20261222T043000Z-2", "a file of that name");
  const ProgramRun run = Backup({}, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(NamesIn(Backups()), (std::vector<std::string>{"20261222T043000Z", "20261222T043000Z-2",
                                                          "20261222T043000Z-3"}));
  EXPECT_TRUE(fs::is_symlink(Backups() + "/20261222T043000Z"));
  EXPECT_EQ(NamesIn("../target"), std::vector<std::string>{}) << "nothing went through the link";
  EXPECT_EQ(ReadBytes(Backups() + "/20261222T043000Z-2"), "a file of that name");
  ExpectWholeSnapshot(Backups() + "/20261222T043000Z-3", kGameFiles);
}

TEST_F(BackupTest, WhatIsNoPlainFileOfTheGameIsNeverReadThrough) {
  WriteBytes("../secret", "root's secret");
  const struct {
    const char* name;
    const char* file;
    // Puts the row's obstacle in place of the file, just before the backup runs.
    std::function<void()> plant;
    const char* line;
  } cases[] = {
      {"a data file that links elsewhere", "KVNPLAY.DAT",
       [&] {
         fs::remove("KVNPLAY.DAT");
         fs::create_symlink(dir_.path() + "/secret", "KVNPLAY.DAT");
       },
       "gamefiles: cannot back up KVNPLAY.DAT: it is a symbolic link (code 5)\n"},
      {"a configuration that links elsewhere", "KVNDAT.DAT",
       [&] {
         fs::remove("KVNDAT.DAT");
         fs::create_symlink(dir_.path() + "/secret", "KVNDAT.DAT");
       },
       "gamefiles: cannot back up KVNDAT.DAT: it is a symbolic link (code 5)\n"},
      {"a FIFO that nobody writes", "KVNSPY.DAT",
       [] {
         fs::remove("KVNSPY.DAT");
         // Opening a FIFO for reading normally blocks until someone writes, so a backup that
         // opened it like a plain file could hang here.
         ASSERT_EQ(mkfifo("KVNSPY.DAT", 0600), 0);
       },
       "gamefiles: cannot back up KVNSPY.DAT: it is not a plain file (code 5)\n"},
      {"a missing record file", "KVNMAIL.DAT", [] { fs::remove("KVNMAIL.DAT"); },
       "gamefiles: cannot back up KVNMAIL.DAT: file not found (code 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = c.file + std::string(".kept");
    // Saves the good file before the obstacle replaces it, so every row starts from a complete
    // game.
    fs::copy_file(c.file, kept, fs::copy_options::overwrite_existing);
    c.plant();
    const ProgramRun run = Backup();
    EXPECT_EQ(run.exit_code, std::string(c.line).find("code 2") != std::string::npos ? 2 : 5);
    EXPECT_EQ(run.errors, c.line);
    EXPECT_EQ(NamesIn(Backups()), std::vector<std::string>{}) << "no snapshot, no partial folder";
    // fs::remove deletes a link itself, not its target, and merely returns false in the row where
    // the file is already gone.
    fs::remove(c.file);
    fs::rename(kept, c.file);
  }

  // A log that links elsewhere is left out, with a warning.
  fs::remove("KVNLOG.TXT");
  fs::create_symlink(dir_.path() + "/secret", "KVNLOG.TXT");
  const ProgramRun run = Backup({}, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors,
            "gamefiles: warning: the log KVNLOG.TXT is not backed up: it is a symbolic link\n");
  ExpectWholeSnapshot(Backups() + "/20261222T043000Z",
                      {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAY.DAT", "KVNDAT.DAT"});
}

TEST_F(BackupTest, AKilledBackupsFolderGoesAtTheNextOneAndARunningOnesStays) {
  const std::string dead = Backups() + "/.20261221T043000Z.partial-4000000";
  fs::create_directory(dead);
  WriteBytes(dead + "/KVNPLAY.DAT", "half");
  WriteBytes("../outside", "kept");
  // A recursive delete that followed links would reach ../outside from here.
  fs::create_symlink(dir_.path() + "/outside", dead + "/KVNMAIL.DAT");
  const std::string running = Backups() + "/.20261222T042959Z.partial-4000001";
  fs::create_directory(running);
  // O_CLOEXEC keeps the descriptor out of the backup started below; an inherited one would share
  // this lock.
  const int held = open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock is what tells the two partial folders apart: this one counts as running and stays,
  // while the other has no holder and is removed.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  fs::create_directory(Backups() + "/.not-a-partial");
  const ProgramRun run = Backup({}, At("2026-12-22 04:30:00"));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // A leading dot sorts before digits, so the hidden folders come first.
  EXPECT_EQ(NamesIn(Backups()), (std::vector<std::string>{".20261222T042959Z.partial-4000001",
                                                          ".not-a-partial", "20261222T043000Z"}));
  EXPECT_EQ(ReadBytes("../outside"), "kept") << "the link in it was removed, not followed";
  close(held);
}

// Snapshots made one a second from 04:30:00 on.
void BackUpAtSeconds(
    BackupTest& test, int from, int to, const std::vector<std::string>& more,
    const std::function<ProgramRun(const std::vector<std::string>&, RunOptions)>& backup) {
  (void)test;
  // `to` is excluded: 0, 3 makes the snapshots of 04:30:00, :01 and :02. Values must stay below 60
  // to be valid seconds.
  for (int second = from; second < to; ++second) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-12-22 04:30:%02d", second);
    const ProgramRun run = backup(more, At(when));
    // Ends the series at the first failure, but returns only to the calling test, which continues.
    ASSERT_EQ(run.exit_code, 0) << run.errors;
  }
}

TEST_F(BackupTest, KeepRemovesTheOldestSnapshotsOfThisGameAndNothingElse) {
  // Backup is a protected member, out of reach of the free function above, so the test hands it
  // over as a callable.
  const auto backup = [this](const std::vector<std::string>& more, RunOptions options) {
    return Backup(more, options);
  };
  BackUpAtSeconds(*this, 0, 3, {}, backup);
  // What is not this game's snapshot stays, whatever its name.
  fs::create_directory(Backups() + "/20200101T000000Z");
  WriteBytes(Backups() + "/20200101T000000Z/notes", "an operator's");
  fs::create_directory(Backups() + "/20200101T000001Z");
  std::string other = ReadBytes(Backups() + "/20261222T043000Z/MANIFEST");
  // Skips the nine characters of "# folder " and swaps only the path after them, leaving a
  // manifest that differs from a genuine one just in the game it names.
  other.replace(other.find("# folder ") + 9, fs::current_path().string().size(), "/srv/other");
  WriteBytes(Backups() + "/20200101T000001Z/MANIFEST", other);
  WriteBytes(Backups() + "/20200101T000002Z", "a file");
  fs::create_directory(Backups() + "/old-things");

  // The run at :03 finds four snapshots and removes :00 and :01; the run at :04 then removes :02,
  // leaving :03 and :04.
  BackUpAtSeconds(*this, 3, 5, {"--keep", "2"}, backup);
  EXPECT_EQ(NamesIn(Backups()),
            (std::vector<std::string>{"20200101T000000Z", "20200101T000001Z", "20200101T000002Z",
                                      "20261222T043003Z", "20261222T043004Z", "old-things"}));
  // The same second's later snapshot is the newer one.
  EXPECT_EQ(Backup({"--keep=1"}, At("2026-12-22 04:30:04")).exit_code, 0);
  EXPECT_EQ(NamesIn(Backups()),
            (std::vector<std::string>{"20200101T000000Z", "20200101T000001Z", "20200101T000002Z",
                                      "20261222T043004Z-2", "old-things"}));
}

// A tmpfs of `options` in a private mount namespace at ../small, made
// only for the run of `script` there; "" when none can be made here.
ProgramRun InSmallFileSystem(const std::string& options, const std::string& script) {
  // The mount disappears with the namespace when the script ends, so whatever has to be seen on it
  // must be printed by the script. ../small must exist beforehand. Exit code 99 marks a failed
  // mount.
  return RunCommand({FindOnPath("unshare"), "-m", "/bin/sh", "-c",
                     "mount -t tmpfs -o " + options + " tmpfs ../small || exit 99\n" + script});
}

TEST_F(BackupTest, AFullDiskLeavesNoSnapshotThatRestoreWouldTake) {
  fs::create_directory("../small");
  // A trial run that does nothing but mount: any failure means the machine does not allow it, and
  // the test is skipped rather than failed.
  if (InSmallFileSystem("size=64k", "true").exit_code != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m as root): not tried";
  }
  // Enough messages that the disk fills up inside a file at most sizes.
  std::vector<MessageRecord> messages;
  for (int i = 0; i < 600; ++i) messages.push_back(sample::MakeMessage(1, 2, "a message"));
  test::WriteRecords("KVNMAIL.DAT", messages);
  // Prints the backup's exit code, then each entry left on the small disk, hidden ones included,
  // and marks those whose manifest verifies. The -e test drops a pattern that matched nothing.
  // Error text goes to ../errors, outside the small disk, so the full disk cannot swallow it.
  const std::string script =
      "chmod 700 ../small\n\"$G\" backup ../small 2>../errors; echo \"rc=$?\"\n"
      "cd ../small && for d in * .[!.]*; do [ -e \"$d\" ] || continue; echo \"entry=$d\"\n"
      "  (cd \"$d\" && sha256sum -c --strict MANIFEST >/dev/null 2>&1) && echo \"whole=$d\"\n"
      "done\n";
  int whole = 0, full = 0;
  std::vector<std::string> sizes;
  // Grows the disk from 4k to 96k in steps of 4k, 24 sizes, to move the point where space runs out
  // through the files being written.
  for (int k = 4; k <= 96; k += 4) sizes.push_back("size=" + std::to_string(k) + "k");
  // Limits the number of files instead of the bytes, so creating a file or folder fails rather
  // than writing to it.
  for (int inodes = 2; inodes <= 9; ++inodes)
    sizes.push_back("nr_inodes=" + std::to_string(inodes));
  for (const std::string& size : sizes) {
    SCOPED_TRACE(size);
    const ProgramRun run =
        InSmallFileSystem(size, "G=" + BuiltProgram("gamefiles") + "\n" + script);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::smatch rc;
    ASSERT_TRUE(std::regex_search(run.output, rc, std::regex("rc=([0-9]+)\n"))) << run.output;
    if (rc[1] == "0") {
      ++whole;
      // The back reference demands that the one entry present is also the one that verifies; a
      // leftover partial folder would add a line and break the match.
      EXPECT_TRUE(
          std::regex_match(run.output, std::regex("rc=0\nentry=(2026[0-9T]+Z)\nwhole=\\1\n")))
          << run.output;
    } else {
      ++full;
      EXPECT_EQ(rc[1], "101") << ReadBytes("../errors");
      // An exact comparison: any entry still on the disk would have printed a line after the exit
      // code.
      EXPECT_EQ(run.output, "rc=101\n") << "nothing left behind, snapshot or partial folder";
      EXPECT_TRUE(std::regex_match(ReadBytes("../errors"),
                                   std::regex("gamefiles: cannot [^\n]*: disk write error "
                                              "\\(code 101\\)\n")))
          << ReadBytes("../errors");
    }
  }
  // Both counts must be above zero, or the loop would have tested only one of its two branches.
  EXPECT_GT(full, 0) << "the disk was never full";
  EXPECT_GT(whole, 0) << "the disk was never large enough";
}

constexpr char kWaiting[] =
    "gamefiles: another program is working on this game; waiting up to 10 minutes\n";

TEST_F(BackupTest, ALockedGameIsWaitedForAndTheBackupGoesOnOnceItIsFree) {
  // The lock is on the game's folder itself. The child does not inherit this descriptor, so its
  // own attempt to lock the folder meets the one held here.
  const int holder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  Started backup = StartGamefiles({"backup", Backups()});
  // Reading the line first proves that the backup has reached its wait; without it, the empty
  // folder checked next might only mean that the program had not started yet.
  EXPECT_EQ(ReadUntil(backup.errors, kWaiting), kWaiting);
  EXPECT_EQ(NamesIn(Backups()), std::vector<std::string>{}) << "nothing while it waits";
  // Closing the only descriptor releases the lock, which lets the backup continue.
  close(holder);
  EXPECT_EQ(WaitExit(backup.pid), 0);
  close(backup.errors);
  // The clock is not frozen here, so the name is taken from the listing, and the count is asserted
  // first because element 0 is read next.
  ASSERT_EQ(NamesIn(Backups()).size(), 1u);
  ExpectWholeSnapshot(Backups() + "/" + NamesIn(Backups())[0], kGameFiles);
}

TEST_F(BackupTest, TheBreakKeyEndsTheWaitWith255AndNothingMade) {
  const int holder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  Started backup = StartGamefiles({"backup", Backups()});
  EXPECT_EQ(ReadUntil(backup.errors, kWaiting), kWaiting);
  const auto sent = std::chrono::steady_clock::now();
  // SIGINT is the signal a terminal sends for the break key. The lock stays held until after the
  // exit, so the signal is what ends the wait.
  kill(backup.pid, SIGINT);
  EXPECT_EQ(WaitExit(backup.pid), 255);
  // Ten seconds leaves room for a slow machine yet is far below the ten minutes the wait could
  // last.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
  // The program has exited by now, so this reads whatever it wrote after the waiting line, up to
  // the end of the stream.
  EXPECT_EQ(ReadUntil(backup.errors, "\n"), "") << "no line behind the wait's";
  close(backup.errors);
  close(holder);
  EXPECT_EQ(NamesIn(Backups()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvn
