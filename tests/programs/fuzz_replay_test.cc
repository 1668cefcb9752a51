// The replay tools that run the saved fuzz inputs in every build: every
// input named is replayed, by a relative path too, although the targets
// work in a scratch folder of their own; a path that cannot be read fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::ProgramRun;
using test::RunCommand;
using test::TempDir;
using test::WriteBytes;

TEST(FuzzReplayTest, RelativePathsAreReplayedWholeAndAMissingOneFails) {
  TempDir dir;
  ASSERT_EQ(mkdir("first", 0755), 0);
  ASSERT_EQ(mkdir("second", 0755), 0);
  WriteBytes("first/a", "KVNLOG.TXT");
  WriteBytes("first/b", "");
  WriteBytes("second/c", "game.log");
  WriteBytes("second/d", "SCRAP.");
  WriteBytes("lone", "x/y");
  // Each target that needs a real file works in its scratch folder; the
  // names after the first must still be found where they were given.
  for (const char* target : {"replay_file_name", "replay_text_file", "replay_record_file"}) {
    SCOPED_TRACE(target);
    const ProgramRun run = RunCommand({BuiltProgram(target), "first", "second", "lone"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, "replayed 5 inputs\n");

    const ProgramRun missing = RunCommand({BuiltProgram(target), "first", "nowhere"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.errors.find("cannot read nowhere"), std::string::npos) << missing.errors;
  }
}

}  // namespace
}  // namespace kvn
