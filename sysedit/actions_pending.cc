// The actions not yet built return to the menu at once.
#include "sysedit/editor.h"

namespace kvn {

void ListPlayers() {}
void EditCountry() {}
void ListSpies() {}
void EditSpies() {}
void ListMessages() {}
void EditMessages() {}
void ResetLogFile() {}
void ViewLogFile() {}

}  // namespace kvn
