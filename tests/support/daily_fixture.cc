/*
 * Builds a small game in memory, writes it as data files into the current folder, runs the daily
 * maintenance on it in a child process and gathers what that run left. A test calls WriteGame
 * before RunDaily and can take a snapshot on either side of the run. Changes the child makes to
 * ordinary memory do not reach the test, so the results come back through the device, a temporary
 * file, the exit code and the game files.
 */
#include "tests/support/daily_fixture.h"

#include <cstdio>

#include "common/console/console.h"
#include "dailymaint/daily_run.h"
#include "tests/support/model_device.h"

namespace kvn::test {
namespace {

// Lives outside RunDaily because the clock source there is a lambda without captures. It is set
// before the child starts, which then reads its own copy.
TimeOfDay injected_time;

std::optional<std::string> Contents(const std::string& name) {
  if (!Exists(name)) return std::nullopt;
  return ReadBytes(name);
}

}  // namespace

StandardGame MakeStandardGame() {
  StandardGame game;
  PlayerRecord first = MakeCountry(1, 3, 4, 32767);
  struct Flags {
    int slot;
    uint8_t researched, developed;
  } flags[] = {{1, 1, 1}, {2, 0, 1}, {3, 2, 7}, {4, 1, 0}, {16, 1, 1}, {17, 1, 1}, {18, 1, 1}};
  // Slot 2 is developed without research, slot 4 the reverse, and slot 3 holds values above 1 in
  // both flags.
  for (const Flags& f : flags) {
    Slot(first, f.slot).Researched = f.researched;
    Slot(first, f.slot).Developed = f.developed;
  }
  game.countries = {first,
                    MakeCountry(2, 0, 2, 10),
                    MakeCountry(3, 2, 0, -1),
                    MakeCountry(4, -1, 7, 0),
                    MakeCountry(5, 1, 1, 100),
                    MakeCountry(6, 4, 3, -32768)};
  game.messages = {MakeMessage(2, 3, "Hello there", 11),
                   MakeMessage(1, -1, "Deleted one", 12),
                   MakeMessage(0, 4, "An older automatic message", 13),
                   MakeMessage(3, -2, "To minus two stays", 14),
                   MakeMessage(4, -1, "Deleted two", 15),
                   MakeMessage(5, 0, "To nobody", 16)};
  game.spies = {MakeSpy(1, 2, 3), MakeSpy(2, 1, 0), MakeSpy(0, 999, -1), MakeSpy(3, 3, 0),
                MakeSpy(4, 5, 7)};
  return game;
}

void WriteGame(const StandardGame& game) {
  WriteRecords("KVNPLAY.DAT", game.countries);
  WriteRecords("KVNMAIL.DAT", game.messages);
  WriteRecords("KVNSPY.DAT", game.spies);
  WriteBytes("KVNDAY.DAT", "the day's plays");
}

DailyRun RunDaily(TimeOfDay time) {
  injected_time = time;
  SetTimeOfDaySourceForTesting([] { return injected_time; });
  // Must exist before the child starts, since only objects alive at that moment are handed back.
  ModelDevice device;
  for (const char c : std::string("earlier screen text"))
    device.screen.Put(static_cast<uint8_t>(c));
  std::FILE* errors = std::tmpfile();
  DailyRun run;
  run.exit_code =
      RunOnModel(device, IoCheck::kUnchecked, [&] { EndDailyRun(DailyMaintenance(), errors); });
  SetTimeOfDaySourceForTesting(nullptr);
  run.rows = ScreenRows(device.screen);
  run.written = device.written;
  run.errors = ReadStream(errors);
  return run;
}

GameSnapshot TakeSnapshot() {
  return GameSnapshot{Contents("KVNPLAY.DAT"), Contents("KVNMAIL.DAT"), Contents("KVNSPY.DAT"),
                      Contents("KVNDAY.DAT"), Contents("SCRAP")};
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // Stops at the shorter length at the latest: "ab" against "abc" gives 2, reported as (end) and
  // 99.
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  auto at = [](const std::string& s, size_t k) {
    return k < s.size() ? std::to_string(static_cast<uint8_t>(s[k])) : std::string("(end)");
  };
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << actual.size() << "; first difference at byte "
         << i << ": expected " << at(expected, i) << ", got " << at(actual, i);
}

}  // namespace kvn::test
