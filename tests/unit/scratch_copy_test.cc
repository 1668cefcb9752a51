// A scratch copy ends in one operation: committed, it takes the original's
// place with every record it was given and the original's owner, group and
// mode, every gathered byte written before any of those is set; on any
// failure, abandoned or forgotten, it is removed, the failure reported with
// its step, and the original stays exactly as it was.
#include "common/files/scratch_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::Exists;
using test::FaultPlan;
using test::FaultyFileSystem;
using test::FileCall;
using test::PatternBytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr int32_t kSize = 79;
constexpr char kOld[] = "the original's bytes";

class ScratchCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingIoResult = 0;
    WriteBytes("KVNMAIL.DAT", kOld);
    ASSERT_EQ(chown("KVNMAIL.DAT", 4321, 8765), 0) << "the tests run as root";
    ASSERT_EQ(chmod("KVNMAIL.DAT", 0640), 0);
    struct stat st;
    ASSERT_EQ(stat("KVNMAIL.DAT", &st), 0);
    inode_ = st.st_ino;
    ASSERT_EQ(OpenRecordFile(original_, "KVNMAIL.DAT", kSize), 0);
  }
  void TearDown() override { CloseRecordFile(original_); }

  // Gives `copy` `count` records of `records`, each taken.
  static void Give(ScratchCopy& copy, const std::string& records, int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(copy.WriteRecordBytes(records.data() + static_cast<size_t>(i) * kSize), 0)
          << "record " << i;
    }
  }

  // The original as it was: its bytes and its inode.
  void ExpectOriginalAsItWas() {
    EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), kOld);
    struct stat st;
    ASSERT_EQ(stat("KVNMAIL.DAT", &st), 0);
    EXPECT_EQ(st.st_ino, inode_);
    EXPECT_FALSE(Exists("SCRAP")) << "the copy is removed";
  }

  TempDir dir_;
  RecordFile original_;
  ino_t inode_ = 0;
};

TEST_F(ScratchCopyTest, ACommittedCopyTakesTheOriginalsPlaceWithEveryRecordAndItsOwner) {
  // 3.5 records of buffer: most records are written from a full buffer,
  // the last ones by the commit.
  std::vector<uint8_t> buffer(kSize * 7 / 2);
  const std::string records = PatternBytes(100 * kSize, 6);
  ScratchCopy copy;
  ASSERT_EQ(copy.Create("SCRAP.", kSize, buffer), 0);
  Give(copy, records, 100);
  StepFailure failure;
  EXPECT_EQ(copy.Commit(original_, "KVNMAIL.DAT", failure), 0);
  EXPECT_EQ(failure.code, 0);
  EXPECT_FALSE(copy.open());
  EXPECT_TRUE(ReadBytes("KVNMAIL.DAT") == records);
  EXPECT_FALSE(Exists("SCRAP"));
  struct stat st;
  ASSERT_EQ(stat("KVNMAIL.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(PendingIoResult, 0);
}

// What keeps the owner's set-id bits and the extended attributes, and what
// a power cut needs: no byte reaches the copy after its owner, mode or
// attributes were set, after its flush or after its rename.
TEST_F(ScratchCopyTest, EveryGatheredByteIsWrittenBeforeTheAttributesTheFlushAndTheRename) {
  std::vector<uint8_t> buffer(4 * kSize);
  const std::string records = PatternBytes(10 * kSize, 8);
  FaultyFileSystem files;
  ScratchCopy copy;
  ASSERT_EQ(copy.Create("SCRAP.", kSize, buffer), 0);
  const size_t created = files.calls().size();
  Give(copy, records, 10);  // two full buffers written, two records still gathered
  StepFailure failure;
  ASSERT_EQ(copy.Commit(original_, "KVNMAIL.DAT", failure), 0);
  size_t last_write = 0;
  size_t first_after = files.calls().size();
  int writes = 0;
  for (size_t i = created; i < files.calls().size(); ++i) {
    const test::SeenCall& call = files.calls()[i];
    if (call.kind == FileCall::kWrite && call.path == "SCRAP") {
      last_write = i;
      ++writes;
    }
    const bool after_writes =
        (call.path == "SCRAP" && (call.kind == FileCall::kChmod || call.kind == FileCall::kXattr ||
                                  call.kind == FileCall::kFsync)) ||
        call.kind == FileCall::kRename;
    if (after_writes && first_after == files.calls().size()) first_after = i;
  }
  EXPECT_EQ(writes, 3);
  EXPECT_LT(first_after, files.calls().size()) << "the owner and mode were set";
  EXPECT_LT(last_write, first_after) << "every write comes first";
  EXPECT_TRUE(ReadBytes("KVNMAIL.DAT") == records) << "every gathered byte is in the file";
}

// A copy whose records do not all reach it never takes the original's
// place: the failure is reported with the code of the record that the
// write stopped in, and the copy is removed. (Held in a table of the file
// layer and handed over at the program's end, three records whose every
// write failed once made a run end with 0, an empty copy and no word.)
TEST_F(ScratchCopyTest, ACopyWhoseRecordsCannotBeWrittenFailsAndIsRemoved) {
  struct Case {
    const char* name;
    FaultPlan plan;
    int records;            // given; the buffer holds five
    bool by_a_full_buffer;  // the write of the sixth record meets the failure
    ResultCode code;
  } cases[] = {
      {"three records, every write fails",
       {.kind = FileCall::kWrite, .nth = 1, .error = EIO, .sticky = true},
       3,
       false,
       kDeviceWriteFault},
      {"cut inside the third record, then an I/O error",
       {.kind = FileCall::kWrite,
        .nth = 1,
        .error = EIO,
        .sticky = true,
        .short_count = 2 * kSize + 5},
       5,
       false,
       kDiskWriteError},
      {"cut after two records, then an I/O error",
       {.kind = FileCall::kWrite, .nth = 1, .error = EIO, .sticky = true, .short_count = 2 * kSize},
       5,
       false,
       kDeviceWriteFault},
      {"a write-protected medium",
       {.kind = FileCall::kWrite, .nth = 1, .error = EROFS},
       5,
       false,
       kDeviceWriteProtected},
      {"cut short when the buffer is full, then a full disk",
       {.kind = FileCall::kWrite,
        .nth = 1,
        .error = ENOSPC,
        .sticky = true,
        .short_count = kSize + 1},
       5,
       true,
       kDiskWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoResult = 0;
    std::vector<uint8_t> buffer(5 * kSize);
    const std::string records = PatternBytes(6 * kSize, 3);
    ScratchCopy copy;
    ASSERT_EQ(copy.Create("SCRAP.", kSize, buffer), 0);
    FaultyFileSystem files(c.plan);
    Give(copy, records, c.records);
    EXPECT_EQ(test::FileSize("SCRAP"), 0) << "nothing written yet";
    if (c.by_a_full_buffer) {
      EXPECT_EQ(copy.WriteRecordBytes(records.data() + 5 * kSize), c.code);
      EXPECT_EQ(copy.WriteRecordBytes(records.data()), c.code) << "no record after a failure";
    }
    StepFailure failure;
    EXPECT_EQ(copy.Commit(original_, "KVNMAIL.DAT", failure), c.code);
    EXPECT_TRUE(files.fired());
    EXPECT_EQ(failure.code, c.code);
    EXPECT_STREQ(failure.step, "write");
    EXPECT_STREQ(failure.file, "SCRAP.");
    EXPECT_EQ(PendingIoResult, c.code);
    EXPECT_FALSE(copy.open());
    ExpectOriginalAsItWas();
  }
}

TEST_F(ScratchCopyTest, EachStepOfTheCommitThatFailsLeavesTheOriginalAsItWas) {
  struct Case {
    const char* name;
    FaultPlan plan;
    const char* step;
    const char* file;
    ResultCode code;
  } cases[] = {
      {"the owner",
       {.kind = FileCall::kChmod, .nth = 1, .error = EPERM},
       "keep the owner of",
       "KVNMAIL.DAT",
       kAccessDenied},
      {"the mode",
       {.kind = FileCall::kChmod, .nth = 2, .error = EIO},
       "keep the owner of",
       "KVNMAIL.DAT",
       kDeviceGeneralFailure},
      {"the extended attributes",
       {.kind = FileCall::kXattr, .nth = 1, .error = EACCES},
       "keep the extended attributes of",
       "KVNMAIL.DAT",
       kAccessDenied},
      {"the flush",
       {.kind = FileCall::kFsync, .nth = 1, .error = EIO},
       "flush",
       "SCRAP.",
       kDeviceWriteFault},
      {"the rename",
       {.kind = FileCall::kRename, .nth = 1, .error = EROFS},
       "replace",
       "KVNMAIL.DAT",
       kDeviceWriteProtected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoResult = 0;
    std::vector<uint8_t> buffer(4 * kSize);
    const std::string records = PatternBytes(6 * kSize, 4);
    ScratchCopy copy;
    ASSERT_EQ(copy.Create("SCRAP.", kSize, buffer), 0);
    Give(copy, records, 6);
    FaultyFileSystem files(c.plan);
    StepFailure failure;
    EXPECT_EQ(copy.Commit(original_, "KVNMAIL.DAT", failure), c.code);
    EXPECT_TRUE(files.fired());
    EXPECT_EQ(failure.code, c.code);
    EXPECT_STREQ(failure.step, c.step);
    EXPECT_STREQ(failure.file, c.file);
    ExpectOriginalAsItWas();
  }
}

TEST_F(ScratchCopyTest, AnAbandonedOrForgottenCopyIsRemovedAndWritesNothingGathered) {
  std::vector<uint8_t> buffer(4 * kSize);
  const std::string records = PatternBytes(3 * kSize, 5);
  {
    ScratchCopy copy;
    ASSERT_EQ(copy.Create("SCRAP.", kSize, buffer), 0);
    FaultyFileSystem files;
    Give(copy, records, 3);
    StepFailure failure;
    copy.Abandon(failure);
    EXPECT_EQ(failure.code, 0);
    EXPECT_FALSE(copy.open());
    EXPECT_FALSE(Exists("SCRAP"));
    for (const test::SeenCall& call : files.calls()) {
      EXPECT_FALSE(call.kind == FileCall::kWrite) << "nothing gathered is written";
    }
  }
  {
    ScratchCopy forgotten;
    ASSERT_EQ(forgotten.Create("SCRAP.", kSize, buffer), 0);
    Give(forgotten, records, 3);
    ASSERT_TRUE(Exists("SCRAP"));
  }
  EXPECT_FALSE(Exists("SCRAP")) << "a copy neither committed nor abandoned is removed";
  ExpectOriginalAsItWas();
}

}  // namespace
}  // namespace kvn
