#include "dailymaint/daily_run.h"

#include <algorithm>

#include "common/console/console.h"
#include "common/files/game_lock.h"
#include "common/files/record_file.h"
#include "common/files/record_scan.h"
#include "common/files/transfer_break.h"
#include "common/files/whole_file.h"
#include "common/records/field_codec.h"
#include "common/records/file_names.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "dailymaint/compact_file.h"
#include "dailymaint/random.h"

namespace kvn {
namespace {

constexpr char kProgramName[] = "dailymaint";
constexpr int kAgedSlots = 16;  // slot 17 is shown by the editor but not aged
constexpr uint16_t kSatelliteDraws = 100;
constexpr uint16_t kSatelliteLossBelow = 19;  // 19 chances in 100
// The highest country number that a message's 16-bit ToCountry can name.
constexpr int32_t kHighestAddressee = 32767;

// The countries are read ahead in blocks of this buffer (one of fixed size,
// so that the run needs the same memory for any game, RecordScan); each is
// still written back on its own, in its place, before its dot.
uint8_t country_blocks[kDailyBlockBytes];

void AgeCountry(PlayerRecord& player) {
  for (int k = 1; k <= kAgedSlots; ++k) {
    ComponentSlot& slot = Slot(player, k);
    if (FlagOn(slot.Developed) && FlagOn(slot.Researched)) StoreFlag(slot.Developed, false);
  }
  Store16(player.SatsUsedToday, 0);
  Store16(player.DaysSinceBid, Load16(player.DaysSinceBid) + 1);
}

// Appends `message` at the mail file's end. On a failure the bytes that did
// reach the file are cut off again, so that no partial record stays behind.
bool AppendMessage(RecordFile& mail, const MessageRecord& message, StepFailure& first) {
  return NoteFailure(first, WriteRecordOrRestore(mail, message, nullptr), "write", kMailFileName) ==
         0;
}

// Writes the aged `player` back to record `index`. When that fails, the
// record's `original` bytes are written over whatever part of it did reach
// the file (a write cut short by a full disk or a size limit), so that the
// country stays whole as it was. The record is rewritten in place, so when
// even that fails the country may be left part aged: the failure line then
// names it, for the operator to restore.
bool WriteCountryBack(RecordFile& players, int32_t index, const PlayerRecord& player,
                      const PlayerRecord& original, StepFailure& first) {
  if (NoteFailure(first, SeekRecord(players, index), "write", kPlayerFileName) != 0) return false;
  bool put_back = true;
  const ResultCode code = WriteRecordOrRestore(players, player, &original, &put_back);
  if (NoteFailure(first, code, "write", kPlayerFileName) == 0) return true;
  if (!put_back) NoteDamagedRecord(first, "country", static_cast<int64_t>(index) + 1);
  return false;
}

// Phase 1 on the two open files, the message file positioned at its end,
// record `next_message`. Returns the number of countries processed.
int32_t AgeEveryCountry(RecordFile& players, RecordFile& mail, int32_t next_message,
                        StepFailure& first) {
  PlayerRecord player{};
  PlayerRecord original{};
  MessageRecord message{};
  int32_t counter = 0;
  RecordScan scan(players, country_blocks);
  bool stopped = false;
  for (;;) {
    const ScanStep step = scan.ReadRecord(player);
    if (step == ScanStep::kEnd) break;
    if (step == ScanStep::kStopped) {
      stopped = true;
      break;
    }
    if (step == ScanStep::kFailed) {
      NoteReadFailure(first, scan.failure(), players, "age the countries of", kPlayerFileName);
      break;
    }
    original = player;
    AgeCountry(player);
    // A country loses a satellite only once its message is in the file,
    // and its message stays only once the country is written. A message
    // that cannot be written costs the country nothing but the loss: it is
    // aged all the same, and the pass goes on, so that no country is left
    // for a later run to age a second time.
    // A country beyond kHighestAddressee could be told of no loss, so it
    // takes no draw (and the draws of the others stay what they were).
    bool appended = false;
    if (counter < kHighestAddressee && Load16(player.Satelites) > 0 &&
        RandomBelow(kSatelliteDraws) < kSatelliteLossBelow) {
      Store16(message.FromCountry, kAutomaticSender);
      Store16(message.ToCountry, counter + 1);
      Store(message.Text, kAutomaticMessageText);
      appended = AppendMessage(mail, message, first);
      if (appended) Store16(player.Satelites, Load16(player.Satelites) - 1);
    }
    if (!WriteCountryBack(players, counter, player, original, first)) {
      if (appended) {
        NoteFailure(first, TruncateRecordFile(mail, next_message), "write", kMailFileName);
      }
      break;
    }
    if (appended) ++next_message;
    PutChar('.');
    ++counter;
  }
  // What phase 1 wrote is on the disk before the rebuilds begin.
  NoteFailure(first, SyncRecordFileToDisk(players), "flush", kPlayerFileName);
  NoteFailure(first, SyncRecordFileToDisk(mail), "flush", kMailFileName);
  // A run whose output stopped at a failure shows no dot that could end it:
  // the break key ends it here, with what it wrote on the disk.
  if (stopped) HonourBreak();
  return counter;
}

// True when each of the automatic messages that this run may append to a
// message file of `messages` records, one for each of `countries` that a
// message can name, gets a record number; otherwise notes the refusal.
bool RoomForMessages(int32_t messages, int32_t countries, StepFailure& first) {
  if (messages <= kMostRecords - std::min(countries, kHighestAddressee)) return true;
  StepFailure failure{kDeviceSeekError, "open", kMailFileName};
  std::snprintf(failure.reason, sizeof failure.reason,
                "with this run's messages it would hold more records than a record number can "
                "reach");
  NoteFailure(first, failure);
  return false;
}

// True unless the spy file holds more records than a record number reaches;
// then notes the refusal. Such a file is refused with the others, before
// the run changes anything; any other trouble with it is for its rebuild
// to report, once the countries and the messages are done.
bool SpiesNumbered(StepFailure& first) {
  const ResultCode pending = PendingIoResult;
  RecordFile spies;
  const ResultCode code = OpenRecordFileReadOnly(spies, kSpyFileName, kSpyRecordSize);
  if (code == 0) CloseRecordFile(spies);
  if (spies.refusal_ != RefusalReason::kBeyondRecordNumbers) {
    PendingIoResult = pending;  // the look leaves no failure behind
    return true;
  }
  NoteFailure(first, OpenFailure(code, spies, "open", kSpyFileName));
  return false;
}

// Phase 1. False when one of its files cannot be opened, or the end of the
// message file cannot be found, or its records and the messages this run
// may append could not all be numbered, or the spy file's could not: then
// nothing has been changed.
bool UpdateUserRecords(StepFailure& first, int32_t& processed) {
  PutText("Updating user records.");
  processed = 0;
  RecordFile mail;
  if (NoteFailure(first, OpenFailure(OpenRecordFile(mail, kMailFileName, kMessageRecordSize), mail,
                                     "open", kMailFileName)) != 0) {
    return false;
  }
  RecordFile players;
  if (NoteFailure(first, OpenFailure(OpenRecordFile(players, kPlayerFileName, kPlayerRecordSize),
                                     players, "open", kPlayerFileName)) != 0) {
    CloseRecordFile(mail);
    return false;
  }
  // Every message of this run is appended; a count that failed must not
  // send them over the first messages.
  int32_t next_message = 0;
  int32_t countries = 0;
  if (NoteFailure(first, RecordCount(mail, next_message), "read", kMailFileName) != 0 ||
      NoteFailure(first, RecordCount(players, countries), "read", kPlayerFileName) != 0 ||
      !RoomForMessages(next_message, countries, first) || !SpiesNumbered(first) ||
      NoteFailure(first, SeekRecord(mail, next_message), "read", kMailFileName) != 0) {
    CloseRecordFile(players);
    CloseRecordFile(mail);
    return false;
  }
  processed = AgeEveryCountry(players, mail, next_message, first);
  EndLine();
  CloseRecordFile(players);
  CloseRecordFile(mail);
  return true;
}

}  // namespace

StepFailure DailyMaintenance() {
  StepFailure first;
  SeedRandomFromClock();
  ClearScreen();
  PutText("             Kalvorn Daily Maint File (RUN ONCE PER DAY)");
  EndLine();
  EndLine();

  // Without the countries the day cannot be done: the run ends with every
  // file as it was, and a later run does the whole day.
  int32_t processed = 0;
  if (!UpdateUserRecords(first, processed)) return first;

  PutText("Total users playing Kalvorn: ");
  PutNumber(processed);
  EndLine();
  EndLine();

  PutText("Deleteing old messages.");
  EndLine();
  CompactRecordFile(CompactedFile::kMessages, first);
  EndLine();

  PutText("Deleting dead spies.");
  CompactRecordFile(CompactedFile::kSpies, first);

  PutText("Erasing old day file.");
  EndLine();
  // The day file is missing whenever the game has not made one since the
  // last run: that is no failure.
  const ResultCode erased = EraseFile(kDayFileName);
  if (erased != kFileNotFound) NoteFailure(first, erased, "erase", kDayFileName);
  EndLine();

  PutText("Kalvorn Maint file complete.");
  EndLine();
  return first;
}

void EndDailyRun(const StepFailure& failure, std::FILE* errors) {
  if (failure.code != 0) {
    EndScreenForReport();
    WriteFailureLine(errors, kProgramName, failure);
  }
  EndProgram(failure.code.value());
}

void RunDailyMaintenance() {
  // Held until the program ends, however it ends.
  GameLock lock;
  LockGameForDayOrEnd(lock, kProgramName, stderr);
  IoCheckMode = IoCheck::kUnchecked;
  StartConsole();
  EndDailyRun(DailyMaintenance(), stderr);
}

}  // namespace kvn
