// The actions not yet built return to the menu at once.
#include "sysedit/editor.h"

namespace kvn {

void ResetLogFile() {}
void ViewLogFile() {}

}  // namespace kvn
