#include <cstdio>

#include "common/console/console.h"
#include "common/files/text_file.h"
#include "common/records/file_names.h"
#include "sysedit/editor.h"
#include "sysedit/source_ids.h"

namespace kvn {

ShortString<13> LogFileName = {};
FileOwner ConfigurationOwner = {};

void LoadConfiguration() {
  // One open decides whether the file counts as there (FileExists's rule,
  // on the descriptor), tells its owner, and is read: the name is never
  // looked at twice, so nothing can be put in between (a FIFO that would
  // hang the read, another file that would lend its owner).
  TextFile config;
  if (OpenTextFileIfExists(config, kConfigFileName, &ConfigurationOwner) != 0) {
    // No clearing first: the message follows what the terminal showed.
    PutText("Cant find KVNDAT.DAT!!!");
    EndLine();
    EndProgram(0);
  }
  // Lines 1 to 3 are read and kept by the game's own rules but not used here.
  LineText unused;
  ReadTextLine(config, 255, unused);
  ReadTextLine(config, 255, unused);
  ReadTextLine(config, 255, unused);
  LineText log_name;
  ReadTextLine(config, 13, log_name);
  Store(LogFileName, View(log_name));
  CloseTextFile(config);
}

void SayIfScreenTooSmall() {
  int columns = 0;
  int rows = 0;
  if (!ConsoleScreenSize(columns, rows)) return;
  if (columns >= kScreenColumns && rows >= kScreenRows) return;
  char line[96];
  std::snprintf(line, sizeof line, "This terminal is %dx%d; the editor's screens need %dx%d.",
                columns, rows, kScreenColumns, kScreenRows);
  PutText(line);
  EndLine();
}

void RunSystemEditor() {
  UseProgramSourceIds(SyseditSourceIds());
  IoCheckMode = IoCheck::kChecked;
  StartConsole();
  LoadConfiguration();
  ClearScreen();
  // After the clearing, which would take it away at once, as the first row
  // above the menu; and after the configuration, so that without one
  // "Cant find KVNDAT.DAT!!!" stays the editor's only words.
  SayIfScreenTooSmall();
  MainMenu();
}

}  // namespace kvn
