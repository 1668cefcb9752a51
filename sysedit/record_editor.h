// The editor of the small record files, spies (choice D) and messages
// (choice F), in one design: a record number changes that record in place,
// -1 appends a new one. What tells the two apart is a RecordEditor table
// (edit_spies.cc, edit_messages.cc): the file, the fields and their texts.
//
// Promises: nothing is written but one whole record, at the last step of a
// flow; a changed record keeps every byte that is not one of its fields,
// and is written back as write_back.h tells (merged with what another
// program changed meanwhile, or not at all); an added record goes right
// behind the last whole record, over a trailing partial one, and is written
// before the screen says "Saved as record #". The game's lock is held only
// for the write-back, and for an added record from the open of the file to
// the write, after the answers; it is waited for while another program
// holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/spy_message_records.h"
#include "sysedit/write_back.h"

namespace kvn {

enum class EditedFieldKind : uint8_t {
  kNumber,  // a 16-bit integer, read with InputNumber
  kText,    // a ShortString of capacity kEditedTextCapacity, read with InputText
};

inline constexpr int kEditedTextCapacity = 74;
// The largest record an editor works on; its buffer holds this many bytes.
inline constexpr int32_t kLargestEditedRecord = kMessageRecordSize;

struct EditedField {
  EditedFieldKind kind;
  size_t offset;            // of the field in the record
  const char* shown;        // the label in front of the current value
  const char* add_prompt;   // the question when a record is added
  const char* edit_prompt;  // the question when a record is changed
};

inline constexpr int kEditedFields = 3;

struct RecordEditor {
  const char* file_name;
  int32_t record_size;  // at most kLargestEditedRecord
  const char* adding;   // the first line of the add flow
  EditedField fields[kEditedFields];
  WrittenRecordKind written;  // the record's fields, for its write-back
};

// Runs one call of the editor: asks for the record number, then adds or
// changes that record, and returns to the menu.
void RunRecordEditor(const RecordEditor& editor);

}  // namespace kvn
