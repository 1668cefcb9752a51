// What `make install`, `make uninstall` and `make package` put on a machine
// and take away again: the four programs, their gzipped manual pages, the
// operator's guide, the copyright file and the change log, and the nightly
// run's systemd units, and nothing else (the package adds lintian's
// overrides). The install goes into a staging folder (DESTDIR) and is taken
// away by `make uninstall`; the package is built as `make package` builds
// it, into a temporary folder, and only looked into, never installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/make_run.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::Exists;
using test::FileSize;
using test::FindOnPath;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::RunMake;
using test::RunProgram;
using test::SourcePath;
using test::TempDir;
using test::WriteScript;

const char* const kPrograms[] = {"sysedit", "dailymaint", "initfiles", "gamefiles"};
const char kDocFolder[] = "/share/doc/kalvorn-tools";
const char kServiceUnit[] = "/lib/systemd/system/kalvorn-daily@.service";

// The files that an install under `prefix` (relative, no leading slash)
// holds, and nothing else.
std::set<std::string> InstalledFiles(const std::string& prefix) {
  std::set<std::string> files;
  for (const char* program : kPrograms) {
    files.insert(prefix + "/bin/" + program);
    files.insert(prefix + "/share/man/man1/" + program + ".1.gz");
  }
  for (const char* document : {"README.md", "copyright", "changelog.gz"}) {
    files.insert(prefix + kDocFolder + "/" + document);
  }
  files.insert(prefix + kServiceUnit);
  files.insert(prefix + "/lib/systemd/system/kalvorn-daily@.timer");
  return files;
}

// Every file below `root`, relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

std::string Gunzipped(const std::string& path) {
  const ProgramRun run = RunCommand({KVN_GZIP, "-d", "-c", path});
  EXPECT_EQ(run.exit_code, 0) << path << ": " << run.errors;
  return run.output;
}

// The line of `text` that starts with `key`, without the key.
std::string ValueOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key);
  if (at == std::string::npos) return "";
  const size_t start = at + 1 + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

// The installed copy under `root` + `prefix` is the build's: programs that
// run, the manual pages and documents as written, and a service that runs
// the dailymaint of `prefix`.
void ExpectWorkingCopy(const std::string& root, const std::string& prefix) {
  const std::string installed = root + "/" + prefix;
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    struct stat info;
    ASSERT_EQ(stat((installed + "/bin/" + program).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(Gunzipped(installed + "/share/man/man1/" + program + ".1.gz"),
              ReadBytes(SourcePath("docs/" + std::string(program) + ".1")));
  }
  EXPECT_EQ(ReadBytes(installed + kDocFolder + "/README.md"), ReadBytes(SourcePath("README.md")));
  EXPECT_EQ(Gunzipped(installed + kDocFolder + "/changelog.gz"),
            ReadBytes(SourcePath("cmake/debian/changelog")));
  const std::string service = ReadBytes(installed + kServiceUnit);
  EXPECT_EQ(ValueOf(service, "ExecStart="), "/" + prefix + "/bin/dailymaint");
  EXPECT_EQ(ValueOf(service, "ExecStartPre=").rfind("/" + prefix + "/bin/gamefiles backup ", 0), 0u)
      << "a backup of the prefix's gamefiles before each night";

  // A new game made, aged and opened by the installed programs.
  const std::string bin = installed + "/bin/";
  std::filesystem::create_directory("game");
  std::filesystem::current_path("game");
  const ProgramRun init = RunProgram(bin + "initfiles");
  EXPECT_EQ(init.exit_code, 0) << init.errors;
  EXPECT_EQ(init.output, "Initializing base files.\n");
  EXPECT_EQ(FileSize("KVNPLAY.DAT"), 0);
  const ProgramRun night = RunProgram(bin + "dailymaint");
  EXPECT_EQ(night.exit_code, 0) << night.errors;
  EXPECT_NE(night.output.find("Total users playing Kalvorn: 0\n"), std::string::npos);
  const ProgramRun editor = RunProgram(bin + "sysedit");
  EXPECT_EQ(editor.exit_code, 0);
  EXPECT_EQ(editor.output, "Cant find KVNDAT.DAT!!!\n");
  test::RunOptions export_spies;
  export_spies.arguments = {"export", "spies"};
  const ProgramRun exported = RunProgram(bin + "gamefiles", export_spies);
  EXPECT_EQ(exported.exit_code, 0) << exported.errors;
  EXPECT_EQ(exported.output, "record,FromCountry,InCountry,NumberAlive\n");
  std::filesystem::current_path("..");
}

// A PATH on which apt-get only notes that it was called, and dpkg-query
// reports the compiler missing: a step that would install it is seen.
std::vector<std::string> PathWithoutApt(const std::string& dir) {
  std::filesystem::create_directory("stub");
  WriteScript("stub/apt-get", "echo \"apt-get $*\" >> " + dir + "/apt-calls\n");
  WriteScript("stub/dpkg-query",
              "for package; do :; done\n"
              "[ \"$package\" = g++ ] && exit 1\n"
              "printf 'install ok installed'\n");
  return {"PATH=" + dir + "/stub:/usr/bin:/bin"};
}

TEST(InstallTest, MakeInstallPutsTheFilesUnderDestdirAndUninstallTakesThemAway) {
  TempDir dir;
  const std::vector<std::string> env = PathWithoutApt(dir.path());
  const std::string stage = dir.path() + "/stage";
  const std::string build = std::string("BUILD=") + KVN_BUILD_DIR;
  const ProgramRun install =
      RunMake({"install", build, "DESTDIR=" + stage, "PREFIX=/opt/kalvorn"}, env);
  ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;
  EXPECT_FALSE(Exists("apt-calls")) << "make install installs no package:\n"
                                    << ReadBytes("apt-calls");
  EXPECT_EQ(FilesBelow("stage"), InstalledFiles("opt/kalvorn"));
  ExpectWorkingCopy(stage, "opt/kalvorn");

  // Another PREFIX or DESTDIR than the install's removes nothing.
  const struct {
    const char* name;
    std::string destdir;
    std::string prefix;
  } wrong[] = {
      {"the default prefix", stage, "/usr/local"},
      {"another staging folder", dir.path() + "/elsewhere", "/opt/kalvorn"},
  };
  for (const auto& row : wrong) {
    SCOPED_TRACE(row.name);
    const ProgramRun refused =
        RunMake({"uninstall", build, "DESTDIR=" + row.destdir, "PREFIX=" + row.prefix});
    EXPECT_NE(refused.exit_code, 0) << refused.output;
    EXPECT_NE(refused.errors.find("uninstall: "), std::string::npos) << refused.errors;
    EXPECT_EQ(FilesBelow("stage"), InstalledFiles("opt/kalvorn"));
  }

  const ProgramRun uninstall =
      RunMake({"uninstall", build, "DESTDIR=" + stage, "PREFIX=/opt/kalvorn/"}, env);
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
  EXPECT_EQ(FilesBelow("stage"), std::set<std::string>{});
  EXPECT_FALSE(Exists("stage/opt/kalvorn" + std::string(kDocFolder)));
  EXPECT_TRUE(Exists("stage/opt/kalvorn/bin")) << "the shared folders stay";

  const ProgramRun again =
      RunMake({"uninstall", build, "DESTDIR=" + stage, "PREFIX=/opt/kalvorn"}, env);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.output.find("nothing was installed from this build"), std::string::npos)
      << again.output;
  EXPECT_FALSE(Exists("apt-calls"));
}

// The control fields of a package, a continued field joined by newlines.
std::map<std::string, std::string> ControlFields(const std::string& control) {
  std::map<std::string, std::string> fields;
  std::string last;
  std::istringstream lines(control);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == ' ' && !last.empty()) {
      fields[last] += "\n" + line;
      continue;
    }
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    last = line.substr(0, colon);
    fields[last] = line.substr(colon + 2);
  }
  return fields;
}

// The hardening of a program as Debian's build gives it, read from its ELF
// headers: position-independent, relocations read-only after start (relro)
// and resolved at start (bindnow), fortified library calls and the stack
// protector.
void ExpectHardened(const std::string& program) {
  SCOPED_TRACE(program);
  const ProgramRun header = RunCommand({KVN_READELF, "-h", "-l", "-d", "-W", program});
  ASSERT_EQ(header.exit_code, 0) << header.errors;
  EXPECT_TRUE(std::regex_search(header.output, std::regex(R"(Type:\s+DYN )"))) << "PIE";
  EXPECT_NE(header.output.find("GNU_RELRO"), std::string::npos) << "relro";
  EXPECT_TRUE(std::regex_search(header.output, std::regex(R"(\(FLAGS\)\s+BIND_NOW)"))) << "bindnow";
  const ProgramRun symbols = RunCommand({KVN_READELF, "--dyn-syms", "-W", program});
  ASSERT_EQ(symbols.exit_code, 0) << symbols.errors;
  EXPECT_TRUE(std::regex_search(symbols.output, std::regex(R"( __(read|[a-z]*printf)_chk\b)")))
      << "fortified calls";
  EXPECT_NE(symbols.output.find(" __stack_chk_fail"), std::string::npos) << "stack protector";
}

// lintian's findings that make a package unfit: errors and warnings.
std::vector<std::string> LintianFaults(const std::string& report) {
  std::vector<std::string> faults;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults.push_back(line);
  }
  return faults;
}

// One test, so that the suite builds the package once.
TEST(PackageTest, MakePackageBuildsAHardenedLintianCleanPackageOfTheInstalledFiles) {
  TempDir dir;
  const ProgramRun arch = RunCommand({KVN_DPKG, "--print-architecture"});
  ASSERT_EQ(arch.exit_code, 0);
  const std::string architecture = arch.output.substr(0, arch.output.find('\n'));
  const ProgramRun build = RunMake(
      {"package", "BUILD=" + dir.path() + "/out", "PACKAGE_BUILD=" + dir.path() + "/build"});
  ASSERT_EQ(build.exit_code, 0) << build.output << build.errors;
  const std::string package =
      dir.path() + "/out/kalvorn-tools_" KVN_VERSION "_" + architecture + ".deb";
  ASSERT_TRUE(Exists(package)) << build.output;

  const ProgramRun control = RunCommand({KVN_DPKG_DEB, "--field", package});
  ASSERT_EQ(control.exit_code, 0) << control.errors;
  const std::map<std::string, std::string> fields = ControlFields(control.output);
  EXPECT_EQ(fields.at("Package"), "kalvorn-tools");
  EXPECT_EQ(fields.at("Version"), KVN_VERSION);
  EXPECT_EQ(fields.at("Architecture"), architecture);
  EXPECT_EQ(fields.at("Section"), "misc") << "programs in /usr/bin, not /usr/games";
  EXPECT_EQ(fields.at("Priority"), "optional");
  EXPECT_TRUE(std::regex_match(fields.at("Maintainer"), std::regex(R"(.+ <[^ ]+@[^ ]+>)")))
      << fields.at("Maintainer");
  EXPECT_EQ(fields.at("Description").substr(0, fields.at("Description").find('\n')),
            "operator's tools for the Kalvorn game's data files");
  EXPECT_NE(fields.at("Description").find("\n Four console programs"), std::string::npos)
      << "a long description, indented";
  // dpkg-shlibdeps looked at the programs: the C and C++ runtimes, each with
  // the lowest version that has every symbol they use, and nettle
  // (gamefiles' SHA-256).
  const std::string& depends = fields.at("Depends");
  const std::regex entry_form(R"(([a-z0-9+.-]+)( \(>= [0-9][^)]*\))?)");
  std::map<std::string, bool> versioned;
  std::istringstream entries(depends);
  for (std::string entry; std::getline(entries, entry, ',');) {
    std::smatch parts;
    const std::string trimmed = entry.substr(entry.find_first_not_of(' '));
    ASSERT_TRUE(std::regex_match(trimmed, parts, entry_form)) << trimmed;
    versioned[parts[1]] = parts[2].matched;
  }
  for (const char* library : {"libc6", "libstdc++6", "libgcc-s1"}) {
    EXPECT_TRUE(versioned.count(library) == 1 && versioned.at(library))
        << library << " in " << depends;
  }
  // nettle's shared library names no lowest version of its own.
  EXPECT_EQ(versioned.count("libnettle8"), 1u) << depends;

  // The contents, owned by root, and a working copy once extracted.
  const ProgramRun listing = RunCommand({KVN_DPKG_DEB, "--contents", package});
  ASSERT_EQ(listing.exit_code, 0) << listing.errors;
  std::set<std::string> files;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string mode, owner, size, date, time, path;
    words >> mode >> owner >> size >> date >> time >> path;
    SCOPED_TRACE(line);
    EXPECT_EQ(owner, "root/root");
    if (mode[0] == 'd') {
      EXPECT_EQ(mode, "drwxr-xr-x");
      continue;
    }
    ASSERT_EQ(path.rfind("./", 0), 0u);
    path = path.substr(2);
    EXPECT_EQ(mode, path.rfind("usr/bin/", 0) == 0 ? "-rwxr-xr-x" : "-rw-r--r--");
    files.insert(path);
  }
  std::set<std::string> expected = InstalledFiles("usr");
  expected.insert("usr/share/lintian/overrides/kalvorn-tools");
  EXPECT_EQ(files, expected);

  const ProgramRun extract = RunCommand({KVN_DPKG_DEB, "--extract", package, "root"});
  ASSERT_EQ(extract.exit_code, 0) << extract.errors;
  ExpectWorkingCopy(dir.path() + "/root", "usr");
  for (const char* program : kPrograms) ExpectHardened("root/usr/bin/" + std::string(program));
  EXPECT_EQ(Gunzipped("root/usr/share/doc/kalvorn-tools/changelog.gz")
                .rfind("kalvorn-tools (" KVN_VERSION ") ", 0),
            0u)
      << "the change log's entry is this version's";

  const std::string lintian = FindOnPath("lintian");
  if (lintian.empty()) {
    GTEST_SKIP() << "lintian is not installed (`make test` installs it): the package was not "
                    "checked by it";
  }
  // Overrides shown, so that one that no longer matches its finding is seen.
  const ProgramRun check =
      RunCommand({lintian, "--pedantic", "--display-info", "--show-overrides", package});
  EXPECT_EQ(LintianFaults(check.output), std::vector<std::string>{}) << check.output;
  for (const char* tag : {"spelling-error-in-binary", "typo-in-manual-page"}) {
    EXPECT_NE(check.output.find("O: kalvorn-tools: " + std::string(tag) + " Deleteing Deleting "),
              std::string::npos)
        << "the screen text's spelling is overridden:\n"
        << check.output;
  }
  EXPECT_LT(check.exit_code, 2) << check.output << check.errors;
}

}  // namespace
}  // namespace kvn
