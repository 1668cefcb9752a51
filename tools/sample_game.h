// Builders for the game's files, and a whole sample game made from them.
//
// Records are built as the game program leaves them: every field set, and
// the bytes that no program of this system interprets (bytes 163 and 164,
// the tail of every slot, slot 18, the unused bytes behind every string)
// filled with a pattern of their own, so that whoever reads a file back can
// tell whether they came through unchanged. Files are written through the
// project's own record and text layers; each writer returns the first
// failure's result code, 0 when the file was written whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/io_result.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"

namespace kvn::sample {

struct CountryFields {
  std::string_view real_name;
  std::string_view alias;
  std::string_view country_name;
  int16_t security = 0;
  int16_t technology = 0;
  int16_t satelites = 0;
  int16_t sats_used_today = 0;
  int16_t days_since_bid = 0;
  int16_t money = 0;
};

// The names of the eighteen shuttle components, slot 1 first.
extern const char* const kComponentNames[kComponentSlots];

// A country with the fields of `fields`, the component names of
// kComponentNames and every flag clear. `seed` varies the pattern in the
// uninterpreted bytes from one record to the next.
PlayerRecord MakePlayer(const CountryFields& fields, uint8_t seed = 0);
// Sets slot k's flags to the given bytes (1 or 0, or any other byte, as the
// game may leave one).
void SetFlags(PlayerRecord& record, int k, uint8_t researched, uint8_t developed, uint8_t produced,
              uint8_t installed, uint8_t sabotaged);
SpyRecord MakeSpy(int16_t from_country, int16_t in_country, int16_t number_alive);
// The unused bytes behind the text hold a pattern too, varied by `seed`
// (by default, by the two country numbers).
MessageRecord MakeMessage(int16_t from_country, int16_t to_country, std::string_view text);
MessageRecord MakeMessage(int16_t from_country, int16_t to_country, std::string_view text,
                          uint8_t seed);

ResultCode WritePlayerFile(std::span<const PlayerRecord> records);
ResultCode WriteSpyFile(std::span<const SpyRecord> records);
ResultCode WriteMailFile(std::span<const MessageRecord> records);
// "KVNDAT.DAT": three lines the editor does not use, then `log_name`.
ResultCode WriteConfiguration(std::string_view log_name);
// A text file of `lines`, each ended by CR LF.
ResultCode WriteTextLines(std::string_view name, std::span<const std::string> lines);

// "KVNDAY.DAT", the game's day file, as the game leaves it after a day of
// play. No program of ours reads it and the daily run erases it, so a line
// stands for what the game writes there.
ResultCode WriteDayFile();

// The sample game's content.
inline constexpr char kSampleLogName[] = "KVNLOG.TXT";
std::vector<PlayerRecord> SamplePlayers();
std::vector<SpyRecord> SampleSpies();
std::vector<MessageRecord> SampleMessages();
std::vector<std::string> SampleLogLines();

// Writes the whole sample game into the current directory: the three
// record files, "KVNDAT.DAT" naming kSampleLogName, the log and the day
// file, so that a night on it runs every step.
ResultCode WriteSampleGame();

}  // namespace kvn::sample
