// What `make install`, `make uninstall` and `make package` put on a machine
// and take away again: the four programs, stripped, their gzipped manual
// pages, the operator's guide with its examples, the copyright file and the
// change log, the nightly run's systemd units and the declaration of the
// game's user, and nothing else (`make install` adds the list of what it
// installed, the package lintian's overrides and the scripts that make the
// user). The install goes into a staging folder (DESTDIR) and is taken away
// by `make uninstall`, also when the build that installed it is gone; the
// package is built as `make package` builds it, into a temporary folder,
// and only looked into and its scripts tried on a folder, never installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/guide_commands.h"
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
const char kSystemUnits[] = "/lib/systemd/system";
const char kUserUnits[] = "/share/systemd/user";
const char kServiceUnit[] = "/lib/systemd/system/kalvorn-daily@.service";
const char kSysusers[] = "/lib/sysusers.d/kalvorn-tools.conf";

// The files that an install under `prefix` (relative, no leading slash)
// holds, and nothing else: with the units in `units` below it, and the
// list of what it installed when `listed` (`make install`'s, not the
// package's).
std::set<std::string> InstalledFiles(const std::string& prefix, bool listed,
                                     const std::string& units = kSystemUnits) {
  std::set<std::string> files;
  for (const char* program : kPrograms) {
    files.insert(prefix + "/bin/" + program);
    files.insert(prefix + "/share/man/man1/" + program + ".1.gz");
  }
  for (const char* document :
       {"README.md", "copyright", "changelog.gz", "examples/kalvorn-night-failed@.service",
        "examples/daily-log.logrotate"}) {
    files.insert(prefix + kDocFolder + "/" + document);
  }
  if (listed) files.insert(prefix + kDocFolder + "/install_manifest.txt");
  files.insert(prefix + units + "/kalvorn-daily@.service");
  files.insert(prefix + units + "/kalvorn-daily@.timer");
  files.insert(prefix + kSysusers);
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

// True when `program` holds neither a symbol table nor debugging
// information, as strip leaves it.
bool Stripped(const std::string& program) {
  const ProgramRun sections = RunCommand({KVN_READELF, "-S", "-W", program});
  EXPECT_EQ(sections.exit_code, 0) << sections.errors;
  return sections.output.find(" .symtab ") == std::string::npos &&
         sections.output.find(" .debug_info ") == std::string::npos;
}

// The installed copy under `root` + `prefix` is the build's: programs that
// run, stripped, the manual pages, documents and the user's declaration as
// written, and a service (below `units`) that runs the dailymaint of
// `prefix`.
void ExpectWorkingCopy(const std::string& root, const std::string& prefix,
                       const std::string& units = kSystemUnits) {
  const std::string installed = root + "/" + prefix;
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    struct stat info;
    ASSERT_EQ(stat((installed + "/bin/" + program).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(Stripped(installed + "/bin/" + program)) << "installed as the package has it";
    EXPECT_EQ(Gunzipped(installed + "/share/man/man1/" + program + ".1.gz"),
              ReadBytes(SourcePath("docs/" + std::string(program) + ".1")));
  }
  EXPECT_EQ(ReadBytes(installed + kDocFolder + "/README.md"), ReadBytes(SourcePath("README.md")));
  EXPECT_EQ(Gunzipped(installed + kDocFolder + "/changelog.gz"),
            ReadBytes(SourcePath("cmake/debian/changelog")));
  for (const char* example : {"kalvorn-night-failed@.service", "daily-log.logrotate"}) {
    EXPECT_EQ(ReadBytes(installed + kDocFolder + "/examples/" + example),
              ReadBytes(SourcePath(std::string("docs/examples/") + example)));
  }
  EXPECT_EQ(ReadBytes(installed + kSysusers),
            ReadBytes(SourcePath("cmake/sysusers/kalvorn-tools.conf")));
  const std::string service = ReadBytes(installed + units + "/kalvorn-daily@.service");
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

// A PATH on which apt-get only notes that it was called, dpkg-query reports
// the compiler missing, so that a step that would install it is seen, and
// getent finds the user kalvorn only when GETENT_FINDS is set.
std::vector<std::string> PathWithoutApt(const std::string& dir) {
  std::filesystem::create_directory("stub");
  WriteScript("stub/apt-get", "echo \"apt-get $*\" >> " + dir + "/apt-calls\n");
  WriteScript("stub/dpkg-query",
              "for package; do :; done\n"
              "[ \"$package\" = g++ ] && exit 1\n"
              "printf 'install ok installed'\n");
  WriteScript("stub/getent",
              "[ -n \"$GETENT_FINDS\" ] || exit 2\n"
              "echo 'kalvorn:x:999:999:Kalvorn game files:/:/usr/sbin/nologin'\n");
  return {"PATH=" + dir + "/stub:/usr/bin:/bin", "GETENT_FINDS="};
}

// The line with which `make install` ends when the game's user is missing.
const char kMakeTheUser[] =
    "make install: the nightly unit runs as the game's user kalvorn, who "
    "is missing; make it and its group with: ";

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
  EXPECT_EQ(FilesBelow("stage"), InstalledFiles("opt/kalvorn", true));
  ExpectWorkingCopy(stage, "opt/kalvorn");
  EXPECT_EQ(install.output.find(kMakeTheUser), std::string::npos)
      << "a staging folder's machine is another";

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
    EXPECT_EQ(FilesBelow("stage"), InstalledFiles("opt/kalvorn", true));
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
  EXPECT_NE(again.output.find("nothing to uninstall: no install manifest"), std::string::npos)
      << again.output;
  EXPECT_FALSE(Exists("apt-calls"));
}

// `make uninstall` from a build folder that holds nothing any more (as
// after `make clean`) reads the list that the install kept with its files,
// and removes every file that `make install` put there.
TEST(InstallTest, UninstallAfterCleanRemovesEveryInstalledFile) {
  TempDir dir;
  const std::vector<std::string> env = PathWithoutApt(dir.path());
  const std::string stage = dir.path() + "/stage";
  const ProgramRun install = RunMake(
      {"install", std::string("BUILD=") + KVN_BUILD_DIR, "DESTDIR=" + stage, "PREFIX=/usr/local"},
      env);
  ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;
  const std::set<std::string> installed = InstalledFiles("usr/local", true);
  ASSERT_EQ(FilesBelow("stage"), installed);
  std::set<std::string> listed;
  std::istringstream lines(ReadBytes(stage + "/usr/local" + kDocFolder + "/install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) listed.insert(line.substr(1));
  EXPECT_EQ(listed, installed) << "the kept list names every file, itself too";

  const std::string cleaned = "BUILD=" + dir.path() + "/cleaned";
  const ProgramRun uninstall =
      RunMake({"uninstall", cleaned, "DESTDIR=" + stage, "PREFIX=/usr/local"}, env);
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
  EXPECT_EQ(FilesBelow("stage"), std::set<std::string>{});
  EXPECT_FALSE(Exists("stage/usr/local" + std::string(kDocFolder)));
  const ProgramRun again =
      RunMake({"uninstall", cleaned, "DESTDIR=" + stage, "PREFIX=/usr/local"}, env);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.output.find("nothing to uninstall"), std::string::npos) << again.output;
}

// An install into a prefix of the installing user's home puts the units
// where that user's own manager looks, as units that run as that user
// (no User= line), which systemd's check for user units accepts.
TEST(InstallTest, APrefixInTheHomeFolderGetsTheUserManagersUnits) {
  TempDir dir;
  std::vector<std::string> env = PathWithoutApt(dir.path());
  env.push_back("HOME=" + dir.path() + "/home");
  const std::string line = test::LineMatching(ReadBytes(SourcePath("README.md")),
                                              R"(    make install PREFIX=\$HOME/\.local .*)");
  ASSERT_NE(line, "");
  const std::string prefix = "PREFIX=" + dir.path() + "/home/.local";
  const std::string build = std::string("BUILD=") + KVN_BUILD_DIR;
  const ProgramRun install = RunMake({"install", build, "DESTDIR=", prefix}, env);
  ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;
  EXPECT_EQ(install.output.find(kMakeTheUser), std::string::npos) << "the units run as the user";
  EXPECT_EQ(FilesBelow("home"), InstalledFiles(".local", true, kUserUnits));
  ExpectWorkingCopy("", dir.path().substr(1) + "/home/.local", kUserUnits);
  const std::string service =
      ReadBytes("home/.local" + std::string(kUserUnits) + "/kalvorn-daily@.service");
  EXPECT_EQ(service.find("\nUser="), std::string::npos) << service;

  const std::string analyze = FindOnPath("systemd-analyze");
  if (!analyze.empty()) {
    std::filesystem::create_directory("runtime");
    chmod("runtime", 0700);
    const std::string units = dir.path() + "/home/.local" + kUserUnits;
    const ProgramRun verified = RunCommand(
        {analyze, "verify", "--user", "--man=no", units + "/kalvorn-daily@home-ann-kalvorn.service",
         units + "/kalvorn-daily@home-ann-kalvorn.timer"},
        {"XDG_RUNTIME_DIR=" + dir.path() + "/runtime", "HOME=" + dir.path() + "/home"});
    EXPECT_EQ(verified.exit_code, 0);
    EXPECT_EQ(verified.output + verified.errors, "");
  }
  const ProgramRun uninstall = RunMake({"uninstall", build, "DESTDIR=", prefix}, env);
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
  EXPECT_EQ(FilesBelow("home"), std::set<std::string>{});
}

// An install on this machine whose game's user is missing ends with the line
// that the README shows, naming the installed declaration, which makes the
// user and its group; with the user there, it says nothing of it.
TEST(InstallTest, TheInstallSaysHowToMakeTheGamesUserWhenItIsMissing) {
  TempDir dir;
  std::vector<std::string> env = PathWithoutApt(dir.path());
  const std::string prefix = dir.path() + "/prefix";
  const std::string build = std::string("BUILD=") + KVN_BUILD_DIR;
  const ProgramRun missing = RunMake({"install", build, "DESTDIR=", "PREFIX=" + prefix}, env);
  ASSERT_EQ(missing.exit_code, 0) << missing.output << missing.errors;
  const std::string sysusers = FindOnPath("systemd-sysusers");
  const std::string make_user =
      sysusers.empty()
          ? "sudo adduser --system --group --no-create-home --home /nonexistent kalvorn"
          : "sudo systemd-sysusers " + prefix + kSysusers;
  // The install's last line, before make leaves the source folder.
  const std::string said = missing.output.substr(0, missing.output.rfind("make: Leaving"));
  EXPECT_TRUE(said.ends_with("\n" + std::string(kMakeTheUser) + make_user + "\n")) << said;
  if (!sysusers.empty()) {
    EXPECT_NE(
        ReadBytes(SourcePath("README.md"))
            .find("\n    " +
                  test::Replaced(std::string(kMakeTheUser) + make_user, prefix, "/usr/local") +
                  "\n"),
        std::string::npos)
        << "README.md shows another line";
    // The declaration makes the user and group, here in a folder's /etc.
    std::filesystem::create_directories("root/etc");
    const ProgramRun made =
        RunCommand({sysusers, "--root=" + dir.path() + "/root", prefix + kSysusers});
    EXPECT_EQ(made.exit_code, 0) << made.errors;
    EXPECT_TRUE(std::regex_search(
        ReadBytes("root/etc/passwd"),
        std::regex("(^|\n)kalvorn:x:[0-9]+:[0-9]+:[^:]*:[^:]*:/usr/sbin/nologin\n")))
        << ReadBytes("root/etc/passwd");
    EXPECT_TRUE(
        std::regex_search(ReadBytes("root/etc/group"), std::regex("(^|\n)kalvorn:x:[0-9]+:")))
        << ReadBytes("root/etc/group");
  }
  env.back() = "GETENT_FINDS=1";
  const ProgramRun there = RunMake({"install", build, "DESTDIR=", "PREFIX=" + prefix}, env);
  ASSERT_EQ(there.exit_code, 0) << there.output << there.errors;
  EXPECT_EQ(there.output.find(kMakeTheUser), std::string::npos) << there.output;
  const ProgramRun uninstall = RunMake({"uninstall", build, "DESTDIR=", "PREFIX=" + prefix}, env);
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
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
  // The postinst's fallback where systemd-sysusers is missing.
  EXPECT_EQ(versioned.count("adduser"), 1u) << depends;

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
  std::set<std::string> expected = InstalledFiles("usr", false);
  expected.insert("usr/share/lintian/overrides/kalvorn-tools");
  EXPECT_EQ(files, expected);

  const ProgramRun extract = RunCommand({KVN_DPKG_DEB, "--extract", package, "root"});
  ASSERT_EQ(extract.exit_code, 0) << extract.errors;
  ExpectWorkingCopy(dir.path() + "/root", "usr");
  for (const char* program : kPrograms) ExpectHardened("root/usr/bin/" + std::string(program));

  // The maintainer scripts, as written: a postinst that makes the game's
  // user, tried here on the extracted tree's /etc (DPKG_ROOT), by
  // systemd-sysusers where it is installed and otherwise by adduser, and a
  // postrm. Stand-ins: systemctl and adduser note their calls, getent finds
  // no user.
  const ProgramRun scripts = RunCommand({KVN_DPKG_DEB, "--control", package, "control"});
  ASSERT_EQ(scripts.exit_code, 0) << scripts.errors;
  for (const std::string script : {"postinst", "postrm"}) {
    struct stat info;
    ASSERT_EQ(stat(("control/" + script).c_str(), &info), 0) << script;
    EXPECT_EQ(info.st_mode & 0777, 0755u) << script;
    EXPECT_EQ(ReadBytes("control/" + script), ReadBytes(SourcePath("cmake/debian/" + script)));
  }
  std::filesystem::create_directory("stub");
  WriteScript("stub/systemctl", "echo \"systemctl $*\" >> " + dir.path() + "/calls\n");
  WriteScript("stub/adduser", "echo \"adduser $*\" >> " + dir.path() + "/calls\n");
  WriteScript("stub/getent", "exit 2\n");
  const std::string sysusers = FindOnPath("systemd-sysusers");
  if (!sysusers.empty()) {
    std::filesystem::create_directories("root/etc");
    const std::vector<std::string> env = {"DPKG_ROOT=" + dir.path() + "/root",
                                          "PATH=" + dir.path() + "/stub:/usr/bin:/bin"};
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run == 1 ? "installed" : "configured again");
      const ProgramRun configured = RunCommand({"control/postinst", "configure"}, env);
      EXPECT_EQ(configured.exit_code, 0) << configured.errors;
      const std::string users = ReadBytes("root/etc/passwd");
      EXPECT_TRUE(std::regex_search(
          users, std::regex("^kalvorn:x:([0-9]+):\\1:Kalvorn game files:/:/usr/sbin/nologin\n$")))
          << users;
      EXPECT_TRUE(
          std::regex_search(ReadBytes("root/etc/group"), std::regex("^kalvorn:x:[0-9]+:\n$")));
    }
  }
  const ProgramRun fallback =
      RunCommand({"control/postinst", "configure"}, {"PATH=" + dir.path() + "/stub"});
  EXPECT_EQ(fallback.exit_code, 0) << fallback.errors;
  EXPECT_NE(ReadBytes("calls").find(
                "adduser --system --group --no-create-home --home /nonexistent --quiet kalvorn\n"),
            std::string::npos)
      << ReadBytes("calls");
  const ProgramRun removed =
      RunCommand({"control/postrm", "remove"}, {"PATH=" + dir.path() + "/stub"});
  EXPECT_EQ(removed.exit_code, 0) << removed.errors;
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
