/*
 * Gives a test a directory of its own and small tools to make, read and inspect files in it by
 * relative name. TempDir changes the current directory of the whole process, so it must exist
 * before the first relative name is used. WriteBytes() and ReadBytes() throw on failure, while the
 * record helpers at the end report theirs to GoogleTest and let the test go on.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kvn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvn-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `pattern` is the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Goes back first, so that the process is not left in a removed directory. The error_code forms
  // keep the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadStream(std::FILE* stream) {
  std::string bytes;
  std::rewind(stream);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  std::fclose(stream);
  return bytes;
}

bool Exists(const std::string& name) {
  struct stat st;
  // lstat does not follow links: a dangling link exists here, while FileSize() gives -1 for it.
  return lstat(name.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void MakeReadOnly(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + name);
  chmod(name.c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

std::string PatternBytes(size_t count, uint8_t seed) {
  std::string bytes(count, '\0');
  // Steps of 7 modulo 256: from seed 0 the bytes are 0, 7, 14, and at offset 37, 259 becomes 3. As
  // 7 is odd, all 256 values come up before the pattern repeats.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

std::map<std::string, std::string> FolderContents() {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    contents[name] = entry.is_regular_file() ? ReadBytes(name) : "(not a plain file)";
  }
  return contents;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last one
  // counts: in "12 (a) b) S 1" the state is two places after it.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

int32_t RecordsIn(RecordFile& file) {
  int32_t count = 0;
  EXPECT_EQ(RecordCount(file, count), 0) << "the record count";
  return count;
}

bool AtEnd(RecordFile& file) {
  bool at_end = true;
  EXPECT_EQ(AtEndOfFile(file, at_end), 0) << "the end of the file";
  return at_end;
}

}  // namespace kvn::test
