// The built daily run on files that say through an access control list or
// extended attributes who may use them: a rebuilt message or spy file keeps
// them exactly, or is not rebuilt at all. Run in the test's folder under
// /tmp, a file system that keeps both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/file_attributes.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::AccessListOf;
using test::BuiltProgram;
using test::Bytes;
using test::Exists;
using test::ExtendedAttributesOf;
using test::ProgramRun;
using test::ReadBytes;
using test::RunAttributeTool;
using test::RunOptions;
using test::StandardGame;
using test::TempDir;

constexpr uid_t kGameUser = 65534;
const char* const kRebuilt[] = {"KVNMAIL.DAT", "KVNSPY.DAT"};

// All that says who may use a file.
struct Access {
  uint32_t mode = 0, uid = 0, gid = 0;
  std::string list;  // as getfacl shows it
  std::map<std::string, std::string> extended;
  bool operator==(const Access&) const = default;
};

void PrintTo(const Access& access, std::ostream* out) {
  *out << "mode " << std::oct << access.mode << std::dec << ", owner " << access.uid << ":"
       << access.gid << "\n"
       << access.list;
  for (const auto& [name, value] : access.extended) *out << name << " (" << value.size() << ")\n";
}

Access AccessOf(const std::string& name) {
  Access access;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return access;
  access.mode = st.st_mode & 07777;
  access.uid = st.st_uid;
  access.gid = st.st_gid;
  access.list = AccessListOf(name);
  access.extended = ExtendedAttributesOf(name);
  return access;
}

void Apply(const std::string& tool, const std::vector<std::string>& arguments) {
  bool ok = false;
  RunAttributeTool(tool, arguments, &ok);
  EXPECT_TRUE(ok) << tool << " " << ::testing::PrintToString(arguments);
}

// Whether `uid` may open `name` for writing, as the game running as that
// user would.
bool WritableBy(uid_t uid, const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
    const int fd = open(name.c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard game without satellites, so that no run depends on the clock.
StandardGame QuietGame() {
  StandardGame game = test::MakeStandardGame();
  for (PlayerRecord& country : game.countries) Store16(country.Satelites, 0);
  return game;
}

// What a good run leaves of the file `name`.
std::string Kept(const StandardGame& game, const std::string& name) {
  std::string kept;
  if (name == "KVNMAIL.DAT") {
    for (const MessageRecord& m : game.messages) {
      if (Load16(m.ToCountry) != kDeletedAddressee) kept += Bytes(m);
    }
  } else {
    for (const SpyRecord& s : game.spies) {
      if (Load16(s.NumberAlive) != kDeadGroup) kept += Bytes(s);
    }
  }
  return kept;
}

ProgramRun RunTheNight(const RunOptions& options = {}) {
  const ProgramRun run = test::RunProgram(BuiltProgram("dailymaint"), options);
  EXPECT_FALSE(run.timed_out);
  return run;
}

class KeptAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::WhyNoAccessLists();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir_;
};

TEST_F(KeptAttributesTest, ARebuiltFileKeepsItsAccessListAndAttributes) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> on_each;
    std::function<void()> on_folder;  // once the files are made
  } cases[] = {
      {"root's files with an entry that lets the game's user write, and a note",
       [](const std::string& file) {
         Apply("setfacl", {"-m", "u:65534:rw", file});
         Apply("setfattr", {"-n", "user.note", "-v", "the game's", file});
       },
       [] {}},
      {"files without a list in a folder with a default list", [](const std::string&) {},
       [] {
         Apply("setfacl", {"-d", "-m", "u:65534:rwx,o::rwx", "."});
       }},
      {"the game's user's files with an entry for the operator's group, and a default list",
       [](const std::string& file) {
         ASSERT_EQ(chown(file.c_str(), kGameUser, kGameUser), 0);
         Apply("setfacl", {"-m", "g:4000:r,m::rw", file});
       },
       [] {
         Apply("setfacl", {"-d", "-m", "u:4002:rwx", "."});
       }},
  };
  const StandardGame game = QuietGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    test::WriteGame(game);
    std::map<std::string, Access> before;
    for (const char* name : kRebuilt) {
      c.on_each(name);
      before[name] = AccessOf(name);
    }
    c.on_folder();

    const ProgramRun night = RunTheNight();
    EXPECT_EQ(night.exit_code, 0) << night.errors;
    EXPECT_EQ(night.errors, "");
    for (const char* name : kRebuilt) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadBytes(name), Kept(game, name)) << "rebuilt";
      EXPECT_EQ(AccessOf(name), before[name]);
    }
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

// The rebuilt file is still the game's to write: what the night is for.
TEST_F(KeptAttributesTest, TheGamesUserStillWritesARootFileThatItsListLetsItWrite) {
  ASSERT_EQ(chmod(".", 0755), 0);
  test::WriteGame(QuietGame());
  for (const char* name : kRebuilt) {
    Apply("setfacl", {"-m", "u:65534:rw", name});
    ASSERT_TRUE(WritableBy(kGameUser, name)) << name << " before the night";
  }
  const ProgramRun night = RunTheNight();
  EXPECT_EQ(night.exit_code, 0) << night.errors;
  for (const char* name : kRebuilt) EXPECT_TRUE(WritableBy(kGameUser, name)) << name;
}

// A label that the run may read but not set: rather than lose it, the run
// leaves both files as they were, says so, and removes its copy.
TEST_F(KeptAttributesTest, AnAttributeThatCannotBeKeptLeavesTheFilesAsTheyWere) {
  const StandardGame game = QuietGame();
  test::WriteGame(game);
  std::map<std::string, Access> before;
  for (const char* name : kRebuilt) {
    Apply("setfacl", {"-m", "u:65534:rw", name});
    Apply("setfattr", {"-n", "user.note", "-v", "the game's", name});
    bool labelled = false;
    RunAttributeTool("setfattr", {"-n", "security.note", "-v", "a label", name}, &labelled);
    if (!labelled) GTEST_SKIP() << "this test cannot set a security label here";
    before[name] = AccessOf(name);
  }

  RunOptions options;
  options.without_system_admin = true;
  const ProgramRun night = RunTheNight(options);
  EXPECT_EQ(night.exit_code, 5);
  EXPECT_EQ(night.errors,
            "dailymaint: cannot keep the extended attributes of KVNMAIL.DAT: access denied (code "
            "5)\n");
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), Bytes(game.messages));
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), Bytes(game.spies));
  for (const char* name : kRebuilt) EXPECT_EQ(AccessOf(name), before[name]) << name;
  EXPECT_FALSE(Exists("SCRAP"));
  EXPECT_FALSE(Exists("KVNDAY.DAT")) << "the steps that do not depend on it still ran";

  // With the right to set it, the next night keeps it.
  const ProgramRun next = RunTheNight();
  EXPECT_EQ(next.exit_code, 0) << next.errors;
  for (const char* name : kRebuilt) {
    EXPECT_EQ(ReadBytes(name), Kept(game, name));
    EXPECT_EQ(AccessOf(name), before[name]) << name;
  }
}

}  // namespace
}  // namespace kvn
