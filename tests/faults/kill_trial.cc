/*
 * Measures how well the daily run survives being stopped at a random moment. RunKillTrials first
 * learns the expected outcomes and times good runs, then repeats a trial: write the game in a
 * fresh folder, run with a kill delay, judge the files left, and run again from there. That order
 * matters, because the second run changes the very files that the verdict reads. Verdicts become
 * counts in a KillTally, which FormatKillTally turns into text.
 */
#include "tests/faults/kill_trial.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "common/records/field_codec.h"
#include "tests/support/daily_outcome.h"
#include "tests/support/game_fixture.h"
#include "tests/support/program_run.h"

namespace kvn::test {
namespace {

// Microseconds on the monotonic clock, so that a change of the system time cannot distort a
// measured run: 2 s and 5,000,000 ns give 2,005,000.
int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Every seventh country owns no satellite, every third message is deleted
// and every fourth spy group is dead, so that every phase has work to do.
void WriteKillGame(const KillGame& game) {
  std::vector<PlayerRecord> countries;
  for (int i = 0; i < game.countries; ++i) {
    countries.push_back(MakeCountry(static_cast<uint8_t>(i), static_cast<int16_t>(i % 7),
                                    static_cast<int16_t>(i % 5), static_cast<int16_t>(i)));
  }
  WriteRecords("KVNPLAY.DAT", countries);
  std::vector<MessageRecord> messages;
  for (int k = 0; k < game.messages; ++k) {
    // The sender wraps around the countries, so a game with messages needs at least one country.
    // For k = 0 to 3 the addressees are 1, -1, 3 and 4: only k = 1 is deleted.
    messages.push_back(MakeMessage(static_cast<int16_t>(1 + k % game.countries),
                                   static_cast<int16_t>(k % 3 == 1 ? -1 : 1 + k % 11),
                                   "message " + std::to_string(k), static_cast<uint8_t>(k)));
  }
  WriteRecords("KVNMAIL.DAT", messages);
  std::vector<SpyRecord> spies;
  for (int s = 0; s < game.spies; ++s) {
    spies.push_back(MakeSpy(static_cast<int16_t>(1 + s % 13), static_cast<int16_t>(1 + s % 17),
                            static_cast<int16_t>(s % 4 == 2 ? 0 : 1 + s % 9)));
  }
  WriteRecords("KVNSPY.DAT", spies);
  WriteBytes("KVNDAY.DAT", "the day's plays");
}

// How far a stopped run got, for the tally.
std::string StateOf(const DailyVerdict& v, size_t countries) {
  // Tested from the last stage back to the first, since a run that rebuilt the spies has passed
  // the earlier stages too and must be named by the furthest.
  std::string state;
  if (v.complete) {
    state = "complete";
  } else if (v.spies_new) {
    state = "spies rebuilt, day file left";
  } else if (v.mail_kept) {
    state = "messages rebuilt";
  } else if (v.aged == countries) {
    state = "countries aged";
  } else if (v.aged > 0) {
    state = "countries partly aged";
  } else {
    state = "nothing changed";
  }
  if (v.message_ahead) state += ", its message written";
  if (v.scrap_left) state += ", SCRAP left";
  return state;
}

// After the next run, started from what the stopped one left: it ends with
// 0, and no deleted message, dead spy group, day file or SCRAP is left.
std::string JudgeNextRun(const std::string& dailymaint, const DailyOutcomes& expected) {
  const ProgramRun next = RunProgram(dailymaint, FrozenClock());
  if (next.exit_code != 0) {
    return "the next run ended with " + std::to_string(next.exit_code) + ": " + next.errors;
  }
  if (Exists("SCRAP")) return "the next run left SCRAP";
  if (Exists("KVNDAY.DAT")) return "the next run left the day file";
  if (ReadBytes("KVNSPY.DAT") != expected.after.spies) return "the next run's spies are wrong";
  // The kept messages must come first and in order, but more may follow, as the run adds its own.
  // A shorter file also fails the comparison.
  const std::string mail = ReadBytes("KVNMAIL.DAT");
  if (mail.compare(0, expected.kept_mail.size(), expected.kept_mail) != 0) {
    return "the next run lost kept messages";
  }
  for (size_t at = 0; at + kMessageRecordSize <= mail.size(); at += kMessageRecordSize) {
    MessageRecord message;
    std::memcpy(&message, mail.data() + at, sizeof message);
    if (Load16(message.ToCountry) == kDeletedAddressee)
      return "the next run kept a deleted message";
  }
  return "";
}

}  // namespace

KillTally RunKillTrials(const std::string& dailymaint, const KillGame& game, int trials,
                        uint32_t seed) {
  KillTally tally;
  std::string problem;
  const auto write_game = [&game] { WriteKillGame(game); };
  const DailyOutcomes expected = LearnDailyOutcomes(dailymaint, write_game, FrozenClock(), problem);
  // Without the expected outcomes no trial can be judged, so the tally returns with broken at 1
  // and trials at 0.
  if (!problem.empty()) {
    tally.first_problem = problem;
    tally.broken = 1;
    return tally;
  }
  // The kill window: the slowest of three good runs.
  for (int i = 0; i < 3; ++i) {
    TempDir folder;
    write_game();
    const int64_t start = NowUs();
    RunProgram(dailymaint, FrozenClock());
    tally.good_run_us = std::max(tally.good_run_us, NowUs() - start);
  }

  std::mt19937 generator(seed);
  // A good run of 10,000 us gives delays from 0 to 12,000 us, both included, so some runs may
  // finish before their kill. The range comes from a measured time, so the same seed need not give
  // the same delays on another call.
  std::uniform_int_distribution<int64_t> delay(0, tally.good_run_us * 12 / 10);
  const size_t countries = static_cast<size_t>(game.countries);
  for (int t = 0; t < trials; ++t) {
    const int64_t kill_after = delay(generator);
    TempDir folder;
    write_game();
    RunOptions options;
    options.env = FrozenClock();
    options.kill_after_us = kill_after;
    const ProgramRun run = RunProgram(dailymaint, options);
    ++tally.trials;
    // Taken from how the run ended, not from the delay, because a run can finish first; such a run
    // must exit with 0 and be complete.
    const bool killed = run.signal == SIGKILL;
    const DailyVerdict verdict = JudgeDailyFiles(expected, true);
    std::string trouble = verdict.problem;
    if (trouble.empty() && !killed && (run.exit_code != 0 || !verdict.complete)) {
      trouble = "a run that was not killed ended with " + std::to_string(run.exit_code);
    }
    std::string next_trouble;
    // Skipped after a broken verdict, so a trial counts as broken or as a failed next run, not
    // both.
    if (trouble.empty()) next_trouble = JudgeNextRun(dailymaint, expected);
    if (!trouble.empty()) ++tally.broken;
    if (!next_trouble.empty()) ++tally.next_run_failed;
    if (tally.first_problem.empty() && !(trouble + next_trouble).empty()) {
      tally.first_problem = "trial " + std::to_string(t) + " (killed after " +
                            std::to_string(kill_after) + " us): " + trouble + next_trouble;
    }
    // Broken trials are counted here too, so the counts add up to the number of trials.
    ++tally.states[(killed ? "killed, " : "finished, ") + StateOf(verdict, countries)];
  }
  return tally;
}

std::string FormatKillTally(const KillTally& tally, uint32_t seed) {
  std::ostringstream out;
  out << "kill trials: " << tally.trials << " (seed " << seed << ", uninterrupted run "
      << tally.good_run_us << " us, killed after 0 to 1.2 times that)\n";
  for (const auto& [state, count] : tally.states) out << "  " << count << "\t" << state << "\n";
  out << "promise broken: " << tally.broken << ", next run failed: " << tally.next_run_failed
      << "\n";
  if (!tally.first_problem.empty()) out << "first problem: " << tally.first_problem << "\n";
  return out.str();
}

}  // namespace kvn::test
