// The nightly run's systemd units as `make install` installs them: systemd's
// own check (`systemd-analyze verify`, where it is installed) finds nothing
// to say about the service and timer of a game's instance, with the
// README's drop-in that names the example unit for a failed night, and sees
// a faulty unit; systemd rates the service as the README says; and the
// service's system call filter lets through every call that a night, a
// backup, a restore and a check make, as strace counts them. The install
// goes into a prefix of its own in a temporary folder, so that the
// service's ExecStart names a program that is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

using test::Document;
using test::FindOnPath;
using test::LineMatching;
using test::ProgramRun;
using test::Prose;
using test::ReadBytes;
using test::Replaced;
using test::RunCommand;
using test::RunMake;
using test::TempDir;
using test::WriteBytes;

const std::string kReadme = Document("README.md");

// systemd-analyze verify, which also reports what it ignores, and then ends
// with 0: a unit is good only when nothing is said at all.
ProgramRun Verify(const std::string& analyze, const std::string& units,
                  const std::string& instance) {
  return RunCommand({analyze, "verify", "--man=no", units + "/" + instance + ".service",
                     units + "/" + instance + ".timer"});
}

// The programs and units installed into `prefix` (no DESTDIR) from the
// suite's build.
void Install(const std::string& prefix) {
  const ProgramRun install =
      RunMake({std::string("BUILD=") + KVN_BUILD_DIR, "install", "DESTDIR=", "PREFIX=" + prefix});
  ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;
}

void Uninstall(const std::string& prefix) {
  const ProgramRun uninstall =
      RunMake({std::string("BUILD=") + KVN_BUILD_DIR, "uninstall", "DESTDIR=", "PREFIX=" + prefix});
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
}

TEST(NightlyTimerTest, SystemdFindsNothingToSayAboutTheInstalledUnits) {
  const std::string analyze = FindOnPath("systemd-analyze");
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (it comes with systemd): the units were "
                    "not verified";
  }
  TempDir dir;
  Install(dir.path() + "/prefix");
  const std::string units = dir.path() + "/prefix/lib/systemd/system";

  const ProgramRun good = Verify(analyze, units, "kalvorn-daily@srv-kalvorn");
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output + good.errors, "");

  // The README's second game, whose folder's name holds a dash.
  const std::string north = LineMatching(
      kReadme,
      R"(    sudo systemctl enable --now "kalvorn-daily@\$\(systemd-escape --path (/[^)]+)\)\.timer")");
  ASSERT_NE(north, "");
  const std::string folder =
      north.substr(north.find("--path ") + 7, north.find(')') - north.find("--path ") - 7);
  const ProgramRun escaped = RunCommand({"/bin/sh", "-c", "systemd-escape --path \"$0\"", folder});
  ASSERT_EQ(escaped.exit_code, 0) << escaped.errors;
  const std::string instance = escaped.output.substr(0, escaped.output.size() - 1);
  EXPECT_NE(instance.find("\\x2d"), std::string::npos) << instance;
  const ProgramRun second = Verify(analyze, units, "kalvorn-daily@" + instance);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output + second.errors, "");

  // The example unit put where the README puts it, and named by the
  // README's drop-in lines.
  const std::string copy = LineMatching(
      kReadme,
      R"(    sudo cp /usr/share/doc/kalvorn-tools/examples/kalvorn-night-failed@\.service .*)");
  ASSERT_NE(copy, "");
  const std::string example =
      copy.substr(copy.find("/usr/share/doc/"), copy.rfind(' ') - copy.find("/usr/share/doc/"));
  std::filesystem::create_directory("with-drop-in");
  for (const char* unit : {"kalvorn-daily@.service", "kalvorn-daily@.timer"}) {
    std::filesystem::copy_file(units + "/" + unit, std::string("with-drop-in/") + unit);
  }
  std::filesystem::copy_file(dir.path() + "/prefix" + Replaced(example, "/usr", ""),
                             "with-drop-in/kalvorn-night-failed@.service");
  const std::string unit_line = "    [Unit]\n";
  const size_t at = kReadme.find(unit_line + "    OnFailure=");
  ASSERT_NE(at, std::string::npos) << "no drop-in lines in README.md";
  const std::string on_failure =
      kReadme.substr(at + unit_line.size() + 4,
                     kReadme.find('\n', at + unit_line.size()) - at - unit_line.size() - 4);
  std::filesystem::create_directory("with-drop-in/kalvorn-daily@.service.d");
  WriteBytes("with-drop-in/kalvorn-daily@.service.d/override.conf", "[Unit]\n" + on_failure + "\n");
  const ProgramRun dropped =
      Verify(analyze, dir.path() + "/with-drop-in", "kalvorn-daily@srv-kalvorn");
  EXPECT_EQ(dropped.exit_code, 0);
  EXPECT_EQ(dropped.output + dropped.errors, "");
  const ProgramRun told = RunCommand(
      {analyze, "verify", "--man=no",
       dir.path() +
           "/with-drop-in/kalvorn-night-failed@kalvorn-daily@srv-kalvorn.service.service"});
  EXPECT_EQ(told.exit_code, 0);
  EXPECT_EQ(told.output + told.errors, "");

  // The same units with one setting spelt wrong, under another name.
  std::filesystem::create_directory("faulty");
  const std::string service = ReadBytes(units + "/kalvorn-daily@.service");
  const size_t type = service.find("Type=oneshot");
  ASSERT_NE(type, std::string::npos);
  WriteBytes("faulty/faulty@.service",
             service.substr(0, type) + "Type=oneshut" +
                 service.substr(type + std::string("Type=oneshot").size()));
  std::filesystem::copy_file(units + "/kalvorn-daily@.timer", "faulty/faulty@.timer");
  const ProgramRun faulty = Verify(analyze, dir.path() + "/faulty", "faulty@srv-kalvorn");
  EXPECT_NE(faulty.errors.find("oneshut"), std::string::npos) << faulty.output << faulty.errors;

  Uninstall(dir.path() + "/prefix");
  EXPECT_FALSE(std::filesystem::exists(units + "/kalvorn-daily@.service"));
}

// systemd's rating of the installed service, offline: below 5.0 ("OK" or
// better), and the figure and word that the README gives.
TEST(NightlyTimerTest, SystemdRatesTheServiceAsTheGuideSays) {
  const std::string analyze = FindOnPath("systemd-analyze");
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (it comes with systemd): the service was "
                    "not rated";
  }
  TempDir dir;
  Install(dir.path() + "/prefix");
  const ProgramRun rated =
      RunCommand({analyze, "security", "--offline=yes", "--no-pager",
                  dir.path() + "/prefix/lib/systemd/system/kalvorn-daily@.service"});
  std::smatch level;
  const std::string said = rated.output + rated.errors;
  ASSERT_TRUE(std::regex_search(
      said, level, std::regex(R"(Overall exposure level for [^:]+: ([0-9.]+) ([A-Z]+))")))
      << said;
  EXPECT_LT(std::stod(level[1]), 5.0) << said;
  const std::string figure = level[1].str() + " " + level[2].str();
  EXPECT_NE(Prose(kReadme).find("`systemd-analyze security` rates it " + figure), std::string::npos)
      << "README.md gives another rating than " << figure;
  EXPECT_NE(ReadBytes(dir.path() + "/prefix/lib/systemd/system/kalvorn-daily@.service")
                .find("`systemd-analyze security` rates " + figure),
            std::string::npos)
      << "the unit's comment gives another rating than " << figure;
  Uninstall(dir.path() + "/prefix");
}

// The calls that systemd-analyze lists for a filter's groups, each group
// opened in turn.
std::set<std::string> CallsOf(const std::string& analyze, const std::string& group,
                              std::set<std::string>& seen) {
  std::set<std::string> calls;
  if (!seen.insert(group).second) return calls;
  const ProgramRun listed = RunCommand({analyze, "syscall-filter", "--no-pager", group});
  std::istringstream lines(listed.output);
  std::string line;
  std::getline(lines, line);  // the group's own name
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string name = line.substr(start);
    if (name[0] == '@') {
      const std::set<std::string> inner = CallsOf(analyze, name, seen);
      calls.insert(inner.begin(), inner.end());
    } else {
      calls.insert(name);
    }
  }
  return calls;
}

// The calls that the service's SystemCallFilter= lines let through: those
// of the allow list, less those of a list behind "~".
std::set<std::string> AllowedCalls(const std::string& analyze, const std::string& unit) {
  std::set<std::string> allowed, denied;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SystemCallFilter=", 0) != 0) continue;
    std::string list = line.substr(17);
    const bool deny = !list.empty() && list[0] == '~';
    if (deny) list = list.substr(1);
    std::istringstream names(list);
    for (std::string name; names >> name;) {
      std::set<std::string> seen;
      const std::set<std::string> calls =
          name[0] == '@' ? CallsOf(analyze, name, seen) : std::set<std::string>{name};
      (deny ? denied : allowed).insert(calls.begin(), calls.end());
    }
  }
  for (const std::string& call : denied) allowed.erase(call);
  return allowed;
}

// The system calls that the built programs make while `command` runs as the
// game's user, as strace sees them in each process from its start of one of
// them on (the shell, flock and sleep around them are not the unit's);
// empty when strace may not trace here.
std::set<std::string> CallsMadeBy(const std::string& strace, const std::string& command,
                                  const test::GuideWorld& world) {
  const std::string trace = world.log() + "/trace";
  test::RunOptions options;
  options.user = test::kGameUser;
  options.arguments = {"-f", "-qq", "-o", trace, "/bin/sh", "-c", command};
  // LeakSanitizer, in the sanitizers' pass, does not work under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"};
  const ProgramRun traced = test::RunProgram(strace, options);
  std::set<std::string> calls;
  if (traced.errors.rfind("strace: ", 0) == 0 &&
      traced.errors.find("ptrace") != std::string::npos) {
    return calls;
  }
  EXPECT_EQ(traced.exit_code, 0) << traced.errors;
  std::set<std::string> ours;  // the processes that run a built program
  const std::regex call(R"(^([0-9]+) +(?:<\.\.\. )?([a-z0-9_]+)[( ])");
  std::istringstream lines(ReadBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_search(line, parts, call)) continue;
    const std::string pid = parts[1];
    if (line.find(" execve(\"") != std::string::npos) {
      if (line.find("execve(\"" + world.bin()) != std::string::npos) {
        ours.insert(pid);
      } else {
        ours.erase(pid);
      }
    }
    if (ours.count(pid) != 0) calls.insert(parts[2]);
  }
  return calls;
}

TEST(NightlyTimerTest, TheServicesCallFilterLetsThroughEveryCallOfTheNightAndItsBackup) {
  const std::string analyze = FindOnPath("systemd-analyze");
  const std::string strace = FindOnPath("strace");
  if (analyze.empty() || strace.empty()) {
    GTEST_SKIP() << "systemd-analyze or strace is not installed (`make test` installs strace): "
                    "the calls were not compared";
  }
  TempDir dir;
  const std::set<std::string> allowed =
      AllowedCalls(analyze, ReadBytes(test::SourcePath("cmake/systemd/kalvorn-daily@.service.in")));
  ASSERT_GT(allowed.size(), 100u);
  test::GuideWorld world;
  ASSERT_EQ(world.WriteSampleGame(), 0);
  const std::string bin = world.bin() + "/";
  const std::string in_game = "cd " + world.game() + " && ";
  // A backup with a snapshot to remove, a night, a restore, a check, and
  // the backup's wait for a game that is locked.
  const std::vector<std::string> commands = {
      in_game + bin + "gamefiles backup " + world.state() + " --keep 1",
      in_game + bin + "gamefiles backup " + world.state() + " --keep 1",
      in_game + bin + "dailymaint",
      in_game + bin + "gamefiles restore " + world.state() + "/\"$(ls " + world.state() + ")\"",
      in_game + bin + "gamefiles check",
      in_game + "{ flock . sleep 0.3 & sleep 0.1; " + bin + "gamefiles backup " + world.state() +
          " --keep 1; wait; }",
  };
  std::set<std::string> made;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::set<std::string> calls = CallsMadeBy(strace, command, world);
    if (calls.empty()) GTEST_SKIP() << "strace may not trace processes here";
    made.insert(calls.begin(), calls.end());
  }
  for (const char* call : {"openat", "pwrite64", "fsync", "renameat2", "flock", "fchown"}) {
    EXPECT_EQ(made.count(call), 1u) << call << " was not seen: the trace is not the programs'";
  }
  std::set<std::string> refused;
  for (const std::string& call : made) {
    if (allowed.count(call) == 0) refused.insert(call);
  }
  EXPECT_EQ(refused, std::set<std::string>{}) << "calls that the unit's filter would end";
}

}  // namespace
}  // namespace kvn
