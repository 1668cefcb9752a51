// A small game for the daily run's tests, the run itself on the screen
// model in a child process (model_device.h) with the clock injected, and
// snapshots of the game's files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/host/host_clock.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/game_fixture.h"

namespace kvn::test {

// Six countries; 1, 3, 5 and 6 own satellites (2 has none, 4 has -1). At
// 10:30:15.50 the four draws are 73, 94, 68 and 5, so only country 6 loses
// one. Six messages, of which 2 and 5 are deleted (4 goes to -2); five spy
// groups, of which 2 and 4 are dead (3 has -1 alive); a day file.
struct StandardGame {
  std::vector<PlayerRecord> countries;
  std::vector<MessageRecord> messages;
  std::vector<SpyRecord> spies;
};
StandardGame MakeStandardGame();
void WriteGame(const StandardGame& game);

inline constexpr TimeOfDay kHalfPastTen{10, 30, 15, 50};

struct DailyRun {
  int exit_code = -1;
  std::vector<std::string> rows;  // the screen afterwards
  std::string written;            // every byte the run wrote to the screen
  std::string errors;             // its standard error stream
};

// Runs the daily run as the program does, on a screen model that showed
// some earlier text, with the clock reading `time`.
DailyRun RunDaily(TimeOfDay time = kHalfPastTen);

// The game's files as they are now; a missing file is nullopt.
struct GameSnapshot {
  std::optional<std::string> players, mail, spies, day, scrap;
};
GameSnapshot TakeSnapshot();

// Equal bytes, or a message naming the first offset that differs.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

}  // namespace kvn::test
