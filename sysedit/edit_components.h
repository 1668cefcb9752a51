// The component editor, choice 10 of the country editor: shows the shuttle
// components 1 to 17 of the country held in memory and sets or clears the
// five flags of one of them at a time. It changes only those flag bytes,
// always to 1 or 0, in the array it is given; it writes nothing to disk (the
// country editor writes the whole record when the operator leaves it).
#pragma once

#include "common/records/player_record.h"

namespace kvn {

// The slots that the editor shows and edits; slot 18 is left alone.
inline constexpr int kEditableSlots = 17;

// Runs the component screen on `Components` until a choice outside 1 to 17.
void EditComponents(ComponentSlot (&Components)[kComponentSlots]);

}  // namespace kvn
