// Writes that the file layer holds back, to hand them to the file system in
// large blocks, and the one place that hands them all over before the
// program ends.
//
// A file that gathers writes registers itself while it holds any; the
// console calls HandOverHeldWrites on every way out that runs code (the
// ordinary end, the break key, the run-time error report), so that what
// the program wrote is in its file when the program ends, as when nothing
// is held back. The console knows nothing of the files behind the hooks.
#pragma once

namespace kvn {

// Hands the writes that `holder` gathered to the file system; a failure is
// the holder's to keep, nothing is reported from here.
using HandOverWrites = void (*)(void* holder);

// Registers `holder` until UnregisterHeldWrites; false when no room is
// left (a few at a time are enough), and then the holder must not gather.
[[nodiscard]] bool RegisterHeldWrites(void* holder, HandOverWrites hand_over);
void UnregisterHeldWrites(void* holder);

// Hands over what every registered holder gathered, then forgets them all:
// the program ends after it.
void HandOverHeldWrites();

}  // namespace kvn
