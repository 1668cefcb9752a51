// Helpers shared by the tests: a fresh working directory per test and small
// file utilities for building fixtures and damaging them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "common/files/io_result.h"
#include "common/files/record_file.h"

namespace kvn {

// GoogleTest shows a result code as its number.
inline void PrintTo(ResultCode code, std::ostream* out) { *out << code.value(); }

}  // namespace kvn

namespace kvn::test {

// Creates a fresh directory under the system's temporary folder, makes it
// the current directory, and on destruction goes back and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteBytes(const std::string& name, std::string_view bytes);
std::string ReadBytes(const std::string& name);
// Everything `stream` holds, from its start; the stream is closed.
std::string ReadStream(std::FILE* stream);
bool Exists(const std::string& name);
int64_t FileSize(const std::string& name);
// Clears every write permission bit (as `chmod a-w` does).
void MakeReadOnly(const std::string& name);
// Bytes 0, 1, 2, ... repeating: a pattern in which every offset is told apart.
std::string PatternBytes(size_t count, uint8_t seed = 0);
// Every entry of the current folder by name, with the bytes of a plain file.
std::map<std::string, std::string> FolderContents();
// The state letter of process `pid` as /proc shows it ('T' when stopped,
// '?' when it cannot be read).
char ProcessState(pid_t pid);

// The number of whole records of `file`, and whether its position is at its
// end, for a test that looks at the answer only: a failure to find it fails
// the test.
int32_t RecordsIn(RecordFile& file);
bool AtEnd(RecordFile& file);

}  // namespace kvn::test
