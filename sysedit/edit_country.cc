// The country editor, choice B: one country's record is read once into a
// buffer, changed there field by field (the component flags through the
// component editor), and written back, once, when the operator leaves with
// a choice outside 1 to 10 (write_back.h: under the game's lock, merged
// with what another program changed meanwhile, or not at all when both
// changed one field). A run that ends before then (an entry that is no
// number, the break key) leaves the file as it was. No lock is held while
// the operator edits, so an editor left in a country keeps no night out.
#include "common/console/console.h"
#include "common/files/record_file.h"
#include "common/records/file_names.h"
#include "common/records/player_record.h"
#include "sysedit/edit_components.h"
#include "sysedit/editor.h"
#include "sysedit/write_back.h"

namespace kvn {
namespace {

// One of the fields of choices 1 to 9: a name or a number.
struct CountryField {
  const char* label;
  const char* prompt;
  ShortString<50> PlayerRecord::*name;  // nullptr for a number field
  Int16Le PlayerRecord::*number;        // nullptr for a name field
};

constexpr CountryField kFields[] = {
    {" 1> Real Name    :  ", "New Real Name? ", &PlayerRecord::RealName, nullptr},
    {" 2> Alias        :  ", "New Alias? ", &PlayerRecord::Alias, nullptr},
    {" 3> Country Name :  ", "New Country Name? ", &PlayerRecord::CountryName, nullptr},
    {" 4> Security     :  ", "New Security? ", nullptr, &PlayerRecord::Security},
    {" 5> Technology   :  ", "New Technology? ", nullptr, &PlayerRecord::Technology},
    {" 6> Satelites    :  ", "New number of satelites? ", nullptr, &PlayerRecord::Satelites},
    {" 7> SatsUsedToday:  ", "New sats used today? ", nullptr, &PlayerRecord::SatsUsedToday},
    {" 8> DaysSinceBid :  ", "New Days since bid? ", nullptr, &PlayerRecord::DaysSinceBid},
    {" 9> Money        :  ", "New money? ", nullptr, &PlayerRecord::Money},
};

constexpr int16_t kComponentChoice = 10;
constexpr int kNameCapacity = 50;

void DrawRecordScreen(int16_t number, const PlayerRecord& record) {
  PutText("               Record #");
  PutNumber(number);
  PutText(":  ");
  PutText(View(record.CountryName));
  EndLine();
  EndLine();
  for (const CountryField& field : kFields) {
    PutText(field.label);
    if (field.name != nullptr) {
      PutText(View(record.*field.name));
    } else {
      PutNumber(Load16(record.*field.number));
    }
    EndLine();
  }
  PutText("10> EDIT PRODUCT LIST");
  EndLine();
  PutText(" 0> exit");
  EndLine();
  EndLine();
  PutText("Edit which? ");
}

}  // namespace

void EditCountry() {
  RecordFile file;
  OpenRecordFile(file, kPlayerFileName, kPlayerRecordSize);
  EndLine();
  PutText("Country number? ");
  const int16_t number = InputNumber();
  int32_t count = 0;
  if (number < 1 || RecordCount(file, count) != 0 || number > count) {
    PutText("No such country!");
    EndLine();
    CloseRecordFile(file);
    return;
  }
  PlayerRecord record;
  SeekRecord(file, number - 1);
  ReadRecord(file, record);
  const PlayerRecord start = record;

  for (;;) {
    ClearScreen();
    DrawRecordScreen(number, record);
    const int16_t choice = InputNumber();
    if (choice < 1 || choice > kComponentChoice) break;
    EndLine();
    if (choice == kComponentChoice) {
      EditComponents(record.Components);
      continue;
    }
    const CountryField& field = kFields[choice - 1];
    PutText(field.prompt);
    if (field.name != nullptr) {
      Store(record.*field.name, View(InputText(kNameCapacity)));
    } else {
      Store16(record.*field.number, InputNumber());
    }
  }

  // The only write: the whole record, changed or not, to where it was read.
  WriteBackRecord(file, kWrittenCountry, number, reinterpret_cast<const uint8_t*>(&start),
                  reinterpret_cast<const uint8_t*>(&record));
  CloseRecordFile(file);
}

}  // namespace kvn
