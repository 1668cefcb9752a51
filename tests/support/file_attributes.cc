/*
 * Reads extended attributes directly through system calls, and runs the command-line tools that
 * set or show them. The tools all go through RunAttributeTool; the probe for missing support tries
 * both kinds of attribute on a throwaway file.
 */
#include "tests/support/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdio>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn::test {

std::map<std::string, std::string> ExtendedAttributesOf(const std::string& name) {
  std::map<std::string, std::string> attributes;
  char names[64 * 1024];
  const ssize_t length = llistxattr(name.c_str(), names, sizeof names);
  // The names lie end to end, each closed by a NUL, so "user.a" moves `at` on by 6 + 1 = 7. A
  // failed listing gives -1, the loop does not run and the map stays empty.
  for (ssize_t at = 0; at < length;) {
    const std::string attribute = names + at;
    at += static_cast<ssize_t>(attribute.size()) + 1;
    char value[64 * 1024];
    const ssize_t n = lgetxattr(name.c_str(), attribute.c_str(), value, sizeof value);
    attributes[attribute] = n < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(n));
  }
  return attributes;
}

std::string RunAttributeTool(const std::string& tool, const std::vector<std::string>& arguments,
                             bool* ok) {
  std::vector<std::string> command = {"/usr/bin/" + tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunCommand(command);
  EXPECT_NE(run.exit_code, 127) << tool << " is missing: run tools/ensure-deps test";
  // Any other failing exit code is reported only through `ok`, so a refused probe does not fail
  // the test.
  if (ok != nullptr) *ok = run.exit_code == 0;
  return run.output;
}

std::string AccessListOf(const std::string& name) {
  bool ok = false;
  const std::string shown = RunAttributeTool("getfacl", {"-n", name}, &ok);
  EXPECT_TRUE(ok) << "getfacl " << name;
  return shown;
}

std::string WhyNoAccessLists() {
  const std::string probe = "access-list-probe";
  WriteBytes(probe, "");
  bool acl = false;
  bool note = false;
  RunAttributeTool("setfacl", {"-m", "u:65534:rw", probe}, &acl);
  RunAttributeTool("setfattr", {"-n", "user.probe", "-v", "1", probe}, &note);
  std::remove(probe.c_str());
  if (!acl) return "the file system here keeps no access control lists";
  if (!note) return "the file system here keeps no user attributes";
  return "";
}

}  // namespace kvn::test
