// The built programs in a game folder that other users share: the game's
// own user can plant symbolic links there and writes the configuration,
// and the operator runs the day as root, or as a user in the game's group,
// under any umask. No program writes through a link, hands a file to a
// user who could not have had it, or leaves its scratch copy in the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Bytes;
using test::Exists;
using test::FileSize;
using test::HasSanitizerReport;
using test::MakeReadOnly;
using test::PatternBytes;
using test::ProgramRun;
using test::ReadBytes;
using test::RunOptions;
using test::RunProgram;
using test::StandardGame;
using test::TempDir;
using test::WriteBytes;

// A file as another user could see it: its bytes (or its link's text) and
// its attributes.
struct FileState {
  bool exists = false;
  bool link = false;
  std::string bytes;
  uint32_t mode = 0, uid = 0, gid = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& name) {
  FileState state;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return state;
  state.exists = true;
  state.link = S_ISLNK(st.st_mode);
  state.mode = st.st_mode & 07777;
  state.uid = st.st_uid;
  state.gid = st.st_gid;
  if (state.link) {
    char target[4096];
    const ssize_t n = readlink(name.c_str(), target, sizeof target);
    state.bytes.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    state.bytes = ReadBytes(name);
  }
  return state;
}

// A fresh folder with the game folder "game" in it, which becomes the
// current directory, and the folder "outside" beside it.
class GameFolder {
 public:
  GameFolder() {
    if (mkdir("game", 0755) != 0 || mkdir("outside", 0755) != 0 || chdir("game") != 0) {
      ADD_FAILURE() << "cannot lay out the game folder";
    }
  }
  std::string Outside(const std::string& name) const { return root_.path() + "/outside/" + name; }
  const std::string& root() const { return root_.path(); }

 private:
  TempDir root_;
};

// The standard game without satellites, so that no run depends on the clock.
StandardGame QuietGame() {
  StandardGame game = test::MakeStandardGame();
  for (PlayerRecord& country : game.countries) Store16(country.Satelites, 0);
  return game;
}

// What a good run leaves of the messages and spy groups.
std::string KeptMessages(const StandardGame& game) {
  std::string kept;
  for (const MessageRecord& m : game.messages) {
    if (Load16(m.ToCountry) != kDeletedAddressee) kept += Bytes(m);
  }
  return kept;
}

std::string KeptSpies(const StandardGame& game) {
  std::string kept;
  for (const SpyRecord& s : game.spies) {
    if (Load16(s.NumberAlive) != kDeadGroup) kept += Bytes(s);
  }
  return kept;
}

ProgramRun RunBuilt(const std::string& program, RunOptions options = {},
                    const std::string& keys = "") {
  options.input = &keys;
  const ProgramRun run = RunProgram(BuiltProgram(program), options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
  return run;
}

bool EndsWithReport(const ProgramRun& run, int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  return run.output.find(text) != std::string::npos && run.exit_code == code;
}

// A SCRAP planted by another user is removed, a link itself and never what
// it points to, and the rebuild goes on; only a folder stops it.
TEST(SharedFolderTest, APlantedScrapIsRemovedAndNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const GameFolder&)> plant;
    int code;
  } cases[] = {
      {"a link to a root file outside the game",
       [](const GameFolder& f) { ASSERT_EQ(symlink(f.Outside("secret").c_str(), "SCRAP"), 0); }, 0},
      {"a link to nothing",
       [](const GameFolder& f) { ASSERT_EQ(symlink(f.Outside("none").c_str(), "SCRAP"), 0); }, 0},
      {"a link to a folder",
       [](const GameFolder& f) { ASSERT_EQ(symlink(f.Outside("").c_str(), "SCRAP"), 0); }, 0},
      {"a read-only copy of an earlier run",
       [](const GameFolder&) {
         WriteBytes("SCRAP", "stale");
         MakeReadOnly("SCRAP");
       },
       0},
      {"a folder",
       [](const GameFolder&) {
         ASSERT_EQ(mkdir("SCRAP", 0755), 0);
         WriteBytes("SCRAP/inside", "kept");
       },
       5},
  };
  const StandardGame game = QuietGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    WriteBytes(folder.Outside("secret"), "root's own bytes");
    ASSERT_EQ(chmod(folder.Outside("secret").c_str(), 0600), 0);
    const FileState secret = StateOf(folder.Outside("secret"));
    test::WriteGame(game);
    c.plant(folder);

    const ProgramRun run = RunBuilt("dailymaint");
    EXPECT_EQ(run.exit_code, c.code) << run.errors;
    EXPECT_EQ(StateOf(folder.Outside("secret")), secret) << "the target is never touched";
    EXPECT_FALSE(Exists(folder.Outside("none"))) << "nothing is made through a link";
    if (c.code == 0) {
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), KeptMessages(game));
      EXPECT_EQ(ReadBytes("KVNSPY.DAT"), KeptSpies(game));
      EXPECT_FALSE(StateOf("KVNMAIL.DAT").link);
      EXPECT_FALSE(Exists("SCRAP"));
    } else {
      EXPECT_EQ(run.errors, "dailymaint: cannot create SCRAP: access denied (code 5)\n");
      EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), Bytes(game.messages));
      EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(game.spies));
      EXPECT_EQ(ReadBytes("SCRAP/inside"), "kept");
    }
  }
}

// A data file that is a link is refused for writing by every program, and
// what it points to stays as it was.
TEST(SharedFolderTest, ALinkedDataFileIsRefusedWith5AndItsTargetStays) {
  struct Case {
    const char* program;
    const char* file;
    std::string keys;
    const char* line;  // the failure line of a batch program
  } cases[] = {
      {"dailymaint", "KVNPLAY.DAT", "",
       "dailymaint: cannot open KVNPLAY.DAT: it is a symbolic link (code 5)"},
      {"dailymaint", "KVNMAIL.DAT", "",
       "dailymaint: cannot open KVNMAIL.DAT: it is a symbolic link (code 5)"},
      {"dailymaint", "KVNSPY.DAT", "",
       "dailymaint: cannot open KVNSPY.DAT: it is a symbolic link (code 5)"},
      {"initfiles", "KVNMAIL.DAT", "",
       "initfiles: cannot create KVNMAIL.DAT: it is a symbolic link (code 5)"},
      {"sysedit", "KVNSPY.DAT", "d\n1\n7\n8\n9\nx\n", nullptr},
      {"sysedit", "KVNPLAY.DAT", "a\n", nullptr},
  };
  const StandardGame game = QuietGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.file + " a link");
    GameFolder folder;
    test::WriteGame(game);
    ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
    const std::string target = folder.Outside(c.file);
    ASSERT_EQ(rename(c.file, target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), c.file), 0);
    const FileState before = StateOf(target);

    const ProgramRun run = RunBuilt(c.program, {}, c.keys);
    if (c.line != nullptr) {
      EXPECT_EQ(run.exit_code, 5);
      EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
    } else {
      EXPECT_TRUE(EndsWithReport(run, 5)) << run.output;
    }
    EXPECT_EQ(StateOf(target), before);
    EXPECT_TRUE(StateOf(c.file).link) << "nothing is renamed over the link";
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

TEST(SharedFolderTest, ALinkedLogIsShownButNeverEmptied) {
  struct Case {
    const char* name;
    const char* target;  // in the folder outside the game
    bool target_exists;
    std::string keys;
    int code;
  } cases[] = {
      {"G on a link to a file", "game.log", true, "g\nx\n", 5},
      {"H on a link to a file", "game.log", true, "h\nx\n", 0},
      {"G on a link to nothing", "none.log", false, "g\nx\n", 5},
      {"H on a link to nothing", "none.log", false, "h\nx\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
    const std::string target = folder.Outside(c.target);
    if (c.target_exists) WriteBytes(target, "first\r\nsecond\r\n");
    ASSERT_EQ(symlink(target.c_str(), "GAME.LOG"), 0);
    const FileState before = StateOf(target);

    const ProgramRun run = RunBuilt("sysedit", {}, c.keys);
    if (c.code == 0) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find(">h\nfirst\nsecond\n"), std::string::npos) << run.output;
    } else {
      EXPECT_TRUE(EndsWithReport(run, c.code)) << run.output;
    }
    EXPECT_EQ(StateOf(target), before);
    EXPECT_TRUE(StateOf("GAME.LOG").link);
  }
}

// The log's name is the fourth line of KVNDAT.DAT, which belongs to the
// game's user (here nobody, 65534): an editor run as root empties or makes
// only a log that this user could have.
TEST(SharedFolderTest, TheLogIsEmptiedOrMadeOnlyWhereTheConfigurationsOwnerCould) {
  constexpr uint32_t kNobody = 65534;
  struct Case {
    const char* name;
    const char* log;
    std::string keys;
    std::function<void()> prepare;
    int code;
    std::optional<FileState> after;  // nullopt: the log as it was
  } cases[] = {
      {"G on a root file", "ROOT.TXT", "g\nx\n",
       [] {
         WriteBytes("ROOT.TXT", "root's");
         ASSERT_EQ(chmod("ROOT.TXT", 0644), 0);
       },
       5, std::nullopt},
      {"G on a log of the game's user", "GAME.LOG", "g\nx\n",
       [] {
         WriteBytes("GAME.LOG", "lines\r\n");
         ASSERT_EQ(chown("GAME.LOG", kNobody, 0), 0);
         ASSERT_EQ(chmod("GAME.LOG", 0644), 0);
       },
       0, FileState{true, false, "", 0644, kNobody, 0}},
      {"G on a log of the game's user's group", "GAME.LOG", "g\nx\n",
       [] {
         WriteBytes("GAME.LOG", "lines\r\n");
         ASSERT_EQ(chown("GAME.LOG", 0, kNobody), 0);
         ASSERT_EQ(chmod("GAME.LOG", 0660), 0);
       },
       0, FileState{true, false, "", 0660, 0, kNobody}},
      {"G on a root log that others may write", "GAME.LOG", "g\nx\n",
       [] {
         WriteBytes("GAME.LOG", "lines\r\n");
         ASSERT_EQ(chmod("GAME.LOG", 0666), 0);
       },
       0, FileState{true, false, "", 0666, 0, 0}},
      {"G on a missing log in root's folder", "NEW.LOG", "g\nx\n", [] {}, 5, std::nullopt},
      {"H on a missing log in root's folder", "NEW.LOG", "h\nx\n", [] {}, 5, std::nullopt},
      {"G on a missing log in the game's user's folder", "LOGS/NEW.LOG", "g\nx\n",
       [] {
         ASSERT_EQ(mkdir("LOGS", 0755), 0);
         ASSERT_EQ(chown("LOGS", kNobody, kNobody), 0);
       },
       0, FileState{true, false, "", 0644, kNobody, kNobody}},
      {"H on a missing log in the game's user's folder", "LOGS/NEW.LOG", "h\nx\n",
       [] {
         ASSERT_EQ(mkdir("LOGS", 0755), 0);
         ASSERT_EQ(chown("LOGS", kNobody, kNobody), 0);
       },
       0, FileState{true, false, "", 0644, kNobody, kNobody}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    ASSERT_EQ(sample::WriteConfiguration(c.log), 0);
    ASSERT_EQ(chown("KVNDAT.DAT", kNobody, kNobody), 0);
    c.prepare();
    const FileState before = StateOf(c.log);

    RunOptions options;
    options.umask = 022;
    const ProgramRun run = RunBuilt("sysedit", options, c.keys);
    if (c.code == 0) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
    } else {
      EXPECT_TRUE(EndsWithReport(run, c.code)) << run.output;
    }
    EXPECT_EQ(StateOf(c.log), c.after.value_or(before));
  }

  // The rule binds only an editor with more rights than the file's owner:
  // run on the operator's own configuration, G empties the same root file.
  GameFolder folder;
  ASSERT_EQ(sample::WriteConfiguration("ROOT.TXT"), 0);
  WriteBytes("ROOT.TXT", "root's");
  EXPECT_EQ(RunBuilt("sysedit", {}, "g\nx\n").exit_code, 0);
  EXPECT_EQ(FileSize("ROOT.TXT"), 0);
}

// The operator runs the day as a user of the game's group (4000), on the
// game's files, which belong to the game's user (4001): the copies could
// not be given back to that user, so the files are not replaced. The
// operator's own files keep the game's group.
TEST(SharedFolderTest, ARunThatCannotKeepTheOwnerLeavesTheFilesAsTheyWere) {
  constexpr uint32_t kGameGroup = 4000;
  constexpr uint32_t kGameUser = 4001;
  constexpr uint32_t kOperator = 4002;
  struct Case {
    const char* name;
    uint32_t owner;
    int code;
  } cases[] = {
      {"the game's user's files", kGameUser, 5},
      {"the operator's own files in the game's group", kOperator, 0},
  };
  const StandardGame game = QuietGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    ASSERT_EQ(chmod(folder.root().c_str(), 0755), 0) << "the operator must reach the game";
    ASSERT_EQ(chown(".", kGameUser, kGameGroup), 0);
    ASSERT_EQ(chmod(".", 0770), 0);
    test::WriteGame(game);
    for (const char* name : {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT", "KVNDAY.DAT"}) {
      ASSERT_EQ(chown(name, c.owner, kGameGroup), 0);
      ASSERT_EQ(chmod(name, 0660), 0);
    }
    const FileState mail = StateOf("KVNMAIL.DAT");
    const FileState spies = StateOf("KVNSPY.DAT");

    RunOptions options;
    options.user = kOperator;
    options.groups = {kOperator, kGameGroup};
    const ProgramRun run = RunBuilt("dailymaint", options);
    EXPECT_EQ(run.exit_code, c.code) << run.errors;
    if (c.code != 0) {
      EXPECT_EQ(run.errors,
                "dailymaint: cannot keep the owner of KVNMAIL.DAT: access denied (code 5)\n");
      EXPECT_EQ(StateOf("KVNMAIL.DAT"), mail);
      EXPECT_EQ(StateOf("KVNSPY.DAT"), spies);
    } else {
      EXPECT_EQ(run.errors, "");
      FileState rebuilt = mail;
      rebuilt.bytes = KeptMessages(game);
      EXPECT_EQ(StateOf("KVNMAIL.DAT"), rebuilt);
      rebuilt = spies;
      rebuilt.bytes = KeptSpies(game);
      EXPECT_EQ(StateOf("KVNSPY.DAT"), rebuilt);
    }
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

// A umask of 0222 takes every write bit from the files a program makes: a
// copy that fails must still go, and must not stop the next run.
TEST(SharedFolderTest, AUmaskWithoutWriteBitsLeavesNoScrapInTheWay) {
  GameFolder folder;
  const StandardGame game = QuietGame();
  test::WriteGame(game);
  ASSERT_EQ(chmod("KVNMAIL.DAT", 0640), 0);
  // A message file that ends in part of a record cannot be rebuilt.
  const std::string partial = PatternBytes(3);
  WriteBytes("KVNMAIL.DAT", Bytes(game.messages) + partial);

  RunOptions options;
  options.umask = 0222;
  const ProgramRun failed = RunBuilt("dailymaint", options);
  EXPECT_EQ(failed.exit_code, 100) << failed.errors;
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), Bytes(game.messages) + partial);
  EXPECT_FALSE(Exists("SCRAP")) << "the failed copy is removed";
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), KeptSpies(game)) << "the next copy was made";

  ASSERT_EQ(truncate("KVNMAIL.DAT", static_cast<off_t>(Bytes(game.messages).size())), 0);
  const ProgramRun next = RunBuilt("dailymaint", options);
  EXPECT_EQ(next.exit_code, 0) << next.errors;
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), KeptMessages(game));
  EXPECT_EQ(StateOf("KVNMAIL.DAT").mode, 0640u) << "the original's bits, not the umask's";
  EXPECT_FALSE(Exists("SCRAP"));
}

}  // namespace
}  // namespace kvn
