// The built programs on sparse files of a gibibyte and more, which the
// game's user can make in an instant: a read that lasts (a configuration or
// a log without a line end) ends at the break key or a SIGINT within a
// moment, and a record file of more records than a record number reaches
// is refused before any file is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "common/records/field_codec.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/editor_run.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::EditorRun;
using test::Exists;
using test::HasSanitizerReport;
using test::ProgramRun;
using test::PtyScreen;
using test::RunOptions;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

constexpr int64_t kGibibyte = int64_t{1} << 30;
constexpr int64_t kTebibyte = int64_t{1} << 40;

// Makes `name` a sparse file of `size` bytes: zeros, and no line end.
void MakeSparse(const char* name, int64_t size) {
  WriteBytes(name, "");
  ASSERT_EQ(truncate(name, static_cast<off_t>(size)), 0);
}

TEST(HugeFileTest, TheBreakKeyOrASigintEndsALongReadAtOnce) {
  struct Case {
    const char* name;
    const char* file;
    int64_t size;
    bool by_the_key;  // Ctrl-C on the terminal, or a SIGINT sent to the program
  } cases[] = {
      {"a configuration of 1 GiB, the break key", "KVNDAT.DAT", kGibibyte, true},
      {"a configuration of 1 TiB, SIGINT", "KVNDAT.DAT", kTebibyte, false},
      {"a log of 1 GiB shown by H, the break key", "GAME.LOG", kGibibyte, true},
      {"a log of 1 TiB shown by H, SIGINT", "GAME.LOG", kTebibyte, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
    MakeSparse(c.file, c.size);
    EditorRun run;
    ASSERT_TRUE(run.started());
    if (std::string(c.file) == "GAME.LOG") {
      ASSERT_TRUE(run.AwaitMenu());
      run.Line("h");
      ASSERT_TRUE(run.Await("\x1b[2J")) << "the view began";
    }
    run.screen().Pump(500);
    if (c.by_the_key) {
      run.screen().SendInterrupt();
    } else {
      ASSERT_EQ(kill(run.screen().pid(), SIGINT), 0);
    }
    // A generous bound, no measure of speed: the read itself would go on
    // for seconds (1 GiB) or hours (1 TiB).
    const int status = run.screen().WaitExit(3000);
    EXPECT_EQ(PtyScreen::ExitCode(status), 255) << "ended at once by the break key";
    EXPECT_NE(run.Raw().find("^C\r\n"), std::string::npos) << run.Text();
  }
}

// What a file looks like without reading all of it: a sparse file of many
// gigabytes is the same when its length, its blocks on the disk (none
// were written), its time of change and its first 64 KiB are (all of a
// small file).
struct Look {
  int64_t size = -1;
  int64_t blocks = -1;
  int64_t changed_ns = -1;
  std::string head;
  bool operator==(const Look&) const = default;
  friend void PrintTo(const Look& look, std::ostream* out) {
    *out << look.size << " bytes, " << look.blocks << " blocks, changed at " << look.changed_ns;
  }
};

std::map<std::string, Look> LookAtFolder() {
  std::map<std::string, Look> looks;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) continue;
    Look look;
    look.size = st.st_size;
    look.blocks = st.st_blocks;
    look.changed_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    std::ifstream in(name, std::ios::binary);
    look.head.resize(64 * 1024);
    in.read(look.head.data(), static_cast<std::streamsize>(look.head.size()));
    look.head.resize(static_cast<size_t>(in.gcount()));
    looks[name] = look;
  }
  return looks;
}

// 2,147,483,647 records are the most that a record number reaches: a file
// of more (a sparse one is enough), where a count would wrap and an append
// land on an earlier record, is refused before anything is written.
TEST(HugeFileTest, ARecordFilePastTheLastRecordNumberIsRefusedBeforeAnythingIsWritten) {
  constexpr int64_t kMost = 2147483647;
  struct Case {
    const char* name;
    const char* program;
    const char* file;
    int64_t record_size;
    int64_t records;
    const char* keys;
    const char* line;  // the batch program's failure line; nullptr: the report
  } cases[] = {
      {"the daily run, a message file past the last number", "dailymaint", "KVNMAIL.DAT", 79,
       kMost + 1, "",
       "dailymaint: cannot open KVNMAIL.DAT: it holds more records than a record number can "
       "reach (code 156)\n"},
      {"the daily run, a message file that the day's messages would take past it", "dailymaint",
       "KVNMAIL.DAT", 79, kMost - 5, "",
       "dailymaint: cannot open KVNMAIL.DAT: with this run's messages it would hold more records "
       "than a record number can reach (code 156)\n"},
      {"the daily run, a player file past the last number", "dailymaint", "KVNPLAY.DAT", 761,
       kMost + 1, "",
       "dailymaint: cannot open KVNPLAY.DAT: it holds more records than a record number can "
       "reach (code 156)\n"},
      {"the daily run, a spy file past the last number", "dailymaint", "KVNSPY.DAT", 6, kMost + 1,
       "",
       "dailymaint: cannot open KVNSPY.DAT: it holds more records than a record number can "
       "reach (code 156)\n"},
      {"the message list", "sysedit", "KVNMAIL.DAT", 79, kMost + 1, "e\n\nx\n", nullptr},
      {"adding a message", "sysedit", "KVNMAIL.DAT", 79, kMost + 1, "f\n-1\n1\n2\nNew\n \nx\n",
       nullptr},
      {"adding a message behind the last number", "sysedit", "KVNMAIL.DAT", 79, kMost,
       "f\n-1\n1\n2\nNew\n \nx\n", nullptr},
      {"changing a spy group", "sysedit", "KVNSPY.DAT", 6, kMost + 1, "d\n1\n7\n8\n9\nx\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Six countries, four of them with satellites.
    test::WriteGame(test::MakeStandardGame());
    ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
    ASSERT_EQ(truncate(c.file, static_cast<off_t>(c.records * c.record_size)), 0);
    const auto before = LookAtFolder();

    RunOptions options;
    const std::string keys = c.keys;
    options.input = &keys;
    options.env = test::FrozenClock();
    options.timeout_ms = 20000;
    const ProgramRun run = RunProgram(BuiltProgram(c.program), options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
    EXPECT_EQ(run.exit_code, 156) << run.output << run.errors;
    if (c.line != nullptr) {
      EXPECT_EQ(run.errors, c.line);
    } else {
      EXPECT_NE(run.output.find("Runtime error 156 at "), std::string::npos) << run.output;
    }
    EXPECT_EQ(LookAtFolder(), before) << "every file as it was";
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

}  // namespace
}  // namespace kvn
