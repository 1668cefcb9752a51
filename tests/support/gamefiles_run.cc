/*
 * Runs gamefiles, prepares a sample game for it and describes folders so that tests can compare
 * them. RunGamefiles returns the result of a run, while StartGamefiles hands back a started
 * program.
 */
#include "tests/support/gamefiles_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn::test {
namespace {

// 16 << 20 is 16777216 bytes; a file of exactly this size is still read and hashed.
constexpr off_t kLargestCompared = 16 << 20;

}  // namespace

ProgramRun RunGamefiles(const std::vector<std::string>& arguments, RunOptions options) {
  // Arguments already in `options` are replaced; it is a copy, so the caller's own stays as it
  // was.
  options.arguments = arguments;
  return RunProgram(BuiltProgram("gamefiles"), options);
}

void WriteGameHere() {
  // A failed ASSERT returns from this function only, so the chmod is skipped but the caller
  // carries on.
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  ASSERT_EQ(chmod(".", 0700), 0);
}

std::vector<std::string> FrozenAt(const std::string& when) {
  return {"TZ=UTC", "LD_PRELOAD=" + FaketimeLibrary(), "FAKETIME=" + when,
          "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so comparisons need the sort.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    struct stat st;
    // lstat describes a link itself, which lets links reach their own branch below. An entry that
    // cannot be examined is left out.
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    char attributes[64];
    std::snprintf(attributes, sizeof attributes, "%o %u:%u ", st.st_mode, st.st_uid, st.st_gid);
    if (S_ISREG(st.st_mode)) {
      // The bytes stand for themselves by their length and a hash, so that
      // a difference is short to show; a sparse giant of a test by its
      // length and time of change.
      std::string summary = "size " + std::to_string(st.st_size) + " ";
      if (st.st_size > kLargestCompared) {
        summary += "changed " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec);
      } else {
        // std::hash need only agree with itself within one execution, so compare states taken by
        // the same process.
        summary += "hash " + std::to_string(std::hash<std::string>{}(ReadBytes(entry.path())));
      }
      state[name] = attributes + summary;
    } else if (S_ISLNK(st.st_mode)) {
      state[name] = attributes + std::filesystem::read_symlink(entry.path()).string();
    } else {
      state[name] = attributes;
    }
  }
  return state;
}

Started StartGamefiles(const std::vector<std::string>& arguments) {
  return StartProgram(BuiltProgram("gamefiles"), arguments);
}

}  // namespace kvn::test
