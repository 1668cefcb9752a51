/*
 * Learns from one successful daily run what each game file turns into, then judges the files of
 * another run against that. LearnDailyOutcomes keeps the files from before and after the good run
 * and splits the new mail into kept and automatic messages. JudgeDailyFiles first works out from
 * the player file which countries were aged with their loss, because that decides which automatic
 * messages the mail must hold. The spy and day files follow, and the order of the steps is checked
 * last, from the flags gathered on the way.
 */
#include "tests/support/daily_outcome.h"

#include <cstddef>
#include <cstring>

#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn::test {
namespace {

std::string Contents(const std::string& name) { return Exists(name) ? ReadBytes(name) : ""; }

// The record must hold at least a whole PlayerRecord, as the copy does not look at its length. The
// result is signed, so negative counts compare correctly.
int16_t SatellitesOf(const std::string& record) {
  PlayerRecord player;
  std::memcpy(&player, record.data(), sizeof player);
  return Load16(player.Satelites);
}

// `aged` with the satellites of `old`: a country aged without its loss.
std::string WithSatellitesOf(const std::string& aged, const std::string& old) {
  std::string record = aged;
  const size_t at = offsetof(PlayerRecord, Satelites);
  record.replace(at, 2, old, at, 2);
  return record;
}

}  // namespace

DailyOutcomes LearnDailyOutcomes(const std::string& program,
                                 const std::function<void()>& write_game,
                                 const std::vector<std::string>& env, std::string& problem) {
  return LearnDailyOutcomes(
      write_game,
      [&] {
        const ProgramRun run = RunProgram(program, env);
        return run.exit_code == 0
                   ? std::string()
                   : "the good run ended with " + std::to_string(run.exit_code) + ": " + run.errors;
      },
      problem);
}

DailyOutcomes LearnDailyOutcomes(const std::function<void()>& write_game,
                                 const std::function<std::string()>& good_run,
                                 std::string& problem) {
  DailyOutcomes outcomes;
  // Comes before write_game because the files are named relative to the current folder. It is gone
  // on return, so the outcomes hold the files' contents, not their names.
  TempDir folder;
  write_game();
  outcomes.before = {ReadBytes("KVNPLAY.DAT"), ReadBytes("KVNMAIL.DAT"), ReadBytes("KVNSPY.DAT"),
                     Contents("KVNDAY.DAT")};
  problem = good_run();
  if (!problem.empty()) return outcomes;
  outcomes.after = {ReadBytes("KVNPLAY.DAT"), ReadBytes("KVNMAIL.DAT"), ReadBytes("KVNSPY.DAT"),
                    ""};
  const std::string& old_players = outcomes.before.players;
  const std::string& new_players = outcomes.after.players;
  // Both files are cut at the same offsets, which relies on the good run keeping the player file's
  // length.
  for (size_t at = 0; at + kPlayerRecordSize <= old_players.size(); at += kPlayerRecordSize) {
    if (SatellitesOf(new_players.substr(at, kPlayerRecordSize)) <
        SatellitesOf(old_players.substr(at, kPlayerRecordSize))) {
      outcomes.losing.push_back(static_cast<int>(at / kPlayerRecordSize));
    }
  }
  // The good run's automatic messages are taken to be the last records, one for each losing
  // country in country order. With four kept messages and one loss the file has five records: the
  // first four become kept_mail, the fifth automatic[0]. The size check below keeps the unsigned
  // subtraction from wrapping around.
  const size_t automatic_bytes = outcomes.losing.size() * kMessageRecordSize;
  if (outcomes.after.mail.size() < automatic_bytes) {
    problem = "the good run wrote fewer messages than countries lost satellites";
    return outcomes;
  }
  outcomes.kept_mail = outcomes.after.mail.substr(0, outcomes.after.mail.size() - automatic_bytes);
  for (size_t i = 0; i < outcomes.losing.size(); ++i) {
    outcomes.automatic.push_back(outcomes.after.mail.substr(
        outcomes.kept_mail.size() + i * kMessageRecordSize, kMessageRecordSize));
  }
  return outcomes;
}

DailyVerdict JudgeDailyFiles(const DailyOutcomes& expected, bool in_order) {
  DailyVerdict verdict;
  // Keeps the first problem only. Judging goes on after it, so the other fields of the verdict are
  // still filled in.
  auto fail = [&](const std::string& problem) {
    if (verdict.problem.empty()) verdict.problem = problem;
  };
  for (const char* name : {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT"}) {
    if (!Exists(name)) fail(std::string(name) + " is missing");
  }
  if (!verdict.problem.empty()) return verdict;

  // The countries: each whole, old or aged, the aged ones first. A failed
  // run may also have aged a country that was to lose a satellite without
  // the loss (its message could not be written).
  const std::string players = ReadBytes("KVNPLAY.DAT");
  const std::string& old_players = expected.before.players;
  const std::string& new_players = expected.after.players;
  // Indexed by 0-based country, true once it is found aged with its loss; it selects the expected
  // messages below.
  std::vector<bool> lost(old_players.size() / kPlayerRecordSize, false);
  if (players.size() != old_players.size()) {
    fail("KVNPLAY.DAT is " + std::to_string(players.size()) + " bytes long, not " +
         std::to_string(old_players.size()));
  } else {
    bool older_seen = false;
    for (size_t at = 0; at < players.size(); at += kPlayerRecordSize) {
      const size_t country = at / kPlayerRecordSize + 1;
      const std::string record = players.substr(at, kPlayerRecordSize);
      const std::string old = old_players.substr(at, kPlayerRecordSize);
      const std::string aged = new_players.substr(at, kPlayerRecordSize);
      // For a country that loses nothing, putting the old satellites back gives the aged record
      // again. The first test therefore limits this to countries whose count the good run changed.
      const bool kept = record != aged && record == WithSatellitesOf(aged, old);
      if (record == aged || kept) {
        if (older_seen) fail("country " + std::to_string(country) + " aged after an unaged one");
        if (kept && in_order) fail("country " + std::to_string(country) + " aged without its loss");
        ++verdict.aged;
        verdict.kept_satellites += kept;
        // If the good run took a country from 4 satellites to 3, a record with 3 calls for a
        // message and one that kept 4 does not.
        lost[country - 1] = !kept && SatellitesOf(aged) < SatellitesOf(old);
      } else if (record == old) {
        older_seen = true;
      } else {
        fail("country " + std::to_string(country) + " is neither as it was nor aged");
      }
    }
  }

  // The messages: the old or the kept ones, then the automatic messages of
  // the countries that were aged with their loss, in order.
  std::string messages;
  size_t losses = 0;
  for (size_t i = 0; i < expected.losing.size(); ++i) {
    if (!lost[static_cast<size_t>(expected.losing[i])]) continue;
    messages += expected.automatic[i];
    ++losses;
  }
  // A run stopped between the append of a country's message and the write
  // of that country leaves the message of the first country not yet aged:
  // two files cannot change in one step.
  std::string ahead;
  // Aged countries come first, so their number is also the 0-based index of the first unaged one.
  // With five aged and country 6 losing a satellite, index 5 matches and its message may already
  // be there. Once every country is aged, no index matches.
  for (size_t i = 0; in_order && i < expected.losing.size(); ++i) {
    if (static_cast<size_t>(expected.losing[i]) == verdict.aged) ahead = expected.automatic[i];
  }
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  bool matched = false;
  // Tries up to four combinations and takes the first that fits. The kept messages go first, so a
  // game without deleted messages counts as rebuilt.
  for (const std::string* base : {&expected.kept_mail, &expected.before.mail}) {
    for (const bool with_ahead : {false, true}) {
      if (matched || (with_ahead && ahead.empty())) continue;
      if (mail != *base + messages + (with_ahead ? ahead : "")) continue;
      matched = true;
      verdict.mail_kept = base == &expected.kept_mail;
      verdict.message_ahead = with_ahead;
      verdict.messages = losses + (with_ahead ? 1 : 0);
    }
  }
  if (!matched) {
    fail("KVNMAIL.DAT is not its old or its kept messages followed by the messages of the " +
         std::to_string(losses) + " aged countries that lost a satellite");
  }

  const std::string spies = ReadBytes("KVNSPY.DAT");
  verdict.spies_new = spies == expected.after.spies;
  if (!verdict.spies_new && spies != expected.before.spies) {
    fail("KVNSPY.DAT is neither as it was nor rebuilt");
  }
  verdict.day_erased = !Exists("KVNDAY.DAT");
  if (!verdict.day_erased && ReadBytes("KVNDAY.DAT") != expected.before.day) {
    fail("KVNDAY.DAT was changed");
  }
  verdict.scrap_left = Exists("SCRAP");

  const size_t countries = old_players.size() / kPlayerRecordSize;
  // A leftover SCRAP does not count against completeness.
  verdict.complete = verdict.problem.empty() && verdict.aged == countries &&
                     verdict.kept_satellites == 0 && mail == expected.after.mail &&
                     verdict.spies_new && verdict.day_erased;
  // The three checks form a chain: an erased day file needs new spies, these need rebuilt mail,
  // and that needs every country aged. A complete run passes them all, so the flag set above stays
  // right.
  if (in_order && verdict.problem.empty()) {
    // The games judged here delete messages and spies, so a rebuilt file
    // is told from an old one.
    if (verdict.mail_kept && verdict.aged != countries) {
      fail("messages rebuilt before every country was aged");
    }
    if (verdict.spies_new && !verdict.mail_kept) fail("spies rebuilt before the messages");
    if (verdict.day_erased && !verdict.spies_new) fail("day file erased before the spies rebuilt");
  }
  return verdict;
}

}  // namespace kvn::test
