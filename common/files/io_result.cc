/*
 * Holds the program-wide failure state and turns codes into words. FailIo stores the code first
 * and then calls the hook only when the mode is checked, no SuspendIoCheck is alive and a hook is
 * set. The state is plain globals without locking.
 */
#include "common/files/io_result.h"

namespace kvn {

ResultCode PendingIoResult = 0;
IoCheck IoCheckMode = IoCheck::kUnchecked;

namespace {
IoFailureHook failure_hook = nullptr;
// A depth rather than a flag: with two suspensions nested it is 2, and the end of the inner one
// leaves 1, so the check stays off until the outer one ends.
int suspend_depth = 0;
}  // namespace

void SetIoFailureHook(IoFailureHook hook) { failure_hook = hook; }

ResultCode FailIo(ResultCode code, const CallSite& where) {
  // Stored before the hook runs, since the hook may not return, and stored even while the check is
  // suspended, so the caller can still find the failure.
  PendingIoResult = code;
  if (IoCheckMode == IoCheck::kChecked && suspend_depth == 0 && failure_hook != nullptr) {
    failure_hook(code, where);
  }
  return code;
}

SuspendIoCheck::SuspendIoCheck() { ++suspend_depth; }
SuspendIoCheck::~SuspendIoCheck() { --suspend_depth; }

const char* ResultCodeMeaning(ResultCode code) {
  switch (code.value()) {
    case 0:
      return "no error";
    case kFileNotFound.value():
      return "file not found";
    case kPathNotFound.value():
      return "path not found";
    case kTooManyOpenFiles.value():
      return "too many open files";
    case kAccessDenied.value():
      return "access denied";
    case kDiskReadError.value():
      return "disk read error";
    case kDiskWriteError.value():
      return "disk write error";
    case kFileNotOpen.value():
      return "file not open";
    case kFileNotOpenForInput.value():
      return "file not open for input";
    case kInvalidNumericFormat.value():
      return "invalid numeric format";
    case 150:
      return "write-protected medium";
    case 151:
      return "unknown unit";
    case 152:
      return "drive not ready";
    case 153:
      return "unknown command";
    case 154:
      return "data error";
    case 155:
      return "bad request structure length";
    case kDeviceSeekError.value():
      return "seek error";
    case 157:
      return "unknown medium type";
    case 158:
      return "sector not found";
    case 159:
      return "printer out of paper";
    case kDeviceWriteFault.value():
      return "write fault";
    case kDeviceReadFault.value():
      return "read fault";
    case kDeviceGeneralFailure.value():
      return "general failure";
    // A code without a case of its own, such as 1, still gets a printable text, so callers never
    // receive null.
    default:
      return "operating system error";
  }
}

}  // namespace kvn
