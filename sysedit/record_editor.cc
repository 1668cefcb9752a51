#include "sysedit/record_editor.h"

#include <cstring>

#include "common/console/console.h"
#include "common/files/record_file.h"
#include "common/records/field_codec.h"
#include "sysedit/edit_lock.h"
#include "sysedit/write_back.h"

namespace kvn {
namespace {

using EditedText = ShortString<kEditedTextCapacity>;

int16_t LoadNumber(const uint8_t* record, size_t offset) {
  Int16Le field;
  std::memcpy(&field, record + offset, sizeof field);
  return Load16(field);
}

void StoreNumber(uint8_t* record, size_t offset, int16_t value) {
  Int16Le field;
  Store16(field, value);
  std::memcpy(record + offset, &field, sizeof field);
}

EditedText LoadText(const uint8_t* record, size_t offset) {
  EditedText text;
  std::memcpy(&text, record + offset, sizeof text);
  return text;
}

// Keeps the unused bytes behind the new text as the record held them.
void StoreText(uint8_t* record, size_t offset, std::string_view value) {
  EditedText text = LoadText(record, offset);
  Store(text, value);
  std::memcpy(record + offset, &text, sizeof text);
}

void ShowFields(const RecordEditor& editor, const uint8_t* record) {
  for (const EditedField& field : editor.fields) {
    PutText(field.shown);
    if (field.kind == EditedFieldKind::kNumber) {
      PutNumber(LoadNumber(record, field.offset));
      EndLine();
    } else {
      EndLine();
      PutText("--> ");
      PutText(View(LoadText(record, field.offset)));
      PutText(" <--");
      EndLine();
    }
  }
  EndLine();
}

// Every field is asked, whether or not it is to change.
void AskFields(const RecordEditor& editor, uint8_t* record, bool adding) {
  for (const EditedField& field : editor.fields) {
    PutText(adding ? field.add_prompt : field.edit_prompt);
    if (field.kind == EditedFieldKind::kNumber) {
      StoreNumber(record, field.offset, InputNumber());
    } else {
      // The text is typed on the line below its prompt, after ">".
      EndLine();
      PutChar('>');
      StoreText(record, field.offset, View(InputText(kEditedTextCapacity)));
    }
  }
}

void AddRecord(const RecordEditor& editor) {
  PutText(editor.adding);
  EndLine();
  uint8_t record[kLargestEditedRecord] = {};
  AskFields(editor, record, true);
  // The file is opened, counted and appended to only once every answer is
  // in, under the lock (waited for while another program holds it, a night
  // included: the record then goes behind what the night left). The record
  // is written before the screen calls it saved, and neither the file nor
  // the lock is held while the operator reads that.
  GameLock lock;
  if (!LockGameForEdit(lock)) return;
  RecordFile file;
  OpenRecordFile(file, editor.file_name, editor.record_size);
  int32_t index = 0;
  if (RecordCount(file, index) != 0) {
    CloseRecordFile(file);
    UnlockGame(lock);
    return;
  }
  // The new record must get a record number of its own.
  if (index == kMostRecords) {
    FailIo(kDeviceSeekError, CallSite::current());
    CloseRecordFile(file);
    UnlockGame(lock);
    return;
  }
  SeekRecord(file, index);
  // A record that does not fit is taken back whole before the report: a
  // part of one at the end would break every later listing and rebuild.
  WriteRecordBytesOrRestore(file, record, nullptr);
  CloseRecordFile(file);
  UnlockGame(lock);
  PutText("Saved as record #");
  PutNumber(index + 1);
  PutText(" : Press a key");
  WaitForKey();
  EndLine();
}

void ChangeRecord(const RecordEditor& editor, int16_t number) {
  RecordFile file;
  OpenRecordFile(file, editor.file_name, editor.record_size);
  int32_t count = 0;
  if (number < 1 || RecordCount(file, count) != 0 || number > count) {
    PutText("Bad record number");
    EndLine();
    CloseRecordFile(file);
    return;
  }
  uint8_t record[kLargestEditedRecord];
  SeekRecord(file, number - 1);
  ReadRecordBytes(file, record);
  uint8_t start[kLargestEditedRecord];
  std::memcpy(start, record, sizeof start);
  ShowFields(editor, record);
  AskFields(editor, record, false);
  // The daily run replaces these files by a rebuilt copy, whose record
  // numbers differ: the write-back looks at the file the record came from
  // and writes nothing when it has been replaced.
  WriteBackRecord(file, editor.written, number, start, record);
  CloseRecordFile(file);
}

}  // namespace

void RunRecordEditor(const RecordEditor& editor) {
  ClearScreen();
  PutText("Which record (-1 = ADD ONE)? ");
  const int16_t number = InputNumber();
  if (number == -1) {
    AddRecord(editor);
  } else {
    ChangeRecord(editor, number);
  }
}

}  // namespace kvn
