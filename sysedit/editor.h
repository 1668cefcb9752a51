// The system editor: its start-up, its main menu, and the actions the menu
// calls. Each action opens the files it needs, works on one record at a time
// in a buffer of its own, closes its files and returns to the menu, which is
// written again below what the action left on the screen.
#pragma once

#include "common/files/file_owner.h"
#include "common/records/field_codec.h"

namespace kvn {

// The game log's name, the fourth line of "KVNDAT.DAT"; set once at start-up.
extern ShortString<13> LogFileName;
// The user and group that own "KVNDAT.DAT", as the open through which it
// was read found them at start-up: whoever may change the log's name. The
// configuration is never looked up by name again, so that a file put in
// its place later (a symbolic link to a root file) cannot lend the log
// actions its owner.
extern FileOwner ConfigurationOwner;

// Reads "KVNDAT.DAT" and learns its owner, through one open, or ends the
// program with "Cant find KVNDAT.DAT!!!" (a missing file, anything but a
// regular file, or one that would not open for reading and writing).
void LoadConfiguration();
// The size the editor's screens are laid out for.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// On a terminal narrower than kScreenColumns or lower than kScreenRows,
// whose screens would scroll their headings away, says so in one line,
// "This terminal is 60x20; the editor's screens need 80x25."; otherwise,
// and on plain streams, writes nothing.
void SayIfScreenTooSmall();
// The main menu; never returns (X ends the program with exit code 0).
[[noreturn]] void MainMenu();
// The whole program: start-up (the configuration, the clearing, the line
// about a small terminal), then the menu.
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
