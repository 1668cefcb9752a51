// What a daily run may leave behind, however it ended: the judge shared by
// the fault sweeps, the kill tests and the kill trials.
//
// The game is written, a good run (of the built dailymaint with the same
// environment, so with the same frozen clock, or in process at the same
// injected time) shows what the files become, and JudgeDailyFiles then
// looks at the files of a run that failed or was killed on a fresh copy of
// the same game:
//  - "KVNPLAY.DAT" keeps its length; each country is as it was or as the
//    good run left it, and the aged countries come first; a failed run may
//    also have aged a country that the good run took a satellite from with
//    its satellite kept (its message could not be written);
//  - "KVNMAIL.DAT" is its old records, or its kept records, followed by the
//    good run's automatic messages of the countries aged with their loss,
//    in order: no message for a country that did not lose a satellite, no
//    loss without its message (a stopped run may also have written the
//    message of the first country it had not yet aged);
//  - "KVNSPY.DAT" is as it was or as the good run left it;
//  - "KVNDAY.DAT" is as it was or gone; "SCRAP." may hold anything.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvn::test {

struct DailyFiles {
  std::string players, mail, spies, day;
};

struct DailyOutcomes {
  DailyFiles before;                   // the game as written
  DailyFiles after;                    // as a good run leaves it (no day file)
  std::string kept_mail;               // the old messages that the good run kept
  std::vector<std::string> automatic;  // the good run's automatic messages, in order
  std::vector<int> losing;             // their countries (0-based), in the same order
};

// Writes the game with `write_game` into a fresh folder, runs `program`
// there with `env` added, and keeps what the files were and became. The
// folder is removed afterwards. `problem` is set when the good run failed.
DailyOutcomes LearnDailyOutcomes(const std::string& program,
                                 const std::function<void()>& write_game,
                                 const std::vector<std::string>& env, std::string& problem);
// The same with the good run made by `good_run`, in the folder of the
// written game; it returns what went wrong, "" when nothing did.
DailyOutcomes LearnDailyOutcomes(const std::function<void()>& write_game,
                                 const std::function<std::string()>& good_run,
                                 std::string& problem);

struct DailyVerdict {
  std::string problem;         // empty when the files keep the promise
  size_t aged = 0;             // countries aged
  size_t kept_satellites = 0;  // of them, aged without the good run's loss
  bool mail_kept = false;      // the deleted messages are gone
  size_t messages = 0;         // automatic messages in the message file
  bool message_ahead = false;  // one of them for the first country not yet aged
  bool spies_new = false;
  bool day_erased = false;
  bool scrap_left = false;
  bool complete = false;  // every file as the good run left it
};

// Judges the files in the current folder. With `in_order`, each step must
// also have followed the one before it (as when the run was stopped, not
// failed): the rebuilt message file only after every country was aged, the
// spies only after the messages, the day file only after the spies.
DailyVerdict JudgeDailyFiles(const DailyOutcomes& expected, bool in_order);

}  // namespace kvn::test
