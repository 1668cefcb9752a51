// The spy editor, choice D: the record editor on "KVNSPY.DAT". It asks
// "Into country #? " when it adds a group and "In country #? " when it
// changes one.
#include <cstddef>

#include "common/records/file_names.h"
#include "sysedit/editor.h"
#include "sysedit/record_editor.h"

namespace kvn {
namespace {

static_assert(kSpyRecordSize <= kLargestEditedRecord);

constexpr RecordEditor kSpyEditor = {
    kSpyFileName,
    kSpyRecordSize,
    "Adding spy record.....",
    {
        {EditedFieldKind::kNumber, offsetof(SpyRecord, FromCountry), "From country #",
         "From country #? ", "From country #? "},
        {EditedFieldKind::kNumber, offsetof(SpyRecord, InCountry), "In country #",
         "Into country #? ", "In country #? "},
        {EditedFieldKind::kNumber, offsetof(SpyRecord, NumberAlive),
         "Number of spies in group:  ", "Number of spies? ", "Number of spies? "},
    },
    kWrittenSpyRecord,
};

}  // namespace

void EditSpies() { RunRecordEditor(kSpyEditor); }

}  // namespace kvn
