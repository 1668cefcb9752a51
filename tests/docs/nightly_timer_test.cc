// The nightly run's systemd units as `make install` installs them: systemd's
// own check (`systemd-analyze verify`, where it is installed) finds nothing
// to say about the service and timer of a game's instance, and sees a
// faulty unit. The install goes into a prefix of its own in a temporary
// folder, so that the service's ExecStart names a program that is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/make_run.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::FindOnPath;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::RunMake;
using test::TempDir;
using test::WriteBytes;

// systemd-analyze verify, which also reports what it ignores, and then ends
// with 0: a unit is good only when nothing is said at all.
ProgramRun Verify(const std::string& analyze, const std::string& units,
                  const std::string& instance) {
  return RunCommand({analyze, "verify", "--man=no", units + "/" + instance + ".service",
                     units + "/" + instance + ".timer"});
}

TEST(NightlyTimerTest, SystemdFindsNothingToSayAboutTheInstalledUnits) {
  const std::string analyze = FindOnPath("systemd-analyze");
  if (analyze.empty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (it comes with systemd): the units were "
                    "not verified";
  }
  TempDir dir;
  const std::string build = std::string("BUILD=") + KVN_BUILD_DIR;
  const std::string prefix = "PREFIX=" + dir.path() + "/prefix";
  const ProgramRun install = RunMake({"install", build, "DESTDIR=", prefix});
  ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;
  const std::string units = dir.path() + "/prefix/lib/systemd/system";

  const ProgramRun good = Verify(analyze, units, "kalvorn-daily@srv-kalvorn");
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output + good.errors, "");

  // The same units with one setting spelt wrong, under another name.
  std::filesystem::create_directory("faulty");
  const std::string service = ReadBytes(units + "/kalvorn-daily@.service");
  const size_t at = service.find("Type=oneshot");
  ASSERT_NE(at, std::string::npos);
  WriteBytes("faulty/faulty@.service", service.substr(0, at) + "Type=oneshut" +
                                           service.substr(at + std::string("Type=oneshot").size()));
  std::filesystem::copy_file(units + "/kalvorn-daily@.timer", "faulty/faulty@.timer");
  const ProgramRun faulty = Verify(analyze, dir.path() + "/faulty", "faulty@srv-kalvorn");
  EXPECT_NE(faulty.errors.find("oneshut"), std::string::npos) << faulty.output << faulty.errors;

  const ProgramRun uninstall = RunMake({"uninstall", build, "DESTDIR=", prefix});
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.errors;
  EXPECT_FALSE(std::filesystem::exists(units + "/kalvorn-daily@.service"));
}

}  // namespace
}  // namespace kvn
