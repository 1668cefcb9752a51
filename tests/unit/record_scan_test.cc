// A record scan hands out what ReadRecord gives in a loop until
// AtEndOfFile (the same records, the same partial record at the end, the
// same code and position), in a few large reads and without asking for the
// length; records written back behind it land in their places; the break
// key stops it before another record.
#include "common/files/record_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/host/break_signal.h"
#include "tests/support/faulty_file_system.h"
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

// The calls of `kind` on `path` (a file opened while `files` was in force).
int CallsOf(const FaultyFileSystem& files, FileCall kind, const std::string& path) {
  int count = 0;
  for (const test::SeenCall& call : files.calls()) count += call.kind == kind && call.path == path;
  return count;
}

// What a pass saw: the records it was handed, then how it ended.
struct Pass {
  std::vector<std::string> records;
  ResultCode code = 0;      // of the read that ended it, 0 at the end
  std::string last_buffer;  // the caller's record after the last read
  int32_t into_record = 0;  // BytesIntoRecord afterwards
  ResultCode pending = 0;   // PendingIoResult afterwards
  bool operator==(const Pass&) const = default;
};

// The plain pass: ReadRecord while not AtEndOfFile.
Pass ReadPass(const char* name) {
  PendingIoResult = 0;
  Pass pass;
  RecordFile file;
  EXPECT_EQ(OpenRecordFile(file, name, kSize), 0);
  std::string record(kSize, 'b');
  for (;;) {
    bool at_end = true;
    EXPECT_EQ(AtEndOfFile(file, at_end), 0);
    if (at_end) break;
    pass.code = ReadRecordBytes(file, record.data());
    if (pass.code != 0) break;
    pass.records.push_back(record);
  }
  pass.last_buffer = record;
  pass.into_record = BytesIntoRecord(file);
  pass.pending = PendingIoResult;
  CloseRecordFile(file);
  return pass;
}

Pass ScanPass(const char* name, size_t buffer_size) {
  PendingIoResult = 0;
  Pass pass;
  RecordFile file;
  EXPECT_EQ(OpenRecordFile(file, name, kSize), 0);
  std::vector<uint8_t> buffer(buffer_size);
  RecordScan scan(file, buffer);
  std::string record(kSize, 'b');
  for (;;) {
    const ScanStep step = scan.ReadRecordBytes(record.data());
    if (step == ScanStep::kRecord) {
      pass.records.push_back(record);
      continue;
    }
    EXPECT_NE(step, ScanStep::kStopped);
    pass.code = scan.failure();
    EXPECT_EQ(step == ScanStep::kFailed, pass.code != 0);
    EXPECT_EQ(scan.ReadRecordBytes(record.data()), step) << "nothing after the end";
    break;
  }
  pass.last_buffer = record;
  pass.into_record = BytesIntoRecord(file);
  pass.pending = PendingIoResult;
  CloseRecordFile(file);
  return pass;
}

TEST(RecordScanTest, AScanHandsOutWhatReadRecordGives) {
  // Buffers of one record, of 3.5 records (blocks end inside records and
  // records span blocks) and of 64 KiB.
  for (const size_t buffer_size : {size_t{kSize}, size_t{kSize * 7 / 2}, size_t{64 * 1024}}) {
    for (const int records : {0, 1, 7, 1000}) {
      for (const int partial : {0, 1, 30}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", " + std::to_string(records) +
                     " records, partial " + std::to_string(partial));
        TempDir dir;
        WriteBytes("KVNMAIL.DAT", PatternBytes(static_cast<size_t>(records * kSize + partial), 5));
        const Pass expected = ReadPass("KVNMAIL.DAT");
        EXPECT_EQ(expected.records.size(), static_cast<size_t>(records));
        EXPECT_EQ(expected.code, partial == 0 ? ResultCode{0} : kDiskReadError);
        EXPECT_TRUE(ScanPass("KVNMAIL.DAT", buffer_size) == expected);
      }
    }
  }
}

// The daily run's pass over the countries: every record read and written
// back in its place, behind the scan, through the same handle.
TEST(RecordScanTest, APassReadsInBlocksAsksNoLengthAndWritesBackInPlace) {
  TempDir dir;
  constexpr int kRecords = 1000;
  const std::string bytes = PatternBytes(kRecords * kSize, 7);
  WriteBytes("KVNMAIL.DAT", bytes);
  std::vector<uint8_t> ahead(64 * 1024);
  FaultyFileSystem files;
  RecordFile file;
  ASSERT_EQ(OpenRecordFile(file, "KVNMAIL.DAT", kSize), 0);
  const int opening_fstats = CallsOf(files, FileCall::kFstat, "KVNMAIL.DAT");
  RecordScan scan(file, ahead);
  std::string record(kSize, 0);
  std::string changed;
  for (int32_t i = 0;; ++i) {
    const ScanStep step = scan.ReadRecordBytes(record.data());
    if (step == ScanStep::kEnd) break;
    ASSERT_EQ(step, ScanStep::kRecord);
    ASSERT_EQ(record, bytes.substr(static_cast<size_t>(i) * kSize, kSize)) << "record " << i;
    record[0] = static_cast<char>(~record[0]);
    changed += record;
    ASSERT_EQ(SeekRecord(file, i), 0);
    ASSERT_EQ(WriteRecordBytes(file, record.data()), 0);
  }
  CloseRecordFile(file);
  const int blocks = (kRecords * kSize + 64 * 1024 - 1) / (64 * 1024);
  EXPECT_EQ(CallsOf(files, FileCall::kRead, "KVNMAIL.DAT"), blocks + 1) << "and one at the end";
  EXPECT_EQ(CallsOf(files, FileCall::kFstat, "KVNMAIL.DAT"), opening_fstats)
      << "no length question";
  EXPECT_EQ(CallsOf(files, FileCall::kWrite, "KVNMAIL.DAT"), kRecords) << "each in its place";
  EXPECT_TRUE(ReadBytes("KVNMAIL.DAT") == changed);
}

TEST(RecordScanTest, TheBreakKeyStopsItBeforeTheNextRecord) {
  TempDir dir;
  WriteBytes("KVNMAIL.DAT", PatternBytes(10 * kSize, 2));
  struct Case {
    const char* name;
    bool during_read;  // pressed while the first read runs, or after two records
  } cases[] = {{"pressed during a read", true}, {"pressed between records", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoResult = 0;
    FaultyFileSystem files(
        {.kind = FileCall::kRead, .nth = c.during_read ? 1 : 0, .break_key = true});
    RecordFile file;
    ASSERT_EQ(OpenRecordFile(file, "KVNMAIL.DAT", kSize), 0);
    std::vector<uint8_t> ahead(3 * kSize);
    RecordScan scan(file, ahead);
    std::string record(kSize, 0);
    // The read that the key came in brings its records; the first is
    // handed out, as the key was not yet pressed when it was asked for.
    ASSERT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kRecord);
    if (!c.during_read) {
      ASSERT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kRecord);
      RequestBreak();
    }
    const int64_t position = file.position_;
    EXPECT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kStopped);
    EXPECT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kStopped) << "it stays stopped";
    EXPECT_EQ(CallsOf(files, FileCall::kRead, "KVNMAIL.DAT"), 1);
    EXPECT_EQ(file.position_, position) << "no record taken";
    EXPECT_EQ(scan.failure(), 0);
    EXPECT_EQ(PendingIoResult, 0) << "no failure";
    ClearBreak();
    CloseRecordFile(file);
  }
}

TEST(RecordScanTest, AFailedReadOrAClosedHandleEndsItWithItsCode) {
  TempDir dir;
  WriteBytes("KVNMAIL.DAT", PatternBytes(10 * kSize, 2));
  PendingIoResult = 0;
  std::vector<uint8_t> ahead(4 * kSize);
  std::string record(kSize, 0);
  RecordFile file;
  {
    FaultyFileSystem files({.kind = FileCall::kRead, .nth = 2, .error = EIO});
    ASSERT_EQ(OpenRecordFile(file, "KVNMAIL.DAT", kSize), 0);
    RecordScan scan(file, ahead);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kRecord);
    EXPECT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kFailed);
    EXPECT_EQ(scan.failure(), kDeviceReadFault);
    EXPECT_EQ(PendingIoResult, kDeviceReadFault);
    EXPECT_EQ(scan.ReadRecordBytes(record.data()), ScanStep::kFailed) << "nothing more is read";
    EXPECT_EQ(CallsOf(files, FileCall::kRead, "KVNMAIL.DAT"), 2);
  }
  CloseRecordFile(file);
  PendingIoResult = 0;
  RecordScan closed(file, ahead);
  EXPECT_EQ(closed.ReadRecordBytes(record.data()), ScanStep::kFailed);
  EXPECT_EQ(closed.failure(), kFileNotOpen);
}

}  // namespace
}  // namespace kvn
