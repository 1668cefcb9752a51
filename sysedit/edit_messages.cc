// The message editor, choice F: the record editor on "KVNMAIL.DAT". A
// message is marked deleted by giving it the addressee -1.
#include <cstddef>

#include "common/records/file_names.h"
#include "sysedit/editor.h"
#include "sysedit/record_editor.h"

namespace kvn {
namespace {

static_assert(kMessageRecordSize <= kLargestEditedRecord);
static_assert(sizeof(MessageRecord::Text) == sizeof(ShortString<kEditedTextCapacity>));

constexpr RecordEditor kMessageEditor = {
    kMailFileName,
    kMessageRecordSize,
    "Adding message record.....",
    {
        {EditedFieldKind::kNumber, offsetof(MessageRecord, FromCountry), "From country #",
         "From country #? ", "From country #? "},
        {EditedFieldKind::kNumber, offsetof(MessageRecord, ToCountry), "To country #",
         "To country #? ", "To country #? "},
        {EditedFieldKind::kText, offsetof(MessageRecord, Text),
         "Message:", "Message (74 chars max): ", "Message (74 chars max): "},
    },
    kWrittenMessage,
};

}  // namespace

void EditMessages() { RunRecordEditor(kMessageEditor); }

}  // namespace kvn
