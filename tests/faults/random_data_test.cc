// The built programs, with no terminal, on data files of random lengths and
// random bytes, and the editor on random key streams: every run ends by
// itself within its time-out, with no crash and no sanitizer report (the
// sanitizer pass of CI runs these same tests against sanitizer-built
// programs), and ends as the system's rules say. What the daily run makes
// of random countries, messages and spy groups is checked against the
// day's rules themselves. Every run comes from a fixed seed, named when it
// fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::HasSanitizerReport;
using test::MakeReadOnly;
using test::ProgramRun;
using test::ReadBytes;
using test::RunOptions;
using test::RunProgram;
using test::TempDir;
using test::WriteBytes;

constexpr int kRunsPerProgram = 60;
constexpr int kRunTimeoutMs = 20000;

class Random {
 public:
  explicit Random(uint32_t seed) : generator_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(generator_); }
  bool OneIn(int n) { return Below(n) == 0; }
  std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }
  // Mostly small numbers, some special ones, now and then any 16 bits.
  int16_t Number() {
    static const int16_t kSpecial[] = {0, -1, 1, 32767, -32768, -2};
    if (OneIn(3)) return kSpecial[Below(6)];
    if (OneIn(4)) return static_cast<int16_t>(Below(65536) - 32768);
    return static_cast<int16_t>(Below(12));
  }

 private:
  std::mt19937 generator_;
};

// A record file of whole records, random or shaped like the game's (random
// numbers in the counted fields, random lengths in the strings), and now
// and then a partial record behind them.
std::string RandomRecords(Random& random, size_t size) {
  std::string bytes;
  const int count = random.Below(6);
  for (int i = 0; i < count; ++i) {
    std::string record = random.Bytes(size);
    if (!random.OneIn(3)) {
      for (size_t at = 0; at + 1 < std::min<size_t>(size, 6); at += 2) {
        const int16_t v = random.Number();
        record[at] = static_cast<char>(v & 0xFF);
        record[at + 1] = static_cast<char>((v >> 8) & 0xFF);
      }
      if (size == kPlayerRecordSize) {
        for (const size_t at : {size_t{0}, size_t{51}, size_t{102}}) {
          record[at] = static_cast<char>(random.Below(60));
        }
        for (size_t at = 153; at < 163; at += 2) {
          const int16_t v = random.Number();
          record[at] = static_cast<char>(v & 0xFF);
          record[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
      }
    }
    bytes += record;
  }
  if (random.OneIn(4)) bytes += random.Bytes(1 + random.Below(static_cast<int>(size) - 1));
  return bytes;
}

// A log name without a folder part, so that no run reaches outside its
// folder: letters, digits and dots, or nothing.
std::string RandomLogName(Random& random) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.";
  std::string name;
  const int length = random.OneIn(8) ? 0 : 1 + random.Below(16);
  for (int i = 0; i < length; ++i) name.push_back(kChars[random.Below(sizeof kChars - 1)]);
  if (name == "." || name == "..") name = "LOG";
  return name;
}

struct RandomGame {
  std::string log_name;
};

RandomGame WriteRandomGame(Random& random) {
  RandomGame game;
  WriteBytes("KVNPLAY.DAT", RandomRecords(random, kPlayerRecordSize));
  WriteBytes("KVNSPY.DAT", RandomRecords(random, kSpyRecordSize));
  WriteBytes("KVNMAIL.DAT", RandomRecords(random, kMessageRecordSize));
  game.log_name = RandomLogName(random);
  if (!random.OneIn(10)) {
    // Three random lines (without CR or 1Ah, so that the log name stays the
    // fourth line), then the log name.
    std::string config;
    for (int line = 0; line < 3; ++line) {
      std::string text = random.Bytes(random.Below(20));
      for (char& c : text) {
        if (c == '\r' || c == '\x1a') c = '_';
      }
      config += text + "\r\n";
    }
    WriteBytes("KVNDAT.DAT", config + game.log_name + "\r\n");
  }
  // The editor keeps 13 characters of the name; the host name has no
  // trailing dot.
  game.log_name = game.log_name.substr(0, 13);
  if (game.log_name.size() > 1 && game.log_name.back() == '.') game.log_name.pop_back();
  if (!game.log_name.empty() && random.OneIn(2)) {
    WriteBytes(game.log_name, random.Bytes(random.Below(3000)));
  }
  if (random.OneIn(2)) WriteBytes("KVNDAY.DAT", random.Bytes(random.Below(100)));
  return game;
}

// Key streams that go through the actions as an operator would (a menu
// choice, then answers of the kinds its prompts take), with now and then a
// stray entry of any bytes in place of an answer.
class KeyStream {
 public:
  explicit KeyStream(Random& random) : random_(random) {}

  std::string Make() {
    const int actions = 1 + random_.Below(8);
    for (int a = 0; a < actions; ++a) {
      switch (random_.Below(10)) {
        case 0:  // a listing, with keys that pause and end it
        case 1:
          Line(std::string(1, "ace"[random_.Below(3)]));
          keys_ += std::string(random_.Below(6), ' ');
          break;
        case 2: {  // the country editor, and now and then its components
          Line("b");
          Number();
          for (int edits = random_.Below(4); edits > 0; --edits) {
            const int choice = random_.Below(12);
            Line(std::to_string(choice));
            if (choice >= 1 && choice <= 3) Text();
            if (choice >= 4 && choice <= 9) Number();
            if (choice == 10) {
              const int slot = random_.Below(19);
              Line(std::to_string(slot));
              if (slot >= 1 && slot <= 17) {
                for (int f = 0; f < 5; ++f) Number();
              }
              Line("0");
            }
          }
          Line("0");
          break;
        }
        case 3:  // a spy group or a message, changed or added
        case 4: {
          const bool messages = random_.OneIn(2);
          Line(messages ? "f" : "d");
          Line(random_.OneIn(2) ? "-1" : std::to_string(random_.Below(9)));
          Number();
          Number();
          messages ? Text() : Number();
          keys_ += " ";
          break;
        }
        case 5:
          Line(random_.OneIn(2) ? "g" : "h");
          keys_ += std::string(random_.Below(4), random_.OneIn(2) ? 'q' : ' ');
          break;
        case 6:  // no choice at all
          Line(random_.Bytes(random_.Below(4)));
          break;
        default:
          Line(std::string(1, "ABCDEFGH"[random_.Below(8)]));
          break;
      }
    }
    if (random_.OneIn(2)) Line("x");
    // The break key comes only from the end of the input, never from the data.
    for (char& c : keys_) {
      if (c == 3) c = 'c';
    }
    return keys_;
  }

 private:
  void Line(const std::string& text) { keys_ += text + (random_.OneIn(3) ? "\r" : "\n"); }
  void Stray() { Line(random_.OneIn(2) ? random_.Bytes(random_.Below(40)) : "12abc"); }
  void Number() {
    if (random_.OneIn(25)) return Stray();
    Line(random_.OneIn(8) ? "$" + std::to_string(random_.Below(65536))
                          : std::to_string(random_.Number()));
  }
  void Text() {
    std::string text = random_.Bytes(random_.Below(90));
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    Line(text);
  }

  Random& random_;
  std::string keys_;
};

std::set<std::string> FolderNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void ExpectCleanEnd(const ProgramRun& run) {
  EXPECT_FALSE(run.timed_out) << "hung";
  EXPECT_EQ(run.signal, 0) << "crashed";
  EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
}

TEST(RandomDataTest, TheEditorEndsAsTheRulesSayOnRandomFilesAndKeys) {
  const std::regex report("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r?\n$");
  for (uint32_t seed = 1; seed <= kRunsPerProgram; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    TempDir dir;
    const RandomGame game = WriteRandomGame(random);
    const std::string config = Exists("KVNDAT.DAT") ? ReadBytes("KVNDAT.DAT") : "";
    std::set<std::string> before = FolderNames();
    const std::string keys = KeyStream(random).Make();
    RunOptions options;
    options.input = &keys;
    options.timeout_ms = kRunTimeoutMs;
    const ProgramRun run = RunProgram(BuiltProgram("sysedit"), options);
    ExpectCleanEnd(run);
    std::smatch match;
    if (run.exit_code != 0 && run.exit_code != 255) {
      ASSERT_TRUE(std::regex_search(run.output, match, report))
          << "exit code " << run.exit_code << " without the report";
      EXPECT_EQ(std::stoi(match[1].str()), run.exit_code);
    }
    if (!config.empty()) {
      EXPECT_EQ(ReadBytes("KVNDAT.DAT"), config) << "no program writes the configuration";
    }
    // The log is the only file the editor may make.
    if (!game.log_name.empty()) before.insert(game.log_name);
    for (const std::string& name : FolderNames()) {
      EXPECT_TRUE(before.count(name) == 1 || Exists(name) == false) << name << " was made";
    }
  }
}

// The day's rules for one country: the daily counters reset and advanced,
// Developed cleared where Researched is set too in slots 1 to 16, at most
// one satellite lost (only by an owner), every other byte as it was.
bool AgedAsTheRulesSay(const std::string& before, const std::string& after, bool& lost) {
  PlayerRecord expected;
  PlayerRecord now;
  std::memcpy(&expected, before.data(), sizeof expected);
  std::memcpy(&now, after.data(), sizeof now);
  for (int k = 1; k <= 16; ++k) {
    ComponentSlot& slot = Slot(expected, k);
    if (FlagOn(slot.Developed) && FlagOn(slot.Researched)) StoreFlag(slot.Developed, false);
  }
  Store16(expected.SatsUsedToday, 0);
  Store16(expected.DaysSinceBid, Load16(expected.DaysSinceBid) + 1);
  const int16_t satellites = Load16(expected.Satelites);
  lost = satellites > 0 && Load16(now.Satelites) == satellites - 1;
  if (lost) Store16(expected.Satelites, satellites - 1);
  return std::memcmp(&expected, &now, sizeof now) == 0;
}

std::string Kept(const std::string& bytes, size_t size, size_t offset, int16_t marker) {
  std::string kept;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    const auto field = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + offset]) |
                                            (static_cast<uint8_t>(bytes[at + offset + 1]) << 8));
    if (field != marker) kept += bytes.substr(at, size);
  }
  return kept;
}

TEST(RandomDataTest, TheDailyRunKeepsTheDaysRulesOnRandomFiles) {
  const std::regex failure_line("dailymaint: cannot [^\n]+ \\(code ([0-9]+)\\)\n");
  for (uint32_t seed = 1; seed <= kRunsPerProgram; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    TempDir dir;
    WriteRandomGame(random);
    const std::string players = ReadBytes("KVNPLAY.DAT");
    const std::string spies = ReadBytes("KVNSPY.DAT");
    const std::string mail = ReadBytes("KVNMAIL.DAT");
    RunOptions options;
    options.timeout_ms = kRunTimeoutMs;
    const ProgramRun run = RunProgram(BuiltProgram("dailymaint"), options);
    ExpectCleanEnd(run);
    std::smatch match;
    if (run.exit_code == 0) {
      EXPECT_EQ(run.errors, "");
    } else {
      ASSERT_TRUE(std::regex_match(run.errors, match, failure_line)) << run.errors;
      EXPECT_EQ(std::stoi(match[1].str()), run.exit_code);
    }

    // Every whole country aged by the rules; a partial one stays as it was
    // (its read fails with 100).
    const std::string now = ReadBytes("KVNPLAY.DAT");
    ASSERT_EQ(now.size(), players.size());
    const size_t whole = players.size() / kPlayerRecordSize * kPlayerRecordSize;
    size_t lost = 0;
    for (size_t at = 0; at < whole; at += kPlayerRecordSize) {
      bool one_lost = false;
      EXPECT_TRUE(AgedAsTheRulesSay(players.substr(at, kPlayerRecordSize),
                                    now.substr(at, kPlayerRecordSize), one_lost))
          << "country " << at / kPlayerRecordSize + 1;
      lost += one_lost;
    }
    EXPECT_EQ(now.substr(whole), players.substr(whole));

    // The messages after the countries: the run's own appended behind the
    // last whole message, over a partial one; then rebuilt without the
    // deleted ones when that left whole records only, else as they were.
    const size_t whole_mail = mail.size() / kMessageRecordSize * kMessageRecordSize;
    const std::string mail_now = ReadBytes("KVNMAIL.DAT");
    const std::string kept =
        Kept(mail.substr(0, whole_mail), kMessageRecordSize, 2, kDeletedAddressee);
    const bool mail_whole = lost > 0 || whole_mail == mail.size();
    if (mail_whole) {
      ASSERT_EQ(mail_now.size(), kept.size() + lost * kMessageRecordSize);
      EXPECT_EQ(mail_now.substr(0, kept.size()), kept);
    } else {
      EXPECT_EQ(mail_now, mail);
    }
    for (size_t at = mail_whole ? kept.size() : mail.size(); at < mail_now.size();
         at += kMessageRecordSize) {
      MessageRecord message;
      std::memcpy(&message, mail_now.data() + at, sizeof message);
      EXPECT_EQ(Load16(message.FromCountry), kAutomaticSender);
      EXPECT_EQ(View(message.Text), "One of your spy satelites malfunctioned!");
    }
    // The spies: rebuilt without the dead groups, or, behind a partial
    // record, as they were.
    const std::string spies_now = ReadBytes("KVNSPY.DAT");
    const bool spies_whole = spies.size() % kSpyRecordSize == 0;
    EXPECT_EQ(spies_now, spies_whole ? Kept(spies, kSpyRecordSize, 4, kDeadGroup) : spies);
    EXPECT_EQ(run.exit_code == 100, whole != players.size() || !mail_whole || !spies_whole)
        << "a partial record is the only failure these files can give";
    EXPECT_FALSE(Exists("SCRAP"));
    EXPECT_FALSE(Exists("KVNDAY.DAT"));
  }
}

TEST(RandomDataTest, TheInitializerEmptiesRandomFilesAndKeepsAReadOnlyOne) {
  for (uint32_t seed = 1; seed <= kRunsPerProgram / 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    TempDir dir;
    WriteRandomGame(random);
    const char* const names[] = {"KVNPLAY.DAT", "KVNSPY.DAT", "KVNMAIL.DAT"};
    const int read_only = random.Below(4);  // 3: none
    std::string kept;
    if (read_only < 3) {
      MakeReadOnly(names[read_only]);
      kept = ReadBytes(names[read_only]);
    }
    RunOptions options;
    options.timeout_ms = kRunTimeoutMs;
    const ProgramRun run = RunProgram(BuiltProgram("initfiles"), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exit_code, read_only < 3 ? 5 : 0) << run.errors;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadBytes(names[i]), i == read_only ? kept : "") << names[i];
    }
  }
}

}  // namespace
}  // namespace kvn
