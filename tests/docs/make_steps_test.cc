// What the Makefile's steps need and leave: the Debian packages that each
// step's group names (tools/ensure-deps, run against stand-ins for
// dpkg-query, apt-get, id and clang that note what was asked), a build
// without the test libraries that builds the programs only, and `make
// clean`, which removes every build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/make_run.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::Exists;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::RunMake;
using test::RunSourceScript;
using test::SourcePath;
using test::TempDir;
using test::WriteBytes;
using test::WriteScript;

// Stand-ins on the PATH: dpkg-query finds every package installed except
// those in $MISSING, apt-get notes its arguments in apt-calls, id -u says
// $FAKE_UID and clang says it is version $CLANG_MAJOR.
std::string StandInPath(const std::string& dir) {
  // The paths here are relative while apt-calls is written through `dir`, so the working directory
  // has to be `dir` itself: make the TempDir before calling this. Besides returning the PATH
  // setting, the call writes the scripts that it points to.
  std::filesystem::create_directory("stub");
  WriteScript("stub/dpkg-query",
              "for package; do :; done\n"
              "case \" $MISSING \" in *\" $package \"*) exit 1 ;; esac\n"
              "printf 'install ok installed'\n");
  // Each call appends one line, its arguments joined by blanks, so the order of calls can be read
  // back from the file. `dir` is written into the script, so the notes land there wherever the
  // script is run from.
  WriteScript("stub/apt-get", "echo \"$*\" >> " + dir + "/apt-calls\n");
  WriteScript("stub/id", "echo \"$FAKE_UID\"\n");
  // With CLANG_MAJOR=17 this prints "Debian clang version 17.0.6", from which the fuzz group's
  // package name gets its 17.
  WriteScript("stub/clang", "echo \"Debian clang version $CLANG_MAJOR.0.6\"\n");
  return "PATH=" + dir + "/stub:/usr/bin:/bin";
}

// The words of `text`, split at blanks.
std::set<std::string> Words(const std::string& text) {
  // A set, so a word that occurs twice still counts as 1 and the callers can compare count() with
  // 0 or 1. Line ends are blanks too, so the words of several lines come out together.
  std::set<std::string> words;
  // The iterators keep a pointer to this regex, so it must be a named object that outlives the
  // loop.
  const std::regex word(R"([^\s]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it) {
    words.insert(it->str());
  }
  return words;
}

// Each row marks some packages missing, those the groups need mixed with others they don't, and
// checks that exactly the right side turns up, either in the noted apt-get calls or in the error
// text.
TEST(EnsureDepsTest, EachGroupInstallsWhatItNeedsOrNamesIt) {
  const struct {
    const char* name;
    std::vector<std::string> groups;
    // Separated by blanks. A package not listed here counts as installed, so a name in
    // `not_wanted` proves something only if it is listed here as well.
    std::string missing;
    bool no_apt;
    const char* uid;
    // Installed by apt-get (or, when nothing may be installed, named).
    std::vector<std::string> wanted;
    // Missing too, but not the group's.
    std::vector<std::string> not_wanted;
  } cases[] = {
      {"build needs only the compiler, cmake, make, nettle and gzip",
       {"build"},
       "g++ nettle-dev libgtest-dev libvterm-dev faketime lintian clang dpkg-dev strace tmux",
       false,
       "0",
       {"g++", "nettle-dev"},
       {"libgtest-dev", "libvterm-dev", "faketime", "lintian", "clang", "dpkg-dev", "strace",
        "tmux"}},
      {"package adds dpkg-dev and file",
       {"package"},
       "dpkg-dev file libgtest-dev lintian",
       false,
       "0",
       {"dpkg-dev", "file"},
       {"libgtest-dev", "lintian"}},
      {"lint needs only clang-format",
       {"lint"},
       "clang-format g++ libgtest-dev clang",
       false,
       "0",
       {"clang-format"},
       {"g++", "libgtest-dev", "clang"}},
      {"test adds the test libraries, faketime, groff, lintian, clang-format, strace and logrotate",
       {"test"},
       "libgtest-dev libgmock-dev libvterm-dev faketime groff-base lintian clang-format strace "
       "logrotate tmux clang",
       false,
       "0",
       {"libgtest-dev", "libgmock-dev", "libvterm-dev", "faketime", "groff-base", "lintian",
        "clang-format", "strace", "logrotate"},
       {"tmux", "clang"}},
      {"bench builds with the test libraries and adds strace and tmux, nothing of the tests' own",
       {"bench"},
       "g++ libgtest-dev faketime groff-base strace tmux clang lintian clang-format dpkg-dev file "
       "acl attr logrotate",
       false,
       "0",
       {"g++", "libgtest-dev", "faketime", "groff-base", "strace", "tmux"},
       {"clang", "lintian", "clang-format", "dpkg-dev", "file", "acl", "attr", "logrotate"}},
      {"fuzz takes the runtime of the installed clang's version",
       {"fuzz"},
       "libclang-rt-17-dev libclang-rt-14-dev",
       false,
       "0",
       {"libclang-rt-17-dev"},
       {"libclang-rt-14-dev"}},
      {"KVN_NO_APT=1 only names what is missing",
       {"test", "fuzz"},
       "lintian libclang-rt-17-dev tmux",
       true,
       "0",
       {"lintian"},
       {"tmux"}},
      {"not root: the command is named, nothing installed",
       {"build"},
       "cmake",
       false,
       "1000",
       {"cmake"},
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so that apt-calls from an earlier row can't be taken for this
    // one's.
    TempDir dir;
    // KVN_NO_APT is set to empty rather than left out, so that a row which installs doesn't depend
    // on a value from outside the test.
    const std::vector<std::string> env = {StandInPath(dir.path()), "MISSING=" + row.missing,
                                          std::string("FAKE_UID=") + row.uid, "CLANG_MAJOR=17",
                                          row.no_apt ? "KVN_NO_APT=1" : "KVN_NO_APT="};
    const ProgramRun run = RunSourceScript("tools/ensure-deps", row.groups, env);
    // Installing takes both root and leave to use apt-get. The row with KVN_NO_APT=1 has uid 0 and
    // the last row has uid 1000 without it, so each of the two conditions is tried alone.
    const bool installs = !row.no_apt && std::string(row.uid) == "0";
    if (installs) {
      EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
      // Without the file there is nothing to read back, so this ends the whole test, later rows
      // included.
      ASSERT_TRUE(Exists("apt-calls")) << run.output << run.errors;
      const std::string calls = ReadBytes("apt-calls");
      // The package lists have to be refreshed before anything is installed, so the first noted
      // line must be the update.
      EXPECT_EQ(calls.substr(0, calls.find('\n')), "update -q") << calls;
      // The rest after the first line holds apt-get's subcommand and options as well as the
      // packages. That does no harm, as only package names are looked up. If update was the only
      // call, the set is empty and the wanted names fail.
      const std::set<std::string> installed = Words(calls.substr(calls.find('\n') + 1));
      for (const std::string& p : row.wanted) EXPECT_EQ(installed.count(p), 1u) << p;
      for (const std::string& p : row.not_wanted) EXPECT_EQ(installed.count(p), 0u) << p;
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.output << run.errors;
      EXPECT_FALSE(Exists("apt-calls")) << ReadBytes("apt-calls");
      // The names are looked for in the first line only. Since words are split at blanks alone,
      // that line must set a package name apart with blanks: "lintian," would not count as
      // lintian.
      const std::string first_line = run.errors.substr(0, run.errors.find('\n'));
      const std::set<std::string> named = Words(first_line);
      for (const std::string& p : row.wanted) EXPECT_EQ(named.count(p), 1u) << p << run.errors;
      for (const std::string& p : row.not_wanted) EXPECT_EQ(named.count(p), 0u) << p;
      // The command to type may stand on any line of the errors, so the whole text is searched.
      EXPECT_NE(run.errors.find("sudo apt-get"), std::string::npos) << run.errors;
    }
  }
}

TEST(EnsureDepsTest, NothingMissingIsNothingToDo) {
  TempDir dir;
  const ProgramRun run = RunSourceScript(
      "tools/ensure-deps", {"build", "package", "lint", "test", "fuzz", "bench"},
      {StandInPath(dir.path()), "MISSING=", "FAKE_UID=0", "CLANG_MAJOR=14", "KVN_NO_APT=1"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // Both streams are joined, so a message on either one fails the test.
  EXPECT_EQ(run.output + run.errors, "");
  const ProgramRun unknown = RunSourceScript("tools/ensure-deps", {"everything"});
  // A group that doesn't exist is a usage error with its own code, 2, apart from the 1 that stands
  // for missing packages.
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.errors.find("usage: "), std::string::npos) << unknown.errors;
}

// The targets of a configured build, as its `help` target lists them.
std::set<std::string> BuildTargets(const std::string& build) {
  // The build folder must have been configured already. If this fails, the set returned is most
  // likely empty, which the caller's checks for wanted targets then report.
  const ProgramRun help = RunCommand({KVN_CMAKE, "--build", build, "--target", "help"});
  EXPECT_EQ(help.exit_code, 0) << help.errors;
  std::set<std::string> targets;
  // Fits lines such as "... all (the default if no target is provided)", the form of CMake's
  // Makefile generators. The name ends at the first character outside the brackets, here the blank
  // after all.
  const std::regex line(R"(\.\.\. ([A-Za-z0-9_.-]+))");
  for (auto it = std::sregex_iterator(help.output.begin(), help.output.end(), line);
       it != std::sregex_iterator(); ++it) {
    targets.insert((*it)[1]);
  }
  return targets;
}

TEST(LeanBuildTest, WithoutTheTestLibrariesOnlyTheProgramsAreBuilt) {
  TempDir dir;
  // GoogleTest hidden from the configure step, as on a machine without it.
  const std::string hidden = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";
  const ProgramRun lean = RunCommand({KVN_CMAKE, "-S", KVN_SOURCE_DIR, "-B", "lean", hidden});
  // The target list below is read from this configured folder, so there is no point in going on
  // without it. Nothing is compiled: the test looks only at which targets exist.
  ASSERT_EQ(lean.exit_code, 0) << lean.output << lean.errors;
  EXPECT_NE(lean.output.find("Tests not built (missing libgtest-dev libgmock-dev): `make test` "
                             "installs what they need and builds them\n"),
            std::string::npos)
      << lean.output;
  const std::set<std::string> targets = BuildTargets("lean");
  for (const char* wanted :
       {"sysedit", "dailymaint", "initfiles", "manual_pages", "make-sample-game", "programs"}) {
    EXPECT_EQ(targets.count(wanted), 1u) << wanted;
  }
  // Absence alone would also hold for an empty list. The loop above, which must find the programs,
  // is what gives this one its meaning.
  for (const char* test : {"file_layer_tests", "install_tests", "kvn-bench", "replay_number"}) {
    EXPECT_EQ(targets.count(test), 0u) << test;
  }

  // Asked for, the tests fail the configure step and name what they lack.
  const ProgramRun asked =
      RunCommand({KVN_CMAKE, "-S", KVN_SOURCE_DIR, "-B", "asked", hidden, "-DKVN_TESTS=ON"});
  // This run has a build folder of its own, so settings cached in `lean` play no part. Any failing
  // code will do, as the message tells the reason.
  EXPECT_NE(asked.exit_code, 0);
  EXPECT_NE(asked.errors.find("The tests need libgtest-dev libgmock-dev"), std::string::npos)
      << asked.errors;
}

TEST(MakeCleanTest, ItRemovesEveryBuildFolderOfTheMakefileAndOfCi) {
  TempDir dir;
  // The Makefile's own folders, and those that .ci/run names.
  std::set<std::string> folders = {"build", "build-fuzz", "build-package", "build-sanitize",
                                   "build-sanitize-thread"};
  // Reading the names from the script means that a folder added there as BUILD=... is tested
  // without a change here. Names already in the set are simply kept once.
  const std::string ci = ReadBytes(SourcePath(".ci/run"));
  const std::regex named(R"(BUILD=([A-Za-z0-9_.-]+))");
  for (auto it = std::sregex_iterator(ci.begin(), ci.end(), named); it != std::sregex_iterator();
       ++it) {
    folders.insert((*it)[1]);
  }
  // The Makefile is copied and run here, so that clean removes folders in the temporary directory
  // and not those of the source tree.
  std::filesystem::copy_file(SourcePath("Makefile"), "Makefile");
  for (const std::string& folder : folders) {
    // A file two levels down makes sure that the folder has to be removed with its contents;
    // removing empty directories would not be enough.
    std::filesystem::create_directories(folder + "/bin");
    WriteBytes(folder + "/bin/left", "x");
  }
  WriteBytes("kept", "not a build folder");
  // The tests may themselves be started by make, whose flags and level would pass to this one
  // through the environment, so both are emptied. BUILD is fixed for the same reason: clean must
  // find the other folders without being told of them.
  const ProgramRun clean = RunCommand({KVN_MAKE, "-f", "Makefile", "clean"},
                                      {"MAKEFLAGS=", "MAKELEVEL=", "BUILD=build"});
  ASSERT_EQ(clean.exit_code, 0) << clean.output << clean.errors;
  for (const std::string& folder : folders) EXPECT_FALSE(Exists(folder)) << folder;
  EXPECT_TRUE(Exists("kept"));
}

// tools/lint on a copy of a few of the tree's files, each time with one
// fault planted: a platform header where only common/host/ may have one,
// or a line that clang-format would change.
TEST(LintTest, ItNamesEveryPlantedFaultAndPassesTheCleanCopy) {
  const std::vector<std::string> copied = {".clang-format",
                                           "tools/lint",
                                           "common/host/host_clock.cc",
                                           "common/console/cp437.cc",
                                           "common/files/io_result.cc",
                                           "sysedit/edit_lock.cc",
                                           "tests/support/test_support.cc"};
  struct Plant {
    const char* file;
    const char* text;  // replaced, the first time it occurs
    const char* by;
  };
  const struct {
    const char* name;
    std::vector<Plant> plants;
    int exit_code;
    // A part of the output, not the whole. Rows that pass look for the line naming the rule, which
    // shows that the check was run.
    const char* named;  // in the output
  } cases[] = {
      {"the copy as it is", {}, 0, "platform headers only in common/host/"},
      {"<unistd.h> in the console",
       {{"common/console/cp437.cc", "\nnamespace kvn {",
         "\n#include <unistd.h>\n\nnamespace kvn {"}},
       1,
       "  common/console/cp437.cc:3: #include <unistd.h>"},
      {"<sys/stat.h> in a program",
       {{"sysedit/edit_lock.cc", "#include \"common/console/console.h\"",
         "#include <sys/stat.h>\n\n#include \"common/console/console.h\""}},
       1,
       "  sysedit/edit_lock.cc:3: #include <sys/stat.h>"},
      {"<sys/stat.h> in the host layer is its place",
       {{"common/host/host_clock.cc", "#include <time.h>",
         "#include <sys/stat.h>\n#include <time.h>"}},
       0,
       "platform headers only in common/host/"},
      {"the host layer includes the file layer above it",
       {{"common/host/host_clock.cc", "#include <time.h>",
         "#include <time.h>\n\n#include \"common/files/io_result.h\""}},
       1,
       "lint: a layer of common/ includes one above it or beside it (docs/design.md); found:\n"
       "  common/host/host_clock.cc:5: #include \"common/files/io_result.h\"\n"},
      {"the file layer includes the console above it",
       {{"common/files/io_result.cc", "#include \"common/files/io_result.h\"",
         "#include \"common/files/io_result.h\"\n\n#include \"common/console/cp437.h\""}},
       1,
       "  common/files/io_result.cc:3: #include \"common/console/cp437.h\"\n"},
      {"the console includes the file layer below it",
       {{"common/console/cp437.cc", "#include \"common/console/cp437.h\"",
         "#include \"common/console/cp437.h\"\n\n#include \"common/files/io_result.h\""}},
       0,
       "layers in order"},
      {"a program includes another program's header",
       {{"sysedit/edit_lock.cc", "#include \"common/console/console.h\"",
         "#include \"common/console/console.h\"\n#include \"dailymaint/daily_run.h\""}},
       1,
       "lint: a program includes another program's or the tests' files (docs/design.md); found:\n"
       "  sysedit/edit_lock.cc:4: #include \"dailymaint/daily_run.h\"\n"},
      {"a program includes a test's support",
       {{"sysedit/edit_lock.cc", "#include \"common/console/console.h\"",
         "#include \"common/console/console.h\"\n#include \"tests/support/test_support.h\""}},
       1,
       "  sysedit/edit_lock.cc:4: #include \"tests/support/test_support.h\"\n"},
      {"a program includes the host layer and its own header",
       {{"sysedit/edit_lock.cc", "#include \"common/console/console.h\"",
         "#include \"common/console/console.h\"\n#include \"common/host/host_clock.h\""}},
       0,
       "each program on common/ and its own files"},
      {"a misformatted line in the file layer",
       {{"common/files/io_result.cc", "namespace kvn {", "namespace kvn{"}},
       1,
       "clang-format would change these files (clang-format -i FILE...):\n"
       "  common/files/io_result.cc\n"},
      {"a misformatted line in a test",
       {{"tests/support/test_support.cc", "namespace kvn::test {", "namespace   kvn::test {"}},
       1,
       "  tests/support/test_support.cc\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    for (const std::string& file : copied) {
      std::filesystem::create_directories(std::filesystem::path(file).parent_path().empty()
                                              ? "."
                                              : std::filesystem::path(file).parent_path());
      std::filesystem::copy_file(SourcePath(file), file);
    }
    for (const Plant& plant : row.plants) {
      std::string text = ReadBytes(plant.file);
      const size_t at = text.find(plant.text);
      // If the real file no longer holds the text, the test stops here and says so, rather than
      // running lint on a copy without its fault.
      ASSERT_NE(at, std::string::npos) << plant.file << " has no " << plant.text;
      WriteBytes(plant.file, text.replace(at, std::string(plant.text).size(), plant.by));
    }
    const ProgramRun run = RunCommand({dir.path() + "/tools/lint"});
    EXPECT_EQ(run.exit_code, row.exit_code) << run.output << run.errors;
    EXPECT_NE(run.output.find(row.named), std::string::npos) << run.output << run.errors;
    for (const std::string& file : copied) {
      // A finding names its file after two blanks, so a file without a plant must not occur in
      // that form. The check for no plants comes first because plants[0] doesn't exist then. Only
      // the first plant's file is excused, so a row that plants in two files would need a change
      // here.
      if (row.plants.empty() || file != row.plants[0].file) {
        EXPECT_EQ(run.output.find("  " + file), std::string::npos) << file << " is clean";
      }
    }
  }
}

// docs/design.md is the map of the code for whoever joins: every file and
// folder it names is in the tree, and every layer folder of common/ is on it.
TEST(DesignTest, EveryPlaceTheMapNamesIsInTheTreeAndEveryLayerIsOnIt) {
  const std::string design = ReadBytes(SourcePath("docs/design.md"));
  // A place starts with one of the five folders and goes on in lowercase letters, underscores and
  // slashes, with an extension or a closing slash at the end. In "common/host/host_clock.cc." the
  // full stop of the sentence is left out, since a dot counts only with letters after it.
  // "common/" alone is not taken as a place.
  const std::regex place(
      R"((common|sysedit|dailymaint|initfiles|tests)/[a-z_/]*[a-z_](\.[a-z]+|/)?)");
  int named = 0;
  for (auto it = std::sregex_iterator(design.begin(), design.end(), place);
       it != std::sregex_iterator(); ++it) {
    const std::string path = it->str();
    ++named;
    EXPECT_TRUE(std::filesystem::exists(SourcePath(path))) << path << " is named but not there";
  }
  // Guards the loop above, which would pass without checking anything if the pattern no longer
  // fitted the text.
  EXPECT_GT(named, 0) << "the map names no place";
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("common"))) {
    if (!entry.is_directory()) continue;
    // The closing slash keeps a layer from being found in a longer folder name: "common/file/"
    // does not occur in "common/files/". A file named within the layer is enough to put it on the
    // map, as "common/host/host_clock.cc" contains "common/host/".
    const std::string layer = "common/" + entry.path().filename().string() + "/";
    EXPECT_NE(design.find(layer), std::string::npos) << layer << " is not on the map";
  }
}

}  // namespace
}  // namespace kvn
