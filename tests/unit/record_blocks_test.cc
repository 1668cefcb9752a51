// Block transfers and a kept length change the number and the size of a
// record file's transfers, and nothing else: the same operations on a
// plain handle and on one with a buffer (read ahead or written behind, of a
// size that no record size divides) give the same results, the same
// buffers and the same files. Records written behind reach the file before
// anything could see them missing: before the operations that must see
// them, at the flush, and at the program's end, however it ends; a
// hand-over that comes up short reports the code of the record it stopped
// in, and again at the flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/files/record_file.h"
#include "common/host/break_signal.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/model_device.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FaultPlan;
using test::FaultyFileSystem;
using test::FileCall;
using test::PatternBytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr int32_t kSize = 79;

// The calls of `kind` on `path` from the `from`th call on.
int CallsOf(const FaultyFileSystem& files, size_t from, FileCall kind, const std::string& path) {
  int count = 0;
  for (size_t i = from; i < files.calls().size(); ++i) {
    count += files.calls()[i].kind == kind && files.calls()[i].path == path;
  }
  return count;
}

// What one operation gave: its code, what it reported, and the state that
// a caller can see afterwards.
struct Outcome {
  ResultCode code;
  int64_t value;
  std::string buffer;
  int32_t into_record;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "code " << o.code.value() << ", value " << o.value << ", " << o.into_record
             << " bytes into a record";
}

enum class Op { kRead, kWrite, kWriteOrRestore, kAppendOrRestore, kSeek, kAtEnd, kCount, kCut };

// Runs `op` with `arg` on `file`; `buffer` is the caller's record.
Outcome Apply(RecordFile& file, Op op, int32_t arg, std::string& buffer) {
  PendingIoResult = 0;
  Outcome o{0, 0, "", 0};
  switch (op) {
    case Op::kRead:
      o.code = ReadRecordBytes(file, buffer.data());
      break;
    case Op::kWrite:
      buffer[0] = static_cast<char>(arg);
      o.code = WriteRecordBytes(file, buffer.data());
      break;
    case Op::kWriteOrRestore: {
      const std::string previous = buffer;
      buffer[1] = static_cast<char>(arg);
      o.code = WriteRecordBytesOrRestore(file, buffer.data(), previous.data());
      break;
    }
    case Op::kAppendOrRestore:
      buffer[2] = static_cast<char>(arg);
      o.code = WriteRecordBytesOrRestore(file, buffer.data(), nullptr);
      break;
    case Op::kSeek:
      o.code = SeekRecord(file, arg);
      break;
    case Op::kAtEnd: {
      bool at_end = false;
      o.code = AtEndOfFile(file, at_end);
      o.value = at_end;
      break;
    }
    case Op::kCount: {
      int32_t count = 0;
      o.code = RecordCount(file, count);
      o.value = count;
      break;
    }
    case Op::kCut:
      o.code = TruncateRecordFile(file, arg);
      break;
  }
  EXPECT_EQ(PendingIoResult, o.code);
  o.buffer = buffer;
  o.into_record = BytesIntoRecord(file);
  return o;
}

struct Use {
  const char* name;
  BlockTransfers blocks;
  bool kept_length;
};

TEST(RecordBlocksTest, EveryOperationGivesWhatItGivesWithoutBlocks) {
  const Use uses[] = {
      {"read ahead", BlockTransfers::kReadAhead, false},
      {"read ahead, length kept", BlockTransfers::kReadAhead, true},
      {"written behind", BlockTransfers::kWriteBehind, false},
      {"written behind, length kept", BlockTransfers::kWriteBehind, true},
      {"length kept", BlockTransfers::kNone, true},
  };
  // Whole records, and a file that ends in 30 bytes of a partial one.
  for (const int64_t partial : {0, 30}) {
    for (const Use& use : uses) {
      for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(std::string(use.name) + ", partial " + std::to_string(partial) + ", seed " +
                     std::to_string(seed));
        TempDir dir;
        const std::string bytes = PatternBytes(static_cast<size_t>(20 * kSize + partial), 5);
        WriteBytes("PLAIN.DAT", bytes);
        WriteBytes("BLOCKS.DAT", bytes);
        RecordFile plain;
        RecordFile blocks;
        ASSERT_EQ(OpenRecordFile(plain, "PLAIN.DAT", kSize), 0);
        ASSERT_EQ(OpenRecordFile(blocks, "BLOCKS.DAT", kSize), 0);
        // 3.5 records: blocks end inside records and records span blocks.
        std::vector<uint8_t> buffer(kSize * 7 / 2);
        UseBlockTransfers(blocks, use.blocks, buffer);
        if (use.kept_length) KeepRecordFileLength(blocks);

        std::mt19937 random(seed);
        std::string plain_record(kSize, 'p');
        std::string blocks_record(kSize, 'p');
        for (int step = 0; step < 400; ++step) {
          // Mostly reads and writes in a row, as a pass makes them.
          const int pick = static_cast<int>(random() % 20);
          const Op op = pick < 7    ? Op::kRead
                        : pick < 12 ? Op::kWrite
                        : pick < 13 ? Op::kWriteOrRestore
                        : pick < 14 ? Op::kAppendOrRestore
                        : pick < 16 ? Op::kSeek
                        : pick < 18 ? Op::kAtEnd
                        : pick < 19 ? Op::kCount
                                    : Op::kCut;
          // Seeks and cuts mostly inside the file, now and then past it;
          // half the seeks go back to a record just passed, which a buffer
          // may still hold.
          int32_t arg = static_cast<int32_t>(random() % 26);
          if (op == Op::kSeek && random() % 2 == 0) {
            arg = std::max<int32_t>(0, static_cast<int32_t>(plain.position_ / kSize) -
                                           static_cast<int32_t>(random() % 4));
          }
          SCOPED_TRACE("step " + std::to_string(step) + ", op " +
                       std::to_string(static_cast<int>(op)) + ", arg " + std::to_string(arg));
          const Outcome expected = Apply(plain, op, arg, plain_record);
          ASSERT_EQ(Apply(blocks, op, arg, blocks_record), expected);
        }
        EXPECT_EQ(CloseRecordFile(plain), 0);
        EXPECT_EQ(CloseRecordFile(blocks), 0);
        EXPECT_TRUE(ReadBytes("BLOCKS.DAT") == ReadBytes("PLAIN.DAT"));
      }
    }
  }
}

// A pass over a file, as the daily run makes it: every record read, the
// kept ones copied behind, each written back where it was read.
TEST(RecordBlocksTest, APassReadsAndWritesInBlocksAndAsksNoLength) {
  TempDir dir;
  constexpr int kRecords = 1000;
  const std::string bytes = PatternBytes(kRecords * kSize, 7);
  WriteBytes("KVNMAIL.DAT", bytes);
  std::vector<uint8_t> ahead(64 * 1024);
  std::vector<uint8_t> behind(64 * 1024);
  FaultyFileSystem files;
  RecordFile file;
  RecordFile copy;
  ASSERT_EQ(OpenRecordFile(file, "KVNMAIL.DAT", kSize), 0);
  ASSERT_EQ(CreateScratchRecordFile(copy, "SCRAP.", kSize), 0);
  KeepRecordFileLength(file);
  UseBlockTransfers(file, BlockTransfers::kReadAhead, ahead);
  UseBlockTransfers(copy, BlockTransfers::kWriteBehind, behind);
  const size_t opened = files.calls().size();
  std::string record(kSize, 0);
  for (int32_t i = 0;; ++i) {
    bool at_end = true;
    ASSERT_EQ(AtEndOfFile(file, at_end), 0);
    if (at_end) break;
    ASSERT_EQ(ReadRecordBytes(file, record.data()), 0);
    ASSERT_EQ(WriteRecordBytes(copy, record.data()), 0);
    ASSERT_EQ(SeekRecord(file, i), 0);
    ASSERT_EQ(WriteRecordBytes(file, record.data()), 0);
  }
  ASSERT_EQ(WriteHeldRecords(copy), 0);
  const int blocks = (kRecords * kSize + 64 * 1024 - 1) / (64 * 1024);
  EXPECT_EQ(CallsOf(files, opened, FileCall::kFstat, "KVNMAIL.DAT"), 0) << "the length is kept";
  EXPECT_EQ(CallsOf(files, opened, FileCall::kRead, "KVNMAIL.DAT"), blocks);
  EXPECT_EQ(CallsOf(files, opened, FileCall::kWrite, "SCRAP"), blocks);
  EXPECT_EQ(CallsOf(files, opened, FileCall::kWrite, "KVNMAIL.DAT"), kRecords)
      << "each in its place";
  CloseRecordFile(copy);
  CloseRecordFile(file);
  EXPECT_TRUE(ReadBytes("SCRAP") == bytes);
  EXPECT_TRUE(ReadBytes("KVNMAIL.DAT") == bytes);
}

// Five records of 79 bytes are held when their hand-over comes up short.
TEST(RecordBlocksTest, AHandOverCutShortReportsTheCodeOfTheRecordItStoppedIn) {
  struct Case {
    const char* name;
    FaultPlan plan;
    bool by_a_full_buffer;  // handed over by the WriteRecord that finds no room
    ResultCode code;
    size_t written;  // bytes in the file afterwards
  } cases[] = {
      {"cut inside the third record, then an I/O error",
       {.kind = FileCall::kWrite,
        .nth = 1,
        .error = EIO,
        .sticky = true,
        .short_count = 2 * kSize + 5},
       false,
       kDiskWriteError,
       2 * kSize + 5},
      {"cut after two records, then an I/O error",
       {.kind = FileCall::kWrite, .nth = 1, .error = EIO, .sticky = true, .short_count = 2 * kSize},
       false,
       kDeviceWriteFault,
       2 * kSize},
      {"a write-protected medium at once",
       {.kind = FileCall::kWrite, .nth = 1, .error = EROFS},
       false,
       kDeviceWriteProtected,
       0},
      {"cut short when the buffer is full, then a full disk",
       {.kind = FileCall::kWrite,
        .nth = 1,
        .error = ENOSPC,
        .sticky = true,
        .short_count = kSize + 1},
       true,
       kDiskWriteError,
       kSize + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PendingIoResult = 0;
    std::vector<uint8_t> behind(5 * kSize);
    RecordFile copy;
    ASSERT_EQ(CreateScratchRecordFile(copy, "SCRAP.", kSize), 0);
    UseBlockTransfers(copy, BlockTransfers::kWriteBehind, behind);
    const std::string records = PatternBytes(6 * kSize, 3);
    FaultyFileSystem files(c.plan);
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(WriteRecordBytes(copy, records.data() + i * kSize), 0) << "gathered";
    }
    EXPECT_EQ(test::FileSize("SCRAP"), 0) << "nothing handed over yet";
    const ResultCode handed = c.by_a_full_buffer
                                  ? WriteRecordBytes(copy, records.data() + 5 * kSize)
                                  : WriteHeldRecords(copy);
    EXPECT_TRUE(files.fired());
    EXPECT_EQ(handed, c.code);
    EXPECT_EQ(PendingIoResult, c.code);
    EXPECT_EQ(BytesIntoRecord(copy), static_cast<int32_t>(c.written % kSize));
    EXPECT_EQ(FlushRecordFile(copy), c.code) << "a copy missing records is never flushed whole";
    CloseRecordFile(copy);
    EXPECT_TRUE(ReadBytes("SCRAP") == records.substr(0, c.written));
  }
}

TEST(RecordBlocksTest, HeldRecordsAreInTheFileHoweverTheProgramEnds) {
  struct Case {
    const char* name;
    void (*end)();
    int exit_code;
  } cases[] = {
      {"EndProgram", [] { EndProgram(0); }, 0},
      {"the break key at a write",
       [] {
         RequestBreak();
         PutText(".");
       },
       255},
      {"the run-time error report", [] { RunErrorReport(kFileNotFound); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string records = PatternBytes(3 * kSize, 4);
    static uint8_t behind[64 * 1024];
    test::ModelDevice device;
    const int exit_code = test::RunOnModel(device, IoCheck::kUnchecked, [&] {
      RecordFile copy;
      if (CreateScratchRecordFile(copy, "SCRAP.", kSize) != 0) return;
      UseBlockTransfers(copy, BlockTransfers::kWriteBehind, behind);
      for (int i = 0; i < 3; ++i) WriteRecordBytes(copy, records.data() + i * kSize);
      c.end();
    });
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_TRUE(ReadBytes("SCRAP") == records);
  }
}

}  // namespace
}  // namespace kvn
