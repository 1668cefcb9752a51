/*
 * Learns from one completed run what the daily program leaves behind, then judges the files of
 * another run, which may have stopped midway, against that. LearnDailyOutcomes comes first: it
 * keeps the files from before and after the good run and splits the new mail into kept and
 * automatic messages. JudgeDailyFiles counts the aged countries and uses that count to check the
 * mail, then looks at the spies and the day file. Both report trouble as text in a problem string.
 */
#include "tests/daily_outcome.h"

#include <cstring>

#include "common/field_codec.h"
#include "common/player_record.h"
#include "common/spy_message_records.h"
#include "tests/program_run.h"
#include "tests/test_support.h"

namespace kvn::testing {
namespace {

// A missing file reads as empty, so a game without a day file can be recorded too.
std::string Contents(const std::string& name) { return Exists(name) ? ReadBytes(name) : ""; }

// `record` must hold at least sizeof(PlayerRecord) bytes, since that many are copied whatever its
// length.
int16_t SatellitesOf(const std::string& record) {
  PlayerRecord player;
  std::memcpy(&player, record.data(), sizeof player);
  return Load16(player.Satelites);
}

}  // namespace

// On failure `problem` is set and the outcomes come back partly filled; on success `problem` is
// left as the caller passed it.
DailyOutcomes LearnDailyOutcomes(const std::string& program,
                                 const std::function<void()>& write_game,
                                 const std::vector<std::string>& env, std::string& problem) {
  DailyOutcomes outcomes;
  TempDir folder;
  write_game();
  outcomes.before = {ReadBytes("KVNPLAY.DAT"), ReadBytes("KVNMAIL.DAT"), ReadBytes("KVNSPY.DAT"),
                     Contents("KVNDAY.DAT")};
  const ProgramRun run = RunProgram(program, env);
  if (run.exit_code != 0) {
    problem = "the good run ended with " + std::to_string(run.exit_code) + ": " + run.errors;
    return outcomes;
  }
  // The day file is not read after the run; its part stays empty.
  outcomes.after = {ReadBytes("KVNPLAY.DAT"), ReadBytes("KVNMAIL.DAT"), ReadBytes("KVNSPY.DAT"),
                    ""};
  const std::string& old_players = outcomes.before.players;
  const std::string& new_players = outcomes.after.players;
  for (size_t at = 0; at + kPlayerRecordSize <= old_players.size(); at += kPlayerRecordSize) {
    if (SatellitesOf(new_players.substr(at, kPlayerRecordSize)) <
        SatellitesOf(old_players.substr(at, kPlayerRecordSize))) {
      // Indexes count from 0 and come out ascending, which the judging relies on.
      outcomes.losing.push_back(static_cast<int>(at / kPlayerRecordSize));
    }
  }
  // One automatic message is expected for each losing country, at the end of the mail: with two
  // losers, the last two records are automatic and all before them is kept mail.
  const size_t automatic_bytes = outcomes.losing.size() * kMessageRecordSize;
  // Without this check the subtraction below would wrap around, the sizes being unsigned.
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
  // Keeps the first problem only; later ones are often just its consequences.
  auto fail = [&](const std::string& problem) {
    if (verdict.problem.empty()) verdict.problem = problem;
  };
  for (const char* name : {"KVNPLAY.DAT", "KVNMAIL.DAT", "KVNSPY.DAT"}) {
    if (!Exists(name)) fail(std::string(name) + " is missing");
  }
  if (!verdict.problem.empty()) return verdict;

  // The countries: each whole, old or aged, the aged ones first.
  const std::string players = ReadBytes("KVNPLAY.DAT");
  const std::string& old_players = expected.before.players;
  const std::string& new_players = expected.after.players;
  if (players.size() != old_players.size()) {
    fail("KVNPLAY.DAT is " + std::to_string(players.size()) + " bytes long, not " +
         std::to_string(old_players.size()));
  } else {
    bool older_seen = false;
    for (size_t at = 0; at < players.size(); at += kPlayerRecordSize) {
      const size_t country = at / kPlayerRecordSize + 1;
      const std::string record = players.substr(at, kPlayerRecordSize);
      // The aged copy is compared first, so a record that the good run left unchanged counts as
      // aged.
      if (record == new_players.substr(at, kPlayerRecordSize)) {
        if (older_seen) fail("country " + std::to_string(country) + " aged after an unaged one");
        ++verdict.aged;
      } else if (record == old_players.substr(at, kPlayerRecordSize)) {
        older_seen = true;
      } else {
        fail("country " + std::to_string(country) + " is neither as it was nor aged");
      }
    }
  }

  // The messages: the old or the kept ones, then as many automatic
  // messages as aged countries lost a satellite.
  size_t losses = 0;
  // Aged countries come first, so index < aged means aged. With losing = {1, 4} and aged = 4,
  // losses is 1: one message is due, and a second may be ahead because country index 4 is next.
  for (const int country : expected.losing) losses += static_cast<size_t>(country) < verdict.aged;
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  std::string messages;
  // `messages` grows by one automatic message a round, so round k tests for exactly the first k;
  // the first match ends the search.
  for (size_t k = 0; k <= expected.automatic.size(); ++k) {
    if (k > 0) messages += expected.automatic[k - 1];
    if (mail == expected.before.mail + messages || mail == expected.kept_mail + messages) {
      verdict.mail_kept = mail == expected.kept_mail + messages;
      verdict.messages = k;
      // A run stopped between the append of a country's message and the
      // write of that country leaves the message of the first country not
      // yet aged: two files cannot change in one step.
      verdict.message_ahead = in_order && k == losses + 1 && losses < expected.losing.size() &&
                              static_cast<size_t>(expected.losing[losses]) == verdict.aged;
      if (k != losses && !verdict.message_ahead) {
        fail("KVNMAIL.DAT holds " + std::to_string(k) + " automatic messages, but " +
             std::to_string(losses) + " aged countries lost a satellite");
      }
      break;
    }
    // Reached in the last round only when no count matched, because a match breaks out above.
    if (k == expected.automatic.size()) {
      fail("KVNMAIL.DAT is neither its old nor its kept messages followed by the run's own");
    }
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
  // Only noted: a leftover SCRAP is no problem here and does not affect `complete`.
  verdict.scrap_left = Exists("SCRAP");

  const size_t countries = old_players.size() / kPlayerRecordSize;
  verdict.complete = verdict.problem.empty() && verdict.aged == countries &&
                     mail == expected.after.mail && verdict.spies_new && verdict.day_erased;
  // The steps must show in the order countries, messages, spies, day file, each only once the one
  // before it is done.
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

}  // namespace kvn::testing
