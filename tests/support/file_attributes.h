// Access control lists and extended attributes of test files, set and shown
// as an operator would with the system's tools (setfacl, getfacl,
// setfattr), and read whole for comparison.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kvn::test {

// Every extended attribute of the file `name` that the test can see (as
// root: every namespace), by name. An access control list is one of them,
// "system.posix_acl_access". Empty when the file has none or the file
// system keeps none.
std::map<std::string, std::string> ExtendedAttributesOf(const std::string& name);

// Runs setfacl, setfattr or getfacl with `arguments`; the test fails when
// the tool cannot be run at all (the test group's packages are missing).
// Returns its standard output, and sets `ok` to whether it ended with 0.
std::string RunAttributeTool(const std::string& tool, const std::vector<std::string>& arguments,
                             bool* ok = nullptr);

// The access control list of `name` as getfacl shows it, with numeric ids.
std::string AccessListOf(const std::string& name);

// The reason to skip a test that needs access control lists and user
// attributes, when the file system of the current directory keeps neither
// (setfacl or setfattr refused on a probe file there); empty when it keeps
// both.
std::string WhyNoAccessLists();

}  // namespace kvn::test
