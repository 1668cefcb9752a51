#include "common/files/extended_attributes.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/files/error_map.h"
#include "common/files/record_file.h"
#include "common/host/host_file.h"

namespace kvn {
namespace {

// Linux gives a file at most 64 KiB of names (XATTR_LIST_MAX) and a value
// at most 64 KiB (XATTR_SIZE_MAX): buffers of that size hold whatever the
// host can hand out, so a list or value that does not fit is a refusal.
constexpr size_t kMostNameBytes = 64 * 1024;
constexpr size_t kMostValueBytes = 64 * 1024;

// The names of one file, each ending in a NUL.
struct NameList {
  char bytes[kMostNameBytes];
  size_t length = 0;
};

// Kept off the stack: a quarter of a MiB that a caller deep in a run need
// not have room for.
NameList model_names;
NameList file_names;
uint8_t model_value[kMostValueBytes];
uint8_t file_value[kMostValueBytes];

// The code of a refused call on attributes. A list or value beyond the
// buffers (ERANGE, E2BIG), an attribute that the file system cannot take
// (ENOTSUP) and one that went away between its listing and its reading
// (ENODATA) are refusals: the copy cannot be made the same.
ResultCode Refusal(int64_t rc, IoDirection direction) {
  const int err = static_cast<int>(-rc);
  if (err == ERANGE || err == E2BIG || err == ENOTSUP || err == ENODATA) return kAccessDenied;
  return ResultFromErrno(err, direction, nullptr);
}

// Lists the names of `fd` into `list`: 0 or -errno. A file system without
// extended attributes lists none.
int64_t List(int fd, NameList& list) {
  const int64_t n = HostListAttributes(fd, list.bytes, sizeof list.bytes);
  list.length = n > 0 ? static_cast<size_t>(n) : 0;
  if (n == -ENOTSUP) return 0;
  return n < 0 ? n : 0;
}

// Calls `each` with every name of `list` in turn, for as long as it returns
// 0; returns what it returned last. A name without its NUL at the end of
// the list (which the host never hands out) is not passed on.
template <typename Each>
int64_t ForEachName(const NameList& list, Each each) {
  for (size_t at = 0; at < list.length;) {
    const char* name = list.bytes + at;
    const size_t length = strnlen(name, list.length - at);
    if (length == list.length - at) break;
    if (const int64_t rc = each(name)) return rc;
    at += length + 1;
  }
  return 0;
}

bool Contains(const NameList& list, const char* wanted) {
  return ForEachName(list, [&](const char* name) -> int64_t {
           return std::strcmp(name, wanted) == 0 ? 1 : 0;
         }) != 0;
}

size_t Count(const NameList& list) {
  size_t count = 0;
  ForEachName(list, [&](const char*) -> int64_t {
    ++count;
    return 0;
  });
  return count;
}

// True when `fd` holds `name` with the `size` bytes of `model_value`.
bool HoldsModelValue(int fd, const char* name, int64_t size) {
  const int64_t n = HostGetAttribute(fd, name, file_value, sizeof file_value);
  return n == size && std::memcmp(file_value, model_value, static_cast<size_t>(size)) == 0;
}

// Gives `fd` exactly the names and values of `model`.
ResultCode MakeTheSame(int fd, int model) {
  if (const int64_t rc = List(model, model_names)) return Refusal(rc, IoDirection::kRead);
  if (const int64_t rc = List(fd, file_names)) return Refusal(rc, IoDirection::kRead);
  ResultCode code = 0;
  ForEachName(file_names, [&](const char* name) -> int64_t {
    if (Contains(model_names, name)) return 0;
    const int rc = HostRemoveAttribute(fd, name);
    if (rc < 0 && rc != -ENODATA) code = Refusal(rc, IoDirection::kWrite);
    return code.value();
  });
  if (code != 0) return code;
  ForEachName(model_names, [&](const char* name) -> int64_t {
    const int64_t n = HostGetAttribute(model, name, model_value, sizeof model_value);
    if (n < 0) {
      code = Refusal(n, IoDirection::kRead);
      return code.value();
    }
    // A value that is right already is not set again: a label that this
    // user may not set is kept all the same where the copy has it.
    if (Contains(file_names, name) && HoldsModelValue(fd, name, n)) return 0;
    const int rc = HostSetAttribute(fd, name, model_value, static_cast<size_t>(n));
    if (rc < 0) code = Refusal(rc, IoDirection::kWrite);
    return code.value();
  });
  return code;
}

// Lists both again and compares names and values.
ResultCode CheckTheSame(int fd, int model) {
  if (const int64_t rc = List(model, model_names)) return Refusal(rc, IoDirection::kRead);
  if (const int64_t rc = List(fd, file_names)) return Refusal(rc, IoDirection::kRead);
  // The host lists a name once: as many names, each of them on both, is
  // the same set.
  if (Count(model_names) != Count(file_names)) return kAccessDenied;
  ResultCode code = 0;
  ForEachName(model_names, [&](const char* name) -> int64_t {
    const int64_t n = HostGetAttribute(model, name, model_value, sizeof model_value);
    if (n < 0) {
      code = Refusal(n, IoDirection::kRead);
    } else if (!HoldsModelValue(fd, name, n)) {
      code = kAccessDenied;
    }
    return code.value();
  });
  return code;
}

// The owner, group and permission bits that CopyFileAttributes gave `fd`
// are still those of `model`: an access control list sets the group bits.
ResultCode CheckOwnerAndMode(int fd, int model) {
  HostFileInfo wanted;
  HostFileInfo own;
  int rc = HostFstat(model, wanted);
  if (rc == 0) rc = HostFstat(fd, own);
  if (rc < 0) return ResultFromErrno(-rc, IoDirection::kRead, nullptr);
  if (own.uid != wanted.uid || own.gid != wanted.gid || own.mode != wanted.mode) {
    return kAccessDenied;
  }
  return 0;
}

}  // namespace

ResultCode GiveExtendedAttributes(int fd, int model) {
  ResultCode code = MakeTheSame(fd, model);
  if (code == 0) code = CheckTheSame(fd, model);
  if (code == 0) code = CheckOwnerAndMode(fd, model);
  return code;
}

ResultCode CopyExtendedAttributes(RecordFile& file, RecordFile& model, CallSite where) {
  if (!file.open_ || !model.open_) return FailIo(kFileNotOpen, where);
  if (file.stream_ || model.stream_) return FailIo(kAccessDenied, where);
  const ResultCode code = GiveExtendedAttributes(file.fd_, model.fd_);
  return code == 0 ? 0 : FailIo(code, where);
}

}  // namespace kvn
