// Work on the names of one open folder, for a program that must not be
// misled by a folder that someone else may change between two looks.
//
// A name is looked at once: it is opened for reading only, without
// following a symbolic link at its last component, without blocking (a FIFO
// cannot hang the open) and never as the controlling terminal, and what it
// is and everything done with it then come from that descriptor, never from
// a second look by name. New files and folders are made exclusively, so
// that nothing is ever written through a name that was there before, and a
// name is only ever removed, never written through. Every operation returns
// a result code (0 on success) and leaves PendingIoResult alone: the caller
// decides what a refusal means.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/files/io_result.h"
#include "common/host/host_file.h"

namespace kvn {

enum class NameKind : uint8_t {
  kMissing,  // no such name
  kRegular,  // a plain file
  kFolder,   //
  kLink,     // a symbolic link, not followed
  kOther,    // a FIFO, a socket or a device
};

struct LookedAtName {
  ResultCode code = 0;  // 0 when looked at, otherwise why not (kMissing: 2)
  NameKind kind = NameKind::kMissing;
  int fd = -1;        // open for reading only when `kind` is kRegular or kFolder, else -1
  HostFileInfo info;  // the open file's, when `fd` is open
};

// Looks at `leaf` in the open `folder` (kHostCurrentFolder: the current
// directory). The folders of a `leaf` that holds a '/' are followed; only
// its last component is looked at itself.
[[nodiscard]] LookedAtName LookAtName(int folder, const char* leaf);
// Closes the descriptor that LookAtName kept, if any.
void CloseLookedAt(LookedAtName& looked);

// Makes `leaf` in `folder` as a new, empty plain file for reading and
// writing, with exactly the permission bits `mode` whatever the umask. A
// name already there, a link included, is refused (5) and stays as it was.
// A failure after the file appeared removes it again.
[[nodiscard]] ResultCode CreateNewFile(int folder, const char* leaf, uint32_t mode, int& fd);
// The same for a new folder, which is then opened (`fd`).
[[nodiscard]] ResultCode CreateNewFolder(int folder, const char* leaf, uint32_t mode, int& fd);

// Removes `leaf` when it is a plain file or a symbolic link (the link
// itself, never what it points to); a missing name is no failure. Anything
// else there, a folder for one, is refused with 5 and stays.
[[nodiscard]] ResultCode RemovePlantedName(int folder, const char* leaf);
// Removes the folder `leaf` of `folder` with every plain file and link in
// it, name by name (`last`, when given, after all the others), then the
// folder itself. A link at `leaf` itself, or a folder or anything else
// inside it, is refused with 5: what was removed until then stays removed,
// and nothing is followed.
[[nodiscard]] ResultCode RemoveFolderOfFiles(int folder, const char* leaf,
                                             const char* last = nullptr);

// Takes an exclusive lock (flock) on the open folder `fd` without waiting,
// held until `fd` is closed: false when another open of it holds one. A
// file system without locks gives true: no lock can be held there.
[[nodiscard]] bool TryLockFolder(int fd);

// Makes the names of the open folder `fd` reach the disk. A file system
// that cannot flush a folder is no failure.
[[nodiscard]] ResultCode FlushFolder(int fd);

// Calls `each(name)` with every name of the open `folder` but "." and "..",
// in the host's order, reading the names through a descriptor of its own
// from the first on. Returns the code of a failed read of the names.
template <typename Each>
[[nodiscard]] ResultCode ForEachName(int folder, Each&& each);

// The code of a host failure (`rc`, a negative errno) met in folder work.
[[nodiscard]] ResultCode FolderResult(int rc);

template <typename Each>
ResultCode ForEachName(int folder, Each&& each) {
  const int own = HostOpenAt(folder, ".", {.folder = true});
  if (own < 0) return FolderResult(own);
  char names[8192];
  int64_t stored;
  while ((stored = HostReadNames(own, names, sizeof names)) > 0) {
    for (const char* name = names; name < names + stored; name += std::strlen(name) + 1) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) each(name);
    }
  }
  HostClose(own);
  return stored < 0 ? FolderResult(static_cast<int>(stored)) : ResultCode(0);
}

}  // namespace kvn
