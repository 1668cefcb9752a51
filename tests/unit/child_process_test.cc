// The harness that runs a part of a test in a child process: what comes
// back (the objects the test looks at, every GoogleTest failure, the way
// the child ended), what does not (anything else the child changed), and
// that a program run through it leaves no thread and no state behind.
#include "tests/support/child_process.h"

#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/files/record_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/hand_back.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::ChildEnd;
using test::FaultyFileSystem;
using test::FileCall;
using test::ModelDevice;
using test::ProgramValue;
using test::RunInChild;
using test::RunOnModel;
using test::TempDir;

// The threads of this process.
int Threads() {
  // The kernel lists one numbered entry here for each thread; "." and ".." are left out of the
  // count below.
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// Ends the process when it goes, as an output group's end may.
struct EndsInItsDestructor {
  // exit() does not return, so the function whose scope is being left never gets back to its
  // caller.
  ~EndsInItsDestructor() { std::exit(7); }
};

TEST(ChildProcessTest, TheObjectsMadeBeforeComeBackAndNothingElseDoes) {
  ProgramValue<int> number(1);
  ProgramValue<std::string> text("before");
  ProgramValue<std::vector<std::string>> lines;
  // Captured by reference like the others, but not a ProgramValue, so the 2 set in the child stays
  // there.
  int plain = 1;
  const ChildEnd end = RunInChild([&] {
    *number = 42;
    *text = std::string(3000, 'x');
    lines->push_back("first");
    // An empty last element must survive the way back, too.
    lines->push_back("");
    plain = 2;
  });
  EXPECT_TRUE(end.returned);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(*number, 42);
  EXPECT_EQ(*text, std::string(3000, 'x'));
  EXPECT_EQ(*lines, (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(plain, 1) << "the child's memory is its own";
}

TEST(ChildProcessTest, EveryWayOfEndingByItselfIsTold) {
  // The bodies capture nothing, so that they convert to plain function pointers; `reached` is
  // therefore handed in as an argument.
  struct Case {
    const char* name;
    void (*body)(ProgramValue<int>& reached);
    bool returned;
    int exit_code;
  } cases[] = {
      {"returned", [](ProgramValue<int>& reached) { *reached = 1; }, true, 0},
      {"exit()",
       [](ProgramValue<int>& reached) {
         *reached = 2;
         std::exit(3);
       },
       false, 3},
      {"exit() inside a destructor",
       [](ProgramValue<int>& reached) {
         // Destroyed at the closing brace, after `reached` has become 4, so the value is set
         // before exit(7) runs.
         EndsInItsDestructor ends;
         *reached = 4;
       },
       false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew as 0 for each case, so a value other than 0 can only come from this case's child.
    ProgramValue<int> reached(0);
    const ChildEnd end = RunInChild([&] { c.body(reached); });
    EXPECT_EQ(end.returned, c.returned);
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_EQ(end.signal, 0);
    EXPECT_NE(*reached, 0) << "handed back, however the child ended";
  }
}

// The failures the harness itself raises, and those of the child, caught
// here as GoogleTest's own tests catch them.
std::vector<testing::TestPartResult> FailuresOf(const std::function<void()>& body,
                                                int deadline_seconds = 60) {
  // Declared outside the inner block because the catcher writes into it. The block ends the
  // catching before the results are read, so later failures reach the running test as usual.
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter catcher(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // RunInChild() raises the child's failures again in this process. They must come from this
    // thread, the only one the catcher listens to.
    RunInChild(body, deadline_seconds);
  }
  // Copied out, as a TestPartResultArray itself cannot be copied or returned.
  std::vector<testing::TestPartResult> failures;
  for (int i = 0; i < results.size(); ++i) failures.push_back(results.GetTestPartResult(i));
  return failures;
}

TEST(ChildProcessTest, AFailureInTheChildIsRaisedAgainAtItsPlace) {
  // Each of the two is set to __LINE__ + 1 directly above its check, so no line may be put between
  // them. They are ProgramValues because the child sets them and the parent compares them.
  ProgramValue<int> expect_line(0);
  ProgramValue<int> assert_line(0);
  const std::vector<testing::TestPartResult> failures = FailuresOf([&] {
    *expect_line = __LINE__ + 1;
    EXPECT_EQ(1 + 1, 3) << "a checked sum";
    // A grandchild's failure comes back through its parent.
    RunInChild([] { ADD_FAILURE() << "from the grandchild"; });
    *assert_line = __LINE__ + 1;
    ASSERT_TRUE(false) << "a fatal one";
    ADD_FAILURE() << "never reached";
  });
  // Three, not four: the ASSERT returns from the lambda before the last ADD_FAILURE. The
  // grandchild's failure counts once, in the order in which it happened. A wrong count must stop
  // the test here, before the indexes below.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_TRUE(failures[0].nonfatally_failed());
  EXPECT_STREQ(failures[0].file_name(), __FILE__);
  EXPECT_NE(std::string(failures[0].message()).find("a checked sum"), std::string::npos);
  EXPECT_NE(std::string(failures[1].message()).find("from the grandchild"), std::string::npos);
  EXPECT_TRUE(failures[2].fatally_failed());
  EXPECT_NE(std::string(failures[2].message()).find("a fatal one"), std::string::npos);
  EXPECT_EQ(failures[0].line_number(), *expect_line);
  EXPECT_EQ(failures[2].line_number(), *assert_line);
}

TEST(ChildProcessTest, AChildThatCannotHandBackFailsTheTest) {
  // None of these bodies returns normally or runs exit(). The first three end at once and get a
  // wide deadline; pause() would wait without end, so its deadline of 1 s is what the test waits
  // for.
  struct Case {
    const char* name;
    void (*body)();
    int deadline_seconds;
    const char* failure;
  } cases[] = {
      {"a throw", [] { throw std::runtime_error("thrown"); }, 60,
       "the child process threw: thrown"},
      {"a signal", [] { raise(SIGKILL); }, 60, "the child process was ended by signal 9"},
      {"_exit", [] { _exit(5); }, 60,
       "the child process ended with 5 without handing anything back"},
      {"no end", [] { pause(); }, 1, "the child process had not ended after 1 s and was killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<testing::TestPartResult> failures = FailuresOf(c.body, c.deadline_seconds);
    // Exactly one: each of these ends must be told once, by the message that fits it.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].failed());
    EXPECT_NE(std::string(failures[0].message()).find(c.failure), std::string::npos)
        << failures[0].message();
  }
}

TEST(ChildProcessTest, TheFailingFileSystemHandsBackTheCallsItSawInTheChild) {
  TempDir dir;
  // Two records of 6 bytes, so the second read has a whole record to find and fails by the
  // injected error, not by the end of the file.
  test::WriteBytes("KVNSPY.DAT", test::PatternBytes(12));
  // Made before the child, like a ProgramValue, so that the calls the child makes can be looked at
  // here afterwards.
  FaultyFileSystem files({.kind = FileCall::kRead, .nth = 2, .error = EIO});
  // Holds two codes in one number, the open's times 1000 plus the second read's. With an open of 0
  // and a read that gives 5, it is 5, and % 1000 takes out the read's part.
  ProgramValue<int> codes;
  RunInChild([&] {
    RecordFile spies;
    *codes = OpenRecordFile(spies, "KVNSPY.DAT", 6).value();
    // As long as the record size given to the open.
    uint8_t record[6];
    ReadRecordBytes(spies, record);
    *codes = *codes * 1000 + ReadRecordBytes(spies, record).value();
    CloseRecordFile(spies);
  });
  EXPECT_TRUE(files.fired());
  int opens = 0;
  int reads = 0;
  for (const test::SeenCall& call : files.calls()) {
    // Calls on other paths may be in the list and must not change the counts.
    if (call.path != "KVNSPY.DAT") continue;
    opens += call.kind == FileCall::kOpen;
    reads += call.kind == FileCall::kRead;
  }
  EXPECT_EQ(opens, 1);
  // A lower bound, so that further reads of the same file do not fail the test.
  EXPECT_GE(reads, 2);
  EXPECT_NE(*codes % 1000, 0) << "the second read failed";
}

// A program that ends leaves nothing behind: no thread, and none of its
// state, in the test process or in the next program run after it.
TEST(ChildProcessTest, AProgramRunLeavesNoThreadAndNoStateBehind) {
  // Repeated, so that threads left behind would add up in the count below.
  for (int i = 0; i < 5; ++i) {
    ModelDevice ended;
    EXPECT_EQ(RunOnModel(ended, IoCheck::kChecked,
                         [] {
                           // The run is ended by FailIo() while this group is still open and holds
                           // text, the state most likely to leak into a later run.
                           OutputGroup group;
                           PutText("gathered");
                           FailIo(kFileNotFound, CallSite::current());
                         }),
              2);
  }
  // Only the test's own thread is left.
  EXPECT_EQ(Threads(), 1);
  EXPECT_EQ(PendingIoResult, 0);
  ModelDevice next;
  // A group left open by the runs before would gather both texts into one write; the text alone
  // would still be "ab", so the number of writes is checked as well.
  RunOnModel(next, IoCheck::kChecked, [] {
    PutText("a");
    PutText("b");
  });
  EXPECT_EQ(next.written, "ab");
  EXPECT_EQ(next.writes, 2) << "each write on its own: no group is open";
}

}  // namespace
}  // namespace kvn
