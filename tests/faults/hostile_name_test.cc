// The built programs in a game folder whose names the game's own user can
// change at any moment, run by an operator who may be root: a name is
// looked at once, on the descriptor it is then used through, so that what
// is put in its place later (a symbolic link, a FIFO) lends it nothing; a
// FIFO, a socket or a device is no file (and never holds a program up); and
// a file with a second name (a hard link: a root file linked into the
// folder, an operator's cp -al backup) is read but never changed in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/daily_fixture.h"
#include "tests/support/editor_run.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::EditorRun;
using test::Exists;
using test::HasSanitizerReport;
using test::ProgramRun;
using test::ReadBytes;
using test::RunOptions;
using test::RunProgram;
using test::StandardGame;
using test::TempDir;
using test::WriteBytes;

constexpr uint32_t kNobody = 65534;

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

 private:
  TempDir root_;
};

// The standard game without satellites, so that no run depends on the clock.
StandardGame QuietGame() {
  StandardGame game = test::MakeStandardGame();
  for (PlayerRecord& country : game.countries) Store16(country.Satelites, 0);
  return game;
}

// The game with a configuration naming GAME.LOG, and the log.
void WriteWholeGame() {
  test::WriteGame(QuietGame());
  ASSERT_EQ(sample::WriteConfiguration("GAME.LOG"), 0);
  WriteBytes("GAME.LOG", "first\r\nsecond\r\n");
}

ProgramRun RunBuilt(const std::string& program, const std::string& keys = "",
                    int timeout_ms = test::kDefaultRunTimeoutMs) {
  RunOptions options;
  options.input = &keys;
  options.timeout_ms = timeout_ms;
  const ProgramRun run = RunProgram(BuiltProgram(program), options);
  EXPECT_FALSE(run.timed_out) << program << " was held up";
  EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
  return run;
}

bool EndsWithReport(const std::string& output, int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  return output.find(text) != std::string::npos;
}

// Every plain file of the current folder by name, with its bytes.
std::map<std::string, std::string> PlainFiles() {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : test::FolderContents()) {
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[name] = bytes;
  }
  return files;
}

// The configuration belongs to the game's user (nobody), who swaps it for a
// link to a root file once root's editor has read it. The log actions go by
// the owner that the editor read it with, not by the file now in its place.
TEST(HostileNameTest, TheConfigurationsOwnerIsTheOneItWasReadWith) {
  struct Case {
    const char* name;
    const char* log;
    bool log_exists;
    const char* choice;
  } cases[] = {
      {"G on a root file", "ROOT.TXT", true, "g"},
      {"H on a missing log in root's folder", "NEW.LOG", false, "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    ASSERT_EQ(sample::WriteConfiguration(c.log), 0);
    ASSERT_EQ(chown("KVNDAT.DAT", kNobody, kNobody), 0);
    if (c.log_exists) WriteBytes(c.log, "root's own lines\r\n");
    // A configuration of root's, for the link to point to.
    WriteBytes(folder.Outside("root.cfg"), ReadBytes("KVNDAT.DAT"));

    EditorRun run;
    ASSERT_TRUE(run.AwaitMenu());
    ASSERT_EQ(symlink(folder.Outside("root.cfg").c_str(), "KVNDAT.NEW"), 0);
    ASSERT_EQ(rename("KVNDAT.NEW", "KVNDAT.DAT"), 0);
    run.Line(c.choice);
    EXPECT_EQ(run.ExitCode(), 5) << run.Text();
    EXPECT_TRUE(EndsWithReport(run.Raw(), 5)) << run.Text();
    if (c.log_exists) {
      EXPECT_EQ(ReadBytes(c.log), "root's own lines\r\n") << "the root file is untouched";
    } else {
      EXPECT_FALSE(Exists(c.log)) << "no file is made for root";
    }
  }
}

// A FIFO that the game's user holds open would hold a reader up for good.
TEST(HostileNameTest, AFifoInPlaceOfTheConfigurationOrTheLogIsNoFile) {
  struct Case {
    const char* name;
    const char* fifo;
    bool held;  // another program holds it open, so that an open never fails
    const char* keys;
    int code;
  } cases[] = {
      {"the configuration", "KVNDAT.DAT", true, "x\n", 0},
      {"the log, emptied", "GAME.LOG", true, "g\nx\n", 5},
      {"the log, shown", "GAME.LOG", true, "h\nx\n", 5},
      {"the log that nobody reads, emptied", "GAME.LOG", false, "g\nx\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteWholeGame();
    std::remove(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo, 0666), 0);
    const int held = c.held ? open(c.fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;

    const ProgramRun run = RunBuilt("sysedit", c.keys, 10000);
    EXPECT_EQ(run.exit_code, c.code) << run.output;
    if (c.code == 0) {
      EXPECT_EQ(run.output, "Cant find KVNDAT.DAT!!!\n");
    } else {
      EXPECT_TRUE(EndsWithReport(run.output, c.code)) << run.output;
    }
    if (held >= 0) close(held);
  }
}

// A socket in the game's folder: the host refuses to open it as a file.
TEST(HostileNameTest, ASocketInPlaceOfADataFileIsNoFile) {
  struct Case {
    const char* program;
    const char* file;
    const char* keys;
    const char* line;  // the batch program's failure line
  } cases[] = {
      {"dailymaint", "KVNPLAY.DAT", "",
       "dailymaint: cannot open KVNPLAY.DAT: it is not a regular file (code 5)\n"},
      {"initfiles", "KVNSPY.DAT", "",
       "initfiles: cannot create KVNSPY.DAT: it is not a regular file (code 5)\n"},
      {"sysedit", "KVNPLAY.DAT", "a\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.file + " a socket");
    TempDir dir;
    WriteWholeGame();
    std::remove(c.file);
    const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, c.file, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const ProgramRun run = RunBuilt(c.program, c.keys);
    EXPECT_EQ(run.exit_code, 5) << run.output << run.errors;
    if (c.line != nullptr) {
      EXPECT_EQ(run.errors, c.line);
    } else {
      EXPECT_TRUE(EndsWithReport(run.output, 5)) << run.output;
    }
    close(bound);
  }
}

// The game's user swaps the name between a plain file and a FIFO that it
// holds open, as fast as it can, while the editor starts and shows the log
// again and again: whatever the editor finds, it finds it once, and it is
// never held up.
TEST(HostileNameTest, AFifoSwappedInWhileTheEditorLooksNeverHoldsItUp) {
  struct Case {
    const char* name;
    const char* file;
    const char* keys;
    std::set<int> codes;
  } cases[] = {
      {"the configuration at start-up", "KVNDAT.DAT", "x\n", {0}},
      {"the log shown by H", "GAME.LOG", "h\nx\n", {0, 5}},
  };
  constexpr int kStarts = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteWholeGame();
    ASSERT_EQ(rename(c.file, "plain.alt"), 0);
    ASSERT_EQ(mkfifo("fifo.alt", 0666), 0);
    const int held = open("fifo.alt", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(link("plain.alt", c.file), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      for (bool fifo = true; !stop; fifo = !fifo) {
        if (link(fifo ? "fifo.alt" : "plain.alt", "swap.tmp") == 0) rename("swap.tmp", c.file);
      }
    });
    int found = 0;
    int refused = 0;
    for (int i = 0; i < kStarts && !testing::Test::HasFailure(); ++i) {
      const ProgramRun run = RunBuilt("sysedit", c.keys, 5000);
      EXPECT_EQ(c.codes.count(run.exit_code), 1u)
          << "start " << i << ": exit " << run.exit_code << ", signal " << run.signal << "\n"
          << run.output << run.errors;
      const bool was_fifo = run.output.find("Cant find KVNDAT.DAT!!!") != std::string::npos ||
                            EndsWithReport(run.output, 5);
      ++(was_fifo ? refused : found);
    }
    stop = true;
    swapper.join();
    close(held);
    EXPECT_GT(found, 0) << "the plain file was found";
    EXPECT_GT(refused, 0) << "the FIFO was met";
  }
}

// A second name made as root (an ordinary user may link only its own
// files here): every program refuses to change the file in place, and the
// other name keeps every byte.
TEST(HostileNameTest, AFileWithASecondNameIsNeverChangedInPlace) {
  struct Case {
    const char* name;
    const char* program;
    const char* file;
    const char* keys;
    const char* line;  // the batch program's failure line
  } cases[] = {
      {"the daily run's countries", "dailymaint", "KVNPLAY.DAT", "",
       "dailymaint: cannot open KVNPLAY.DAT: it has 2 names; a change would reach them all "
       "(code 5)\n"},
      {"the daily run's messages", "dailymaint", "KVNMAIL.DAT", "",
       "dailymaint: cannot open KVNMAIL.DAT: it has 2 names; a change would reach them all "
       "(code 5)\n"},
      {"the daily run's spies", "dailymaint", "KVNSPY.DAT", "",
       "dailymaint: cannot open KVNSPY.DAT: it has 2 names; a change would reach them all "
       "(code 5)\n"},
      {"the initializer", "initfiles", "KVNSPY.DAT", "",
       "initfiles: cannot create KVNSPY.DAT: it has 2 names; a change would reach them all "
       "(code 5)\n"},
      {"the country editor", "sysedit", "KVNPLAY.DAT", "b\n1\n9\n500\n0\nx\n", nullptr},
      {"changing a spy group", "sysedit", "KVNSPY.DAT", "d\n1\n7\n8\n9\nx\n", nullptr},
      {"adding a spy group", "sysedit", "KVNSPY.DAT", "d\n-1\n7\n8\n9\n \nx\n", nullptr},
      {"changing a message", "sysedit", "KVNMAIL.DAT", "f\n1\n7\n8\nChanged\nx\n", nullptr},
      {"adding a message", "sysedit", "KVNMAIL.DAT", "f\n-1\n7\n8\nNew\n \nx\n", nullptr},
      {"emptying the log", "sysedit", "GAME.LOG", "g\nx\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder;
    WriteWholeGame();
    const std::string other = folder.Outside("second.name");
    ASSERT_EQ(link(c.file, other.c_str()), 0);
    const std::string before = ReadBytes(c.file);

    const ProgramRun run = RunBuilt(c.program, c.keys);
    EXPECT_EQ(run.exit_code, 5) << run.output << run.errors;
    if (c.line != nullptr) {
      EXPECT_EQ(run.errors, c.line);
    } else {
      EXPECT_TRUE(EndsWithReport(run.output, 5)) << run.output;
    }
    EXPECT_EQ(ReadBytes(other), before) << "the other name keeps every byte";
    EXPECT_EQ(ReadBytes(c.file), before);
    EXPECT_FALSE(Exists("SCRAP"));
  }
}

// Reading needs no single name: the listings and the log viewer work on a
// file with a second name, and change nothing.
TEST(HostileNameTest, AFileWithASecondNameIsStillListedAndShown) {
  struct Case {
    const char* file;
    const char* keys;
    const char* shown;
  } cases[] = {
      {"KVNPLAY.DAT", "a\n\nx\n", "END OF LIST"},
      {"KVNSPY.DAT", "c\n\nx\n", "END OF LIST"},
      {"KVNMAIL.DAT", "e\n\nx\n", "Hello there"},
      {"GAME.LOG", "h\nx\n", ">h\nfirst\nsecond\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GameFolder folder;
    WriteWholeGame();
    ASSERT_EQ(link(c.file, folder.Outside("second.name").c_str()), 0);
    const auto before = PlainFiles();

    const ProgramRun run = RunBuilt("sysedit", c.keys);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_EQ(PlainFiles(), before);
  }
}

}  // namespace
}  // namespace kvn
