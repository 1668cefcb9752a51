#include "initfiles/init_files.h"

#include "common/console/console.h"
#include "common/files/game_lock.h"
#include "common/files/record_file.h"
#include "common/records/file_names.h"

namespace kvn {
namespace {

constexpr char kProgramName[] = "initfiles";
// No record is written, so the size plays no part.
constexpr int32_t kCreateRecordSize = 128;
constexpr const char* kBaseFiles[] = {kPlayerFileName, kSpyFileName, kMailFileName};

}  // namespace

StepFailure InitializeBaseFiles(std::FILE* errors) {
  ClearScreen();
  PutText("Initializing base files.");
  EndLine();
  StepFailure first;
  RecordFile file;
  for (const char* name : kBaseFiles) {
    const StepFailure failure =
        OpenFailure(CreateRecordFile(file, name, kCreateRecordSize), file, "create", name);
    if (failure.code != 0) {
      EndScreenForReport();
      WriteFailureLine(errors, kProgramName, failure);
      NoteFailure(first, failure);
      continue;  // the handle stayed closed
    }
    CloseRecordFile(file);
  }
  return first;
}

void RunBaseFileInitializer() {
  // Held until the program ends, however it ends.
  GameLock lock;
  LockGameForDayOrEnd(lock, kProgramName, stderr);
  IoCheckMode = IoCheck::kUnchecked;
  StartConsole();
  EndProgram(InitializeBaseFiles(stderr).code.value());
}

}  // namespace kvn
