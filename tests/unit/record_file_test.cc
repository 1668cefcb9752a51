// The record file layer: counts, reads and writes at the edges of a file,
// the read-only rule, and what a failure leaves behind.
#include "common/files/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/files/text_file.h"
#include "common/files/whole_file.h"
#include "common/host/break_signal.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::AtEnd;
using test::Exists;
using test::FileSize;
using test::MakeReadOnly;
using test::PatternBytes;
using test::ReadBytes;
using test::RecordsIn;
using test::TempDir;
using test::WriteBytes;

// These tests run the record file calls on small files of known bytes and check the returned code,
// the handle's position, the bytes left on disk and PendingIoResult. That variable is global and a
// successful call does not reset it, so SetUp clears it before each test; otherwise a failure
// provoked by one test would still be pending in the next. The derived fixtures use the same setup
// for refusals and for file names.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingIoResult = 0; }
  TempDir dir_;
};

TEST_F(RecordFileTest, EmptyFileHasNoRecordsAndIsAtItsEnd) {
  WriteBytes("E.DAT", "");
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "E.DAT", 761), 0);
  EXPECT_EQ(RecordsIn(f), 0);
  EXPECT_TRUE(AtEnd(f));
  EXPECT_EQ(CloseRecordFile(f), 0);
  EXPECT_EQ(PendingIoResult, 0);
}

TEST_F(RecordFileTest, TrailingPartialRecordIsNotCountedAndFailsToReadWhole) {
  // 1523 bytes at 761 a record: the count is the whole quotient, 2, and one byte remains at offset
  // 1522.
  const std::string bytes = PatternBytes(2 * 761 + 1, 3);
  WriteBytes("KVNPLAY.DAT", bytes);
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNPLAY.DAT", 761), 0);
  EXPECT_EQ(RecordsIn(f), 2);

  uint8_t buffer[761];
  ASSERT_EQ(ReadRecordBytes(f, buffer), 0);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 761), 0);
  ASSERT_EQ(ReadRecordBytes(f, buffer), 0);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 761, 761), 0);
  EXPECT_FALSE(AtEnd(f)) << "one byte is left behind the last whole record";

  // The third read starts at 1522 and finds one byte of 761, so it fails, yet it stores that byte
  // and moves the position to 1523, the end of the file.
  EXPECT_EQ(ReadRecordBytes(f, buffer), kDiskReadError);
  EXPECT_EQ(PendingIoResult, kDiskReadError);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(bytes[1522])) << "the byte that arrived";
  // The second record came from offsets 761 to 1521, so buffer[1] onwards must still match the
  // bytes from 762. A read that cleared the buffer first would fail here.
  EXPECT_EQ(std::memcmp(buffer + 1, bytes.data() + 761 + 1, 760), 0)
      << "the rest of the buffer keeps the previous record";
  EXPECT_TRUE(AtEnd(f)) << "the position advanced by the one byte";
  CloseRecordFile(f);
}

TEST_F(RecordFileTest, ReadAtTheEndFailsAndLeavesTheBufferAlone) {
  WriteBytes("S.DAT", PatternBytes(6));
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "S.DAT", 6), 0);
  uint8_t buffer[6];
  ASSERT_EQ(ReadRecordBytes(f, buffer), 0);
  uint8_t before[6];
  // The copy is taken after a good read, so the comparison shows that a read with no bytes left
  // does not touch the caller's record.
  std::memcpy(before, buffer, 6);
  EXPECT_EQ(ReadRecordBytes(f, buffer), kDiskReadError);
  EXPECT_EQ(std::memcmp(buffer, before, 6), 0);
  CloseRecordFile(f);
}

TEST_F(RecordFileTest, AppendingOverAPartialRecordLeavesWholeRecords) {
  const std::string old = PatternBytes(2 * 79 + 30, 9);
  WriteBytes("KVNMAIL.DAT", old);
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNMAIL.DAT", 79), 0);
  // The count ignores the 30 stray bytes, so this seeks to record 2 at byte 158, not to the end at
  // 188. The 79 new bytes then cover the stray ones and end at 237, exactly three records.
  ASSERT_EQ(SeekRecord(f, RecordsIn(f)), 0);
  const std::string record = PatternBytes(79, 100);
  ASSERT_EQ(WriteRecordBytes(f, record.data()), 0);
  EXPECT_EQ(RecordsIn(f), 3);
  EXPECT_TRUE(AtEnd(f));
  CloseRecordFile(f);
  EXPECT_EQ(ReadBytes("KVNMAIL.DAT"), old.substr(0, 2 * 79) + record);
}

TEST_F(RecordFileTest, WriteInPlaceChangesOnlyThatRecord) {
  const std::string old = PatternBytes(5 * 6, 1);
  WriteBytes("KVNSPY.DAT", old);
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNSPY.DAT", 6), 0);
  ASSERT_EQ(SeekRecord(f, 2), 0);
  ASSERT_EQ(WriteRecordBytes(f, "ABCDEF"), 0);
  CloseRecordFile(f);
  std::string expected = old;
  // Record 2 starts at 2 * 6 = 12, so bytes 12 to 17 change and the records on both sides must
  // stay as they were.
  expected.replace(12, 6, "ABCDEF");
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), expected);
}

TEST_F(RecordFileTest, SeekOutsideTheFileFailsAndMovesNothing) {
  WriteBytes("S.DAT", PatternBytes(12));
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "S.DAT", 6), 0);
  ASSERT_EQ(SeekRecord(f, 1), 0);
  // Twelve bytes hold records 0 and 1. Seeking to the count itself, as an append does, is allowed,
  // so 3 is the first index past the limit.
  EXPECT_NE(SeekRecord(f, 3), 0);
  EXPECT_NE(SeekRecord(f, -1), 0);
  uint8_t buffer[6];
  EXPECT_EQ(PendingIoResult, kDeviceSeekError);
  ASSERT_EQ(ReadRecordBytes(f, buffer), 0) << "the position stayed at record 1";
  EXPECT_EQ(std::memcmp(buffer, PatternBytes(12).data() + 6, 6), 0);
  CloseRecordFile(f);
}

TEST_F(RecordFileTest, CreateEmptiesAnExistingFile) {
  WriteBytes("KVNSPY.DAT", PatternBytes(60));
  RecordFile f;
  // The old 60 bytes are no multiple of the new record size, 128. Creating discards them, so the
  // old length does not matter.
  ASSERT_EQ(CreateRecordFile(f, "KVNSPY.DAT", 128), 0);
  CloseRecordFile(f);
  EXPECT_EQ(FileSize("KVNSPY.DAT"), 0);
}

TEST_F(RecordFileTest, OperationsOnAClosedHandleFailWith103) {
  RecordFile f;
  uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
  // Each entry runs one operation on a handle that was never opened. Where the operation also has
  // an output argument, the lambda returns 1 in place of the code if that output is wrong, so one
  // comparison checks both.
  struct Case {
    const char* name;
    ResultCode (*run)(RecordFile&, uint8_t*);
  } cases[] = {
      {"RecordCount",
       [](RecordFile& h, uint8_t*) {
         int32_t count = 99;
         const ResultCode code = RecordCount(h, count);
         // The count starts at 99, so a 0 here proves that the failing call wrote it. A caller
         // looping up to the count then does nothing.
         return count == 0 ? code : ResultCode{1};
       }},
      {"SeekRecord", [](RecordFile& h, uint8_t*) { return SeekRecord(h, 0); }},
      {"ReadRecord", [](RecordFile& h, uint8_t* b) { return ReadRecordBytes(h, b); }},
      {"WriteRecord", [](RecordFile& h, uint8_t* b) { return WriteRecordBytes(h, b); }},
      {"AtEndOfFile",
       [](RecordFile& h, uint8_t*) {
         bool at_end = false;
         const ResultCode code = AtEndOfFile(h, at_end);
         return at_end ? code : ResultCode{1};  // a read loop stops
       }},
      {"CloseRecordFile", [](RecordFile& h, uint8_t*) { return CloseRecordFile(h); }},
  };
  for (const Case& c : cases) {
    // Every case expects the same code, so without this reset the code left by one case could hide
    // that the next did not set it.
    PendingIoResult = 0;
    EXPECT_EQ(c.run(f, buffer), kFileNotOpen) << c.name;
    EXPECT_EQ(PendingIoResult, kFileNotOpen) << c.name;
  }
  const uint8_t unchanged[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(buffer, unchanged, 6), 0);
}

TEST_F(RecordFileTest, FailedOpenLeavesTheHandleClosed) {
  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "MISSING.DAT", 6), kFileNotFound);
  EXPECT_FALSE(f.open_);
  int32_t count = 99;
  EXPECT_EQ(RecordCount(f, count), kFileNotOpen);
  EXPECT_EQ(count, 0);
  // The failed open had left kFileNotFound pending; the later failure replaces it.
  EXPECT_EQ(PendingIoResult, kFileNotOpen);
}

TEST_F(RecordFileTest, ASuccessfulOperationLeavesAPendingCodeAlone) {
  WriteBytes("S.DAT", PatternBytes(6));
  // 42 stands for a code from some earlier failure. Open, count and close all succeed, and none of
  // them may clear or replace it.
  PendingIoResult = 42;
  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "S.DAT", 6), 0);
  EXPECT_EQ(RecordsIn(f), 1);
  CloseRecordFile(f);
  EXPECT_EQ(PendingIoResult, 42);
}

TEST_F(RecordFileTest, ShortWriteFromAFileSizeLimitFailsWith101) {
  // The limit is set in a child, so the test process keeps its own.
  WriteBytes("KVNMAIL.DAT", PatternBytes(2 * 79));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit with its own number for each failed check, because a gtest assertion
  // here would be recorded in the child's copy of the test state, not in the parent. 10 means the
  // setup failed, 11 a wrong position, 12 a wrong code.
  if (child == 0) {
    SetUpProgramSignals();  // as every program does first: SIGXFSZ ignored
    // The limit is 158 + 50 = 208 bytes. The append starts at 158 and needs 79, so 50 bytes fit
    // and 29 do not.
    rlimit limit{2 * 79 + 50, 2 * 79 + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    RecordFile f;
    int32_t count = 0;
    if (OpenRecordFile(f, "KVNMAIL.DAT", 79) != 0 || RecordCount(f, count) != 0) _exit(10);
    SeekRecord(f, count);
    const std::string record = PatternBytes(79, 5);
    const ResultCode code = WriteRecordBytes(f, record.data());
    // The position counts the bytes that were written, so it stops inside the record at 208 and
    // does not go back to 158.
    if (f.position_ != 2 * 79 + 50) _exit(11);
    _exit(code == kDiskWriteError ? 0 : 12);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileSize("KVNMAIL.DAT"), 2 * 79 + 50) << "the bytes that fitted stay written";
}

TEST_F(RecordFileTest, DataFilesNeverTakeTheStandardDescriptors) {
  WriteBytes("S.DAT", PatternBytes(6));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // open returns the lowest free descriptor, so with 0 and 1 closed a plain open would get 0,
    // and writes meant for a standard stream could end up in the data file.
    close(0);
    close(1);
    RecordFile f;
    if (OpenRecordFile(f, "S.DAT", 6) != 0) _exit(10);
    _exit(f.fd_ > 2 ? 0 : 11);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What each refusal yields, and that it changes no file.
class RefusalTest : public RecordFileTest {};

TEST_F(RefusalTest, ReadOnlyFileRefusesWritingButOpensAsText) {
  const std::string old = PatternBytes(12);
  WriteBytes("KVNSPY.DAT", old);
  MakeReadOnly("KVNSPY.DAT");

  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
  EXPECT_FALSE(f.open_);
  EXPECT_EQ(CreateRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
  TextFile t;
  EXPECT_EQ(CreateTextFile(t, "KVNSPY.DAT"), kAccessDenied);
  EXPECT_EQ(EraseFile("KVNSPY.DAT"), kAccessDenied);
  // The refusals above left kAccessDenied pending. Clearing it first makes the check after
  // FileExists show what the probe itself leaves behind.
  PendingIoResult = 0;
  // The file is there, but the probe asks for reading and writing, so a read-only file counts as
  // not existing, although OpenTextFile can still read it.
  EXPECT_FALSE(FileExists("KVNSPY.DAT"));
  EXPECT_EQ(PendingIoResult, 0) << "FileExists takes and clears the code";
  EXPECT_EQ(OpenTextFile(t, "KVNSPY.DAT"), 0);
  CloseTextFile(t);
  EXPECT_EQ(ReadBytes("KVNSPY.DAT"), old);
}

// A name that is a symbolic link: whatever it points to is read through it,
// and never opened by an operation that may write.
// The open behind FileExists answers for itself: a code already pending
// neither turns an existing file into a missing one nor keeps the probe's
// descriptor open, and the pending code stays as it was.
TEST_F(RefusalTest, FileExistsAnswersByItsOwnOpenWhateverIsPending) {
  WriteBytes("KVNPLAY.DAT", PatternBytes(761));
  WriteBytes("KVNSPY.DAT", PatternBytes(6));
  MakeReadOnly("KVNSPY.DAT");
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  // Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, but it is in
  // both counts, so it cancels out when they are compared.
  const auto open_descriptors = [] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  };
  struct Case {
    const char* name;
    ResultCode pending;
    ResultCode refusal;
  } cases[] = {
      {"KVNPLAY.DAT", 0, 0},
      {"KVNPLAY.DAT", kFileNotFound, 0},
      {"KVNPLAY.DAT", kDiskWriteError, 0},
      {"KVNSPY.DAT", kFileNotFound, kAccessDenied},
      {"KVNMAIL.DAT", kAccessDenied, kFileNotFound},
      {"FOLDER", kFileNotFound, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.pending.value()) + " pending");
    PendingIoResult = c.pending;
    const size_t before = open_descriptors();
    EXPECT_EQ(FileOpenRefusal(c.name), c.refusal);
    EXPECT_EQ(FileExists(c.name), c.refusal == 0);
    EXPECT_EQ(open_descriptors(), before) << "the probe's descriptor is closed";
    EXPECT_EQ(PendingIoResult, c.pending);
  }
}

TEST_F(RefusalTest, ASymbolicLinkIsReadThroughButNeverWrittenThrough) {
  const std::string held = PatternBytes(12, 5);
  struct Case {
    const char* name;
    bool target_exists;
    bool target_read_only;
  } cases[] = {
      {"link to a file", true, false},
      {"link to a read-only file", true, true},
      {"link to nothing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since symlink fails when the name KVNSPY.DAT is already taken by
    // the link of the case before.
    TempDir fresh;
    PendingIoResult = 0;
    const std::string target = fresh.path() + "/TARGET";
    if (c.target_exists) WriteBytes(target, held);
    if (c.target_read_only) MakeReadOnly(target);
    ASSERT_EQ(symlink(target.c_str(), "KVNSPY.DAT"), 0);

    RecordFile f;
    // The refusal comes from the link itself: it is the same for a writable target, a read-only
    // one and none at all.
    EXPECT_EQ(OpenRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
    EXPECT_EQ(CreateRecordFile(f, "KVNSPY.DAT", 6), kAccessDenied);
    EXPECT_FALSE(f.open_);
    TextFile t;
    EXPECT_EQ(CreateTextFile(t, "kvnspy.dat"), kAccessDenied) << "in any letter case";
    EXPECT_EQ(Exists(target), c.target_exists) << "nothing made through the link";
    if (c.target_exists) {
      EXPECT_EQ(ReadBytes(target), held);
    }
    // Reading goes through, and the probe for reading and writing writes nothing.
    PendingIoResult = 0;
    // The probe follows the link, so its answer is that of the target: true for the writable file,
    // false for the read-only or missing one.
    EXPECT_EQ(FileExists("KVNSPY.DAT"), c.target_exists && !c.target_read_only);
    if (c.target_exists) {
      ASSERT_EQ(OpenTextFile(t, "KVNSPY.DAT"), 0);
      EXPECT_EQ(ReadTextChar(t), static_cast<uint8_t>(held[0]));
      CloseTextFile(t);
      EXPECT_EQ(ReadBytes(target), held);
    }
    struct stat st;
    // lstat describes the link and not its target, so this also works for the link to nothing,
    // where stat would fail.
    ASSERT_EQ(lstat("KVNSPY.DAT", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
  }
}

TEST_F(RefusalTest, CodesForMissingFilesAndFolders) {
  WriteBytes("PLAIN", "x");
  struct Case {
    const char* name;
    ResultCode expected;
  } cases[] = {
      {"MISSING.DAT", kFileNotFound},
      {"NODIR/MISSING.DAT", kPathNotFound},
      {"NODIR/SUB/X.DAT", kPathNotFound},
      {"PLAIN/X.DAT", kPathNotFound},
  };
  for (const Case& c : cases) {
    RecordFile f;
    EXPECT_EQ(OpenRecordFile(f, c.name, 6), c.expected) << c.name;
    TextFile t;
    EXPECT_EQ(OpenTextFile(t, c.name), c.expected) << c.name;
    // Creating is tried just where the folder is missing. MISSING.DAT could be created, and the
    // erase below would then succeed where a refusal is expected.
    if (c.expected == kPathNotFound) {
      EXPECT_EQ(CreateRecordFile(f, c.name, 6), c.expected) << c.name;
      EXPECT_EQ(CreateTextFile(t, c.name), c.expected) << c.name;
    }
    EXPECT_EQ(EraseFile(c.name), c.expected) << c.name;
  }
}

TEST_F(RefusalTest, AFolderIsNoRecordFile) {
  ASSERT_EQ(mkdir("KVNPLAY.DAT", 0755), 0);
  RecordFile f;
  EXPECT_EQ(OpenRecordFile(f, "KVNPLAY.DAT", 761), kAccessDenied);
  EXPECT_EQ(CreateRecordFile(f, "KVNPLAY.DAT", 761), kAccessDenied);
  TextFile t;
  EXPECT_EQ(OpenTextFile(t, "KVNPLAY.DAT"), kAccessDenied);
  EXPECT_EQ(EraseFile("KVNPLAY.DAT"), kAccessDenied);
}

TEST_F(RefusalTest, EraseOfAMissingFileFailsWith2) {
  EXPECT_EQ(EraseFile("KVNDAY.DAT"), kFileNotFound);
}

// How game file names map onto host names.
class NameTest : public RecordFileTest {};

TEST_F(NameTest, AnotherLetterCaseFindsTheFile) {
  WriteBytes("kvnplay.dat", PatternBytes(761));
  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNPLAY.DAT", 761), 0);
  EXPECT_EQ(RecordsIn(f), 1);
  CloseRecordFile(f);
  EXPECT_TRUE(FileExists("KvnPlay.Dat"));
  // Creating looks for an existing name in another letter case as opening does. If it did not, a
  // host that tells cases apart would end up with two player files.
  EXPECT_EQ(CreateRecordFile(f, "KVNPLAY.DAT", 761), 0);
  CloseRecordFile(f);
  EXPECT_EQ(FileSize("kvnplay.dat"), 0) << "the existing file was emptied, not a second one made";
  EXPECT_FALSE(Exists("KVNPLAY.DAT"));
}

TEST_F(NameTest, ExactNameWinsAndNewFilesTakeTheNameAsWritten) {
  WriteBytes("KVNSPY.DAT", "exact");
  // Two names that differ in case alone; the first letter read, 'e' or 'o', tells which of them
  // was opened.
  WriteBytes("kvnspy.dat", "other");
  TextFile t;
  ASSERT_EQ(OpenTextFile(t, "KVNSPY.DAT"), 0);
  EXPECT_EQ(ReadTextChar(t), 'e');
  CloseTextFile(t);

  RecordFile f;
  ASSERT_EQ(CreateRecordFile(f, "KVNMAIL.DAT", 79), 0);
  CloseRecordFile(f);
  EXPECT_TRUE(Exists("KVNMAIL.DAT"));
}

TEST_F(NameTest, TrailingDotIsAnEmptyExtension) {
  RecordFile f;
  ASSERT_EQ(CreateRecordFile(f, "SCRAP.", 6), 0);
  CloseRecordFile(f);
  EXPECT_TRUE(Exists("SCRAP"));
  EXPECT_FALSE(Exists("SCRAP."));
  // Erasing drops the dot just as creating does, so the name that made the file also removes it.
  EXPECT_EQ(EraseFile("SCRAP."), 0);
  EXPECT_FALSE(Exists("SCRAP"));
}

TEST_F(NameTest, EmptyNameIsAStandardStream) {
  EXPECT_TRUE(FileExists(""));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The real standard input is kept aside, because the pipe takes over descriptor 0 until the dup2
  // below puts it back.
  const int saved_stdin = dup(0);
  dup2(pipe_fds[0], 0);
  close(pipe_fds[0]);
  ASSERT_EQ(write(pipe_fds[1], "AB\rCD", 5), 5);
  // The five bytes wait in the pipe. With the last write end closed, a reader gets the end of
  // input after them and does not block waiting for more.
  close(pipe_fds[1]);

  TextFile t;
  ASSERT_EQ(OpenTextFile(t, ""), 0);
  LineText line;
  ReadTextLine(t, 255, line);
  // A CR alone ends the line, so CD is not part of it.
  EXPECT_EQ(View(line), "AB");
  CloseTextFile(t);
  // This must be checked before dup2 restores descriptor 0, which would open it again and hide a
  // close.
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "closing the handle leaves the stream open";
  dup2(saved_stdin, 0);
  close(saved_stdin);

  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved_stdout = dup(1);
  dup2(pipe_fds[1], 1);
  close(pipe_fds[1]);
  ASSERT_EQ(CreateTextFile(t, ""), 0);
  EXPECT_EQ(CloseTextFile(t), 0);
  // The answer is stored while descriptor 1 is still the pipe and checked after it is restored, so
  // that a failure message for it reaches the real output.
  const bool still_open = fcntl(1, F_GETFD) != -1;
  dup2(saved_stdout, 1);
  close(saved_stdout);
  EXPECT_TRUE(still_open) << "closing the handle leaves the stream open";
  // The read end stays open until here, since writing to a pipe that has no reader fails.
  close(pipe_fds[0]);
}

}  // namespace
}  // namespace kvn
