// The three listing screens, choices A, C and E: every record of the player,
// spy or message file with its record number, in one design. What tells the
// screens apart is a row of kListScreens; each row's ShowNext reads one
// record and writes its line (or lines).
#include "common/console/console.h"
#include "common/files/record_file.h"
#include "common/records/file_names.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "sysedit/editor.h"

namespace kvn {
namespace {

constexpr int16_t kColumnWidth = 20;
constexpr int kMaxColumns = 3;

struct ListScreen {
  const char* title;
  const char* underline;
  const char* header_start;
  const char* labels[kMaxColumns];  // nullptr after the last
  const char* file_name;
  int32_t record_size;
  // Reads the next record and writes its line(s), given its record number.
  // The lines of one record reach the terminal as one output group.
  void (*show_next)(RecordFile& file, int32_t number);
  const char* note;  // written before "END OF LIST", or nullptr
};

// "#", the number at width 0 and one space: the values then follow.
void StartRecordLine(int32_t number) {
  PutChar('#');
  PutNumber(number);
  PutChar(' ');
}

void PutTextColumn(std::string_view text, bool first) {
  if (!first) PutChar(' ');
  PutText(text, kColumnWidth);
}

void PutNumberColumn(const Int16Le& value, bool first) {
  if (!first) PutChar(' ');
  PutNumber(Load16(value), kColumnWidth);
}

void ShowNextPlayer(RecordFile& file, int32_t number) {
  PlayerRecord record;
  ReadRecord(file, record);
  OutputGroup lines;
  StartRecordLine(number);
  PutTextColumn(View(record.CountryName), true);
  PutTextColumn(View(record.RealName), false);
  PutTextColumn(View(record.Alias), false);
  EndLine();
}

void ShowNextSpy(RecordFile& file, int32_t number) {
  SpyRecord record;
  ReadRecord(file, record);
  OutputGroup lines;
  StartRecordLine(number);
  PutNumberColumn(record.FromCountry, true);
  PutNumberColumn(record.InCountry, false);
  PutNumberColumn(record.NumberAlive, false);
  EndLine();
}

void ShowNextMessage(RecordFile& file, int32_t number) {
  MessageRecord record;
  ReadRecord(file, record);
  OutputGroup lines;
  StartRecordLine(number);
  PutNumberColumn(record.FromCountry, true);
  PutNumberColumn(record.ToCountry, false);
  EndLine();
  PutText("--> ");
  PutText(View(record.Text));
  PutText(" <--");
  EndLine();
}

enum ScreenIndex { kPlayers, kSpies, kMessages };

constexpr ListScreen kListScreens[] = {
    {"             Current List of Game Players",
     "             ============================",
     "   ",
     {"Country Name", "Real Name", "Alias Used"},
     kPlayerFileName,
     kPlayerRecordSize,
     ShowNextPlayer,
     nullptr},
    {"             Current List of Spies Active",
     "             ============================",
     "Rec ",
     {"Country From", "Country In", "Number Alive"},
     kSpyFileName,
     kSpyRecordSize,
     ShowNextSpy,
     nullptr},
    {"             Current List of Active Messages",
     "             ===============================",
     "Rec ",
     {"Country From", "Country To", nullptr},
     kMailFileName,
     kMessageRecordSize,
     ShowNextMessage,
     "(From 0 means AutoMessage, To -1 means deleted)"},
};

void RunListScreen(const ListScreen& screen) {
  ClearScreen();
  PutText(screen.title);
  EndLine();
  PutText(screen.underline);
  EndLine();
  EndLine();
  PutText(screen.header_start);
  for (int i = 0; i < kMaxColumns && screen.labels[i] != nullptr; ++i) {
    PutTextColumn(screen.labels[i], i == 0);
  }
  EndLine();

  // The header is on the screen before the file is opened, so a missing
  // file's report follows it.
  RecordFile file;
  OpenRecordFileReadOnly(file, screen.file_name, screen.record_size);
  // A listing only reads: the file is never opened for writing, yet it is
  // refused as the editors refuse it (a file that may not be written, a
  // link), but for a second name, which is no refusal. It takes no lock,
  // and the game may change the file while it runs: each end test asks the
  // file's length and each record is one read, so a record that the game
  // appends meanwhile is shown and one that it cuts off is not.
  int32_t count = 0;
  // A trailing partial record is not the end: its read fails, and the run
  // ends with the report after every whole record has been listed.
  bool at_end = false;
  {
    // The records' lines reach the terminal some kilobytes at a time, not
    // in a write per record: a terminal's cost for each write, far more
    // than for its bytes, made a long list slow. Nothing can tell: the
    // lines gathered are shown before the hold waits for its second key,
    // before the break key's echo (whole records only) and before a failed
    // read's report, and a listing changes no file whose state the screen
    // could lag behind.
    OutputGroup records;
    // The open refused a file of more records than a number reaches; one
    // that grew past that since ends the list at its last number.
    while (count < kMostRecords && AtEndOfFile(file, at_end) == 0 && !at_end) {
      screen.show_next(file, count + 1);
      PauseIfKey();
      ++count;
    }
  }
  CloseRecordFile(file);

  EndLine();
  if (screen.note != nullptr) {
    PutText(screen.note);
    EndLine();
  }
  PutText("END OF LIST");
  EndLine();
  WaitForKey();
}

}  // namespace

void ListPlayers() { RunListScreen(kListScreens[kPlayers]); }
void ListSpies() { RunListScreen(kListScreens[kSpies]); }
void ListMessages() { RunListScreen(kListScreens[kMessages]); }

}  // namespace kvn
