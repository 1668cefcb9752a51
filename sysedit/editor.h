// The system editor: its start-up, its main menu, and the actions the menu
// calls. Each action opens the files it needs, works on one record at a time
// in a buffer of its own, closes its files and returns to the menu, which is
// written again below what the action left on the screen.
#pragma once

#include "common/records/field_codec.h"

namespace kvn {

// The game log's name, the fourth line of "KVNDAT.DAT"; set once at start-up.
extern ShortString<13> LogFileName;

// Reads "KVNDAT.DAT", or ends the program with "Cant find KVNDAT.DAT!!!".
void LoadConfiguration();
// The main menu; never returns (X ends the program with exit code 0).
[[noreturn]] void MainMenu();
// The whole program: start-up, then the menu.
[[noreturn]] void RunSystemEditor();

// The actions of the menu.
void ListPlayers();   // A
void EditCountry();   // B
void ListSpies();     // C
void EditSpies();     // D
void ListMessages();  // E
void EditMessages();  // F
void ResetLogFile();  // G
void ViewLogFile();   // H

}  // namespace kvn
