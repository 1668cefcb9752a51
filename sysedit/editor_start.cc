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

void RunSystemEditor() {
  UseProgramSourceIds(SyseditSourceIds());
  IoCheckMode = IoCheck::kChecked;
  StartConsole();
  LoadConfiguration();
  ClearScreen();
  MainMenu();
}

}  // namespace kvn
