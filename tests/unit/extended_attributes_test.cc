// A copy that is to take a file's place gets exactly that file's access
// control list and other extended attributes, on a file system that keeps
// them (the test's folder under /tmp), or is refused with a code.
#include "common/files/extended_attributes.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "common/files/record_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/file_attributes.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::AccessListOf;
using test::ExtendedAttributesOf;
using test::FaultPlan;
using test::FaultyFileSystem;
using test::FileCall;
using test::PatternBytes;
using test::RunAttributeTool;
using test::TempDir;
using test::WriteBytes;

class ExtendedAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingIoResult = 0;
    const std::string why = test::WhyNoAccessLists();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir_;
};

void Setfacl(const std::vector<std::string>& arguments) {
  bool ok = false;
  RunAttributeTool("setfacl", arguments, &ok);
  EXPECT_TRUE(ok) << "setfacl " << ::testing::PrintToString(arguments);
}

void SetNote(const std::string& file, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << name << ": " << std::strerror(errno);
}

struct Attributes {
  uint32_t mode = 0, uid = 0, gid = 0;
  std::map<std::string, std::string> extended;
  bool operator==(const Attributes&) const = default;
};

void PrintTo(const Attributes& attributes, std::ostream* out) {
  *out << "mode " << std::oct << attributes.mode << std::dec << ", owner " << attributes.uid << ":"
       << attributes.gid;
  for (const auto& [name, value] : attributes.extended) {
    *out << ", " << name << " (" << value.size() << " bytes)";
  }
}

Attributes AttributesOf(const std::string& name) {
  Attributes attributes;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return attributes;
  attributes.mode = st.st_mode & 07777;
  attributes.uid = st.st_uid;
  attributes.gid = st.st_gid;
  attributes.extended = ExtendedAttributesOf(name);
  return attributes;
}

// Opens the message file and makes SCRAP. anew as its copy, then gives the
// copy the original's owner, group and mode and its extended attributes;
// `before_copy` runs before SCRAP. is made, `on_copy` on the new copy.
ResultCode CopyTheMessageFile(const std::function<void()>& before_copy,
                              const std::function<void()>& on_copy,
                              const FaultPlan* fault = nullptr) {
  RecordFile original;
  RecordFile copy;
  if (OpenRecordFile(original, "KVNMAIL.DAT", 79) != 0) return 201;
  before_copy();
  if (CreateScratchRecordFile(copy, "SCRAP.", 79) != 0) return 202;
  on_copy();
  ResultCode code = CopyFileAttributes(copy, original);
  if (code == 0) {
    if (fault != nullptr) {
      FaultyFileSystem faults(*fault);
      code = CopyExtendedAttributes(copy, original);
      EXPECT_TRUE(faults.fired()) << "the fault was at no call";
    } else {
      code = CopyExtendedAttributes(copy, original);
    }
  }
  CloseRecordFile(copy);
  CloseRecordFile(original);
  return code;
}

TEST_F(ExtendedAttributesTest, TheCopyGetsExactlyTheOriginalsAccessListAndAttributes) {
  struct Case {
    const char* name;
    std::function<void()> original;  // on KVNMAIL.DAT
    std::function<void()> folder;    // on the folder, before the copy is made
    std::function<void()> copy;      // on SCRAP, once it is made
  } cases[] = {
      {"nothing on either", [] {}, [] {}, [] {}},
      {"an entry of the access list that lets another user write, and a note",
       [] {
         Setfacl({"-m", "u:65534:rw", "KVNMAIL.DAT"});
         SetNote("KVNMAIL.DAT", "user.note", "the game's own");
       },
       [] {}, [] {}},
      {"a list inherited from the folder, which the original lacks",
       [] { ASSERT_EQ(chmod("KVNMAIL.DAT", 0640), 0); },
       [] {
         Setfacl({"-d", "-m", "u:65534:rwx,g::rwx,o::rwx", "."});
       },
       [] {}},
      {"the original's list, not the one inherited from the folder",
       [] {
         Setfacl({"-m", "u:4001:r,g:4000:rw", "KVNMAIL.DAT"});
       },
       [] {
         Setfacl({"-d", "-m", "u:65534:rwx", "."});
       },
       [] {}},
      {"a note of the copy's own goes, one with the original's value stays",
       [] { SetNote("KVNMAIL.DAT", "user.same", "v"); }, [] {},
       [] {
         SetNote("SCRAP", "user.extra", "1");
         SetNote("SCRAP", "user.same", "v");
       }},
      {"a binary value, a security label and a set-group-id file with a list",
       [] {
         SetNote("KVNMAIL.DAT", "user.blob", PatternBytes(3000));
         SetNote("KVNMAIL.DAT", "security.note", "label");
         SetNote("KVNMAIL.DAT", "trusted.note", "admin's");
         ASSERT_EQ(chown("KVNMAIL.DAT", 4001, 4000), 0);
         ASSERT_EQ(chmod("KVNMAIL.DAT", 02660), 0);
         Setfacl({"-m", "u:65534:r", "KVNMAIL.DAT"});
       },
       [] {}, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    PendingIoResult = 0;
    WriteBytes("KVNMAIL.DAT", PatternBytes(2 * 79));
    c.original();
    const Attributes original = AttributesOf("KVNMAIL.DAT");
    const std::string list = AccessListOf("KVNMAIL.DAT");
    EXPECT_EQ(CopyTheMessageFile(c.folder, c.copy), 0);
    EXPECT_EQ(PendingIoResult, 0);
    EXPECT_EQ(AttributesOf("SCRAP"), original);
    EXPECT_EQ(AccessListOf("SCRAP").substr(AccessListOf("SCRAP").find('\n')),
              list.substr(list.find('\n')))
        << "getfacl shows the same list (but the file's name)";
    EXPECT_EQ(AttributesOf("KVNMAIL.DAT"), original) << "the original is not changed";
  }
}

// The calls of a copy of one note onto a copy without attributes:
// 1 list the original, 2 list the copy, 3 get the original's value, 4 set
// it on the copy; the check: 5 list the original, 6 list the copy, 7 and 8
// get the value of each.
TEST_F(ExtendedAttributesTest, ARefusedOrChangedAttributeRefusesTheCopy) {
  struct Case {
    const char* name;
    bool note;  // the original has one
    FaultPlan fault;
    ResultCode expected;
  } cases[] = {
      {"a list too long for the buffer",
       true,
       {.kind = FileCall::kXattr, .nth = 1, .error = ERANGE},
       kAccessDenied},
      {"an I/O error listing the original",
       true,
       {.kind = FileCall::kXattr, .nth = 1, .error = EIO},
       kDeviceReadFault},
      {"a value too long for the buffer",
       true,
       {.kind = FileCall::kXattr, .nth = 3, .error = E2BIG},
       kAccessDenied},
      {"a set that this user may not make",
       true,
       {.kind = FileCall::kXattr, .nth = 4, .error = EPERM},
       kAccessDenied},
      {"a set on a full disk",
       true,
       {.kind = FileCall::kXattr, .nth = 4, .error = ENOSPC},
       kDiskWriteError},
      {"an attribute the copy cannot take",
       true,
       {.kind = FileCall::kXattr, .nth = 4, .error = ENOTSUP},
       kAccessDenied},
      {"the copy's value gone when checked",
       true,
       {.kind = FileCall::kXattr, .nth = 8, .error = ENODATA},
       kAccessDenied},
      {"a file system without extended attributes: nothing to keep",
       false,
       {.kind = FileCall::kXattr, .nth = 1, .error = ENOTSUP, .sticky = true},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    PendingIoResult = 0;
    WriteBytes("KVNMAIL.DAT", PatternBytes(79));
    if (c.note) SetNote("KVNMAIL.DAT", "user.note", "kept");
    EXPECT_EQ(CopyTheMessageFile([] {}, [] {}, &c.fault), c.expected);
    EXPECT_EQ(PendingIoResult, c.expected);
  }
}

// Runs `body` in a forked child that has given up CAP_SYS_ADMIN, by which
// root sets the system's labels; the child's exit status is what `body`
// returns, 200 when the capability could not be given up.
int RunWithoutSystemAdmin(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) _exit(200);
    data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
    data[CAP_SYS_ADMIN / 32].permitted &= ~(1u << (CAP_SYS_ADMIN % 32));
    if (syscall(SYS_capset, &header, data) != 0) _exit(200);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A label that a program without the right may read but not set: the
// copy cannot be made the same, and says so.
TEST_F(ExtendedAttributesTest, ALabelThatThisProgramMayNotSetRefusesTheCopyWith5) {
  WriteBytes("KVNMAIL.DAT", PatternBytes(79));
  SetNote("KVNMAIL.DAT", "user.note", "kept");
  SetNote("KVNMAIL.DAT", "security.note", "a label");
  const int code =
      RunWithoutSystemAdmin([] { return int{CopyTheMessageFile([] {}, [] {}).value()}; });
  EXPECT_EQ(code, kAccessDenied.value());
  EXPECT_EQ(ExtendedAttributesOf("SCRAP").count("security.note"), 0u);

  // With the right, the same copy is made.
  EXPECT_EQ(CopyTheMessageFile([] {}, [] {}), 0);
  EXPECT_EQ(ExtendedAttributesOf("SCRAP"), ExtendedAttributesOf("KVNMAIL.DAT"));
}

TEST_F(ExtendedAttributesTest, AClosedHandleOrAStandardStreamHasNoneToGive) {
  RecordFile closed;
  RecordFile stream;
  ASSERT_EQ(OpenRecordFile(stream, "", 79), 0);
  EXPECT_EQ(CopyExtendedAttributes(closed, stream), kFileNotOpen);
  EXPECT_EQ(CopyExtendedAttributes(stream, stream), kAccessDenied);
  CloseRecordFile(stream);
}

}  // namespace
}  // namespace kvn
