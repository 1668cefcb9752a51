/*
 * Writes the menu and a prompt, reads at most one character, folds it to upper case and runs the
 * matching action, over and over. An action runs to its end inside the switch before the menu is
 * written again. No choice is kept from one round to the next.
 */
#include "common/console/console.h"
#include "sysedit/editor.h"

namespace kvn {
namespace {

void WriteMenu() {
  static const char* const kLines[] = {
      "                   Kalvorn System Editor",
      "                   -- LOCAL MODE ONLY --",
      "",
      "[A] list all players     [B] edit a country",
      "[C] spy list             [D] edit spies",
      "[E] list all messages    [F] edit messages",
      "[G] delete log file      [H] view log file",
      "",
      "[X] exit",
      "",
  };
  for (const char* line : kLines) {
    PutText(line);
    EndLine();
  }
}

}  // namespace

void MainMenu() {
  for (;;) {
    WriteMenu();
    PutChar('>');
    ShortString<1> MenuChoice{};
    Store(MenuChoice, View(InputText(1)));
    // An empty entry has no first character, so it goes back to the menu before chars[0] is read.
    if (MenuChoice.length == 0) continue;
    uint8_t choice = MenuChoice.chars[0];
    // 'b' is 98, and 98 - 97 + 65 = 66, which is 'B'; a digit stays as it is and reaches default.
    if (choice >= 'a' && choice <= 'z') choice = static_cast<uint8_t>(choice - 'a' + 'A');
    switch (choice) {
      case 'A':
        ListPlayers();
        break;
      case 'B':
        EditCountry();
        break;
      case 'C':
        ListSpies();
        break;
      case 'D':
        EditSpies();
        break;
      case 'E':
        ListMessages();
        break;
      case 'F':
        EditMessages();
        break;
      case 'G':
        ResetLogFile();
        break;
      case 'H':
        ViewLogFile();
        break;
      case 'X':
        // No break is needed, as EndProgram does not come back.
        EndProgram(0);
      default:
        break;  // no choice: the menu is written again, nothing said
    }
  }
}

}  // namespace kvn
