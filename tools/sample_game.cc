/*
 * Builds a small game in memory and writes it out as record files and text files under fixed
 * names. A country or message starts as a patterned block of bytes with its known fields stored
 * over it, so that bytes no field covers can be recognised later. Record files share one create,
 * write and close routine; text files go through a plain output stream. The result codes of a
 * sequence are gathered so that the first failure is the one handed up.
 */
#include "tools/sample_game.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/files/record_file.h"
#include "common/records/file_names.h"

namespace kvn::sample {
namespace {

// Every byte of a record told apart by its offset and the record's seed.
template <typename Record>
void FillPattern(Record& record, uint8_t seed) {
  // 37 is odd, so bytes less than 256 offsets apart differ; after that the pattern repeats. Values
  // wrap to one byte: with seed 1, offset 0 holds 16 and offset 163 holds 6047 mod 256 = 159.
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 5);
  }
}

// Remembers the first failure of a sequence of operations.
struct FirstFailure {
  ResultCode code = 0;
  // The argument is evaluated before the call, so a step wrapped in Note runs even after an
  // earlier one failed; its code is then dropped.
  void Note(ResultCode c) {
    if (code == 0) code = c;
  }
};

template <typename Record>
ResultCode WriteRecords(const char* name, int32_t record_size, std::span<const Record> records) {
  static_assert(sizeof(Record) >= 1);
  FirstFailure failure;
  RecordFile file;
  // A failed create returns at once, with nothing written or closed. After that, a failed write
  // stops neither the remaining writes nor the close.
  failure.Note(CreateRecordFile(file, name, record_size));
  if (failure.code != 0) return failure.code;
  for (const Record& record : records) failure.Note(WriteRecord(file, record));
  failure.Note(CloseRecordFile(file));
  return failure.code;
}

}  // namespace

const char* const kComponentNames[kComponentSlots] = {
    "Solid Rocket Boosters", "Main Engines",    "External Fuel Tank", "Heat Shield",
    "Guidance Computer",     "Life Support",    "Cargo Bay Doors",    "Landing Gear",
    "Navigation Array",      "Thermal Tiles",   "Crew Cabin",         "Radio Transmitter",
    "Solar Panels",          "Docking Port",    "Hydraulic System",   "Flight Deck",
    "Orbital Thrusters",     "Launch Platform",
};

PlayerRecord MakePlayer(const CountryFields& fields, uint8_t seed) {
  PlayerRecord record;
  // The pattern must come first: laid down later, it would wipe out the fields stored below.
  FillPattern(record, seed);
  Store(record.RealName, fields.real_name);
  Store(record.Alias, fields.alias);
  Store(record.CountryName, fields.country_name);
  Store16(record.Security, fields.security);
  Store16(record.Technology, fields.technology);
  Store16(record.Satelites, fields.satelites);
  Store16(record.SatsUsedToday, fields.sats_used_today);
  Store16(record.DaysSinceBid, fields.days_since_bid);
  Store16(record.Money, fields.money);
  // Slots count from 1 and kComponentNames from 0, hence k - 1. The flags need clearing because
  // the pattern has filled them too.
  for (int k = 1; k <= kComponentSlots; ++k) {
    Store(Slot(record, k).Name, kComponentNames[k - 1]);
    SetFlags(record, k, 0, 0, 0, 0, 0);
  }
  return record;
}

void SetFlags(PlayerRecord& record, int k, uint8_t researched, uint8_t developed, uint8_t produced,
              uint8_t installed, uint8_t sabotaged) {
  ComponentSlot& slot = Slot(record, k);
  slot.Researched = researched;
  slot.Developed = developed;
  slot.Produced = produced;
  slot.Installed = installed;
  slot.Sabotaged = sabotaged;
}

// No pattern is laid down here, so the three fields must cover the whole record for its bytes to
// be predictable, as comparisons of whole records need.
SpyRecord MakeSpy(int16_t from_country, int16_t in_country, int16_t number_alive) {
  SpyRecord record;
  Store16(record.FromCountry, from_country);
  Store16(record.InCountry, in_country);
  Store16(record.NumberAlive, number_alive);
  return record;
}

MessageRecord MakeMessage(int16_t from_country, int16_t to_country, std::string_view text) {
  // From 5 to -1 the seed is 5 * 3 - 1 = 14. Different pairs can share a seed: 3 to 1 and 2 to 4
  // both give 10.
  return MakeMessage(from_country, to_country, text,
                     static_cast<uint8_t>(from_country * 3 + to_country));
}

MessageRecord MakeMessage(int16_t from_country, int16_t to_country, std::string_view text,
                          uint8_t seed) {
  MessageRecord record;
  FillPattern(record, seed);
  Store16(record.FromCountry, from_country);
  Store16(record.ToCountry, to_country);
  Store(record.Text, text);
  return record;
}

ResultCode WritePlayerFile(std::span<const PlayerRecord> records) {
  return WriteRecords(kPlayerFileName, kPlayerRecordSize, records);
}

ResultCode WriteSpyFile(std::span<const SpyRecord> records) {
  return WriteRecords(kSpyFileName, kSpyRecordSize, records);
}

ResultCode WriteMailFile(std::span<const MessageRecord> records) {
  return WriteRecords(kMailFileName, kMessageRecordSize, records);
}

ResultCode WriteTextLines(std::string_view name, std::span<const std::string> lines) {
  // The programs never write text into a file, so the sample's text files
  // are written by the tool itself.
  std::ofstream out{std::string(name), std::ios::binary | std::ios::trunc};
  for (const std::string& line : lines) out << line << "\r\n";
  // Closing flushes what is still buffered, so the check after it also sees a late write error. A
  // failed open leaves the stream in error too and gives the same code.
  out.close();
  return out ? ResultCode(0) : kDiskWriteError;
}

ResultCode WriteConfiguration(std::string_view log_name) {
  const std::string lines[] = {"Kalvorn", "Kalvorn Space Race", "25", std::string(log_name)};
  return WriteTextLines(kConfigFileName, lines);
}

// Some names are split into adjacent literals because a hex escape takes in every hex digit that
// follows: written in one piece, \xA4 before "ez" would swallow the e.
std::vector<PlayerRecord> SamplePlayers() {
  // Names in code page 437, as the game stores them.
  const CountryFields countries[] = {
      {"Ingrid Halvorsen", "Frostbite", "Norvaland", 42, 61, 3, 1, 0, 1250},
      {"Jos\x82 Ib\xA0\xA4"
       "ez",
       "El C\xA2"
       "ndor",
       "Gran Se\xA4"
       "or\xA1"
       "a",
       35, 48, 2, 0, 1, 980},
      {"Dmitri Volkov", "Red Comet", "Zharovia", 57, 40, 4, 2, 0, 2100},
      {"Amara Okafor", "Nightjar", "United Federal Republics of the Southern Highlands", 28, 70, 1,
       0, 3, 760},
      {"Kenji Watanabe", "Tsunami", "Kaigara", 50, 55, 2, 1, 0, 1500},
      {"Margaret O'Brien", "The Duchess", "Port Avalon", 20, 33, 0, 0, 12, -150},
      {"Bj\x94"
       "rn M\x81"
       "ller",
       "Bear", "Nordmark", 38, 44, 2, 0, 2, 1120},
      {"Priya Raman", "Monsoon", "Sundara", 45, 52, 3, 3, 0, 1875},
      {"Tomasz Nowak", "Falcon", "Wislania", 31, 29, 1, 0, 5, 640},
      {"Chen Wei", "Jade Dragon", "Longhai", 60, 66, 5, 2, 0, 3020},
      {"Fatima Haddad", "Sirocco", "Qasr al-Nur", 33, 47, 2, 1, 1, 1310},
  };
  std::vector<PlayerRecord> players;
  uint8_t seed = 1;
  for (const CountryFields& fields : countries) {
    PlayerRecord record = MakePlayer(fields, seed);
    // Progress through the components: the further a country is, the more
    // slots are researched, developed, produced and installed.
    const int progress = 3 + (seed * 5) % 12;
    // With progress p, slots up to p are researched, p - 2 developed, p - 4 produced and p - 7
    // installed. Seed 1 gives 3 + 5 = 8, so slots 1 to 8, 1 to 6, 1 to 4 and slot 1 alone.
    // Progress never passes 14, which keeps k within the slots.
    for (int k = 1; k <= progress; ++k) {
      SetFlags(record, k, 1, k <= progress - 2, k <= progress - 4, k <= progress - 7, 0);
    }
    players.push_back(record);
    ++seed;
  }
  // Sabotage here and there, a flag byte the game left as 2, and slot 17
  // under way for the leading country.
  Slot(players[0], 2).Sabotaged = 1;
  Slot(players[0], 4).Developed = 2;
  SetFlags(players[9], 17, 1, 1, 0, 0, 0);
  Slot(players[2], 5).Sabotaged = 1;
  return players;
}

std::vector<SpyRecord> SampleSpies() {
  return {
      MakeSpy(1, 3, 4), MakeSpy(3, 1, 2), MakeSpy(2, 5, 0),  // the third group is dead
      MakeSpy(5, 2, 7), MakeSpy(4, 1, 1), MakeSpy(10, 3, 3),
  };
}

// Country numbers from 1 up are positions in SamplePlayers: sender 10 is Longhai, as its text
// says. Reordering the countries would break that match. Sender 0 is none of them.
std::vector<MessageRecord> SampleMessages() {
  return {
      MakeMessage(3, 1, "Your satellites are over our airspace again. Withdraw them."),
      MakeMessage(0, 2, "One of your spy satelites malfunctioned!"),
      MakeMessage(1, 3, "We caught two of your spies last night."),
      MakeMessage(5, -1, "Ignore my last message."),  // deleted
      MakeMessage(4, 6,
                  "Our scientists report the heat shield test failed. We need your tiles now."),
      MakeMessage(10, 8, "Longhai offers 200 credits for your guidance computer plans."),
      MakeMessage(0, 9, "One of your spy satelites malfunctioned!"),
  };
}

std::vector<std::string> SampleLogLines() {
  const char* const countries[] = {"Norvaland", "Zharovia", "Kaigara",  "Sundara",
                                   "Longhai",   "Nordmark", "Wislania", "Port Avalon"};
  const char* const deeds[] = {"researched", "developed", "produced", "installed"};
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    // Eight lines make a day, so the 40 lines cover days 11 to 15, each opened by a heading. Line
    // i = 5 reads "Day 11 13:35  Nordmark lost a spy group in Norvaland".
    const int day = 11 + i / 8;
    char line[128];
    if (i % 8 == 0) {
      std::snprintf(line, sizeof line, "----- Day %d -----", day);
    } else if (i % 8 == 5) {
      std::snprintf(line, sizeof line, "Day %d %02d:%02d  %s lost a spy group in %s", day,
                    8 + i % 12, (i * 7) % 60, countries[i % 8], countries[(i + 3) % 8]);
    } else {
      std::snprintf(line, sizeof line, "Day %d %02d:%02d  %s %s the %s", day, 8 + i % 12,
                    (i * 7) % 60, countries[i % 8], deeds[i % 4],
                    kComponentNames[(i * 5) % kComponentSlots]);
    }
    lines.push_back(line);
  }
  return lines;
}

ResultCode WriteDayFile() {
  const std::string lines[] = {"Day 12"};
  return WriteTextLines(kDayFileName, lines);
}

ResultCode WriteSampleGame() {
  FirstFailure failure;
  // All six files are attempted even when one fails. The configuration and the log below take the
  // same name constant, so the one points at the other.
  failure.Note(WritePlayerFile(SamplePlayers()));
  failure.Note(WriteSpyFile(SampleSpies()));
  failure.Note(WriteMailFile(SampleMessages()));
  failure.Note(WriteConfiguration(kSampleLogName));
  failure.Note(WriteTextLines(kSampleLogName, SampleLogLines()));
  failure.Note(WriteDayFile());
  return failure.code;
}

}  // namespace kvn::sample
