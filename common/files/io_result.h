// Result codes and the one road every failure travels.
//
// A file or console operation that fails stores its result code in
// PendingIoResult, replacing any code already there, and hands it to the
// check that the program's IoCheckMode selects. A successful operation never
// touches PendingIoResult. In checked mode the console layer installs a hook
// that ends the program with the run-time error report; in unchecked mode the
// code stays pending and the program goes on.
#pragma once

#include <cstdint>

namespace kvn {

// A result code: 0 for success, otherwise the failure's number (2 to 162),
// as the run-time error report and the exit codes show it. A type of its
// own, so that a code is never taken for a count, a byte or an exit code
// by mistake: it is made from a number, compared with codes and numbers,
// tested as a condition (true for a failure), and turned back into a
// number only by value().
class ResultCode {
 public:
  constexpr ResultCode() = default;
  // Implicit: codes are written as numbers (`return 0;`, tables of cases).
  constexpr ResultCode(uint16_t value) : value_(value) {}  // NOLINT(runtime/explicit)
  constexpr uint16_t value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr bool operator==(ResultCode, ResultCode) = default;

 private:
  uint16_t value_ = 0;
};

// The call site of an operation, taken as a default argument
// (`CallSite where = CallSite::current()`), so that the run-time error report
// can name the place whose operation failed. The same shape as
// std::source_location, built on the compiler builtins that both GCC and
// clang evaluate at the caller.
struct CallSite {
  const char* file_;
  uint32_t line_;
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    uint32_t line = __builtin_LINE()) {
    return CallSite{file, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr uint32_t line() const { return line_; }
};

inline constexpr ResultCode kFileNotFound = 2;
inline constexpr ResultCode kPathNotFound = 3;
inline constexpr ResultCode kTooManyOpenFiles = 4;
inline constexpr ResultCode kAccessDenied = 5;
inline constexpr ResultCode kDiskReadError = 100;
inline constexpr ResultCode kDiskWriteError = 101;
inline constexpr ResultCode kFileNotOpen = 103;
inline constexpr ResultCode kFileNotOpenForInput = 104;
inline constexpr ResultCode kInvalidNumericFormat = 106;
inline constexpr ResultCode kDeviceWriteProtected = 150;
inline constexpr ResultCode kDeviceSeekError = 156;
inline constexpr ResultCode kDeviceWriteFault = 160;
inline constexpr ResultCode kDeviceReadFault = 161;
inline constexpr ResultCode kDeviceGeneralFailure = 162;

// A few words for a code, for messages meant for people ("file not found").
[[nodiscard]] const char* ResultCodeMeaning(ResultCode code);

enum class IoCheck : uint8_t { kChecked, kUnchecked };

// 0 when no failure is pending.
extern ResultCode PendingIoResult;
// Fixed per program before its first operation; unchecked until set.
extern IoCheck IoCheckMode;

// Receives every failure while the check is in force in checked mode; it is
// expected not to return (it ends the program with the run-time error report).
using IoFailureHook = void (*)(ResultCode code, const CallSite& where);
void SetIoFailureHook(IoFailureHook hook);

// Records a failure: stores the code and, in checked mode with the check in
// force, calls the hook. Returns the code so that operations can end with
// `return FailIo(code, where);`.
ResultCode FailIo(ResultCode code, const CallSite& where);

// Suspends the checked-mode test for its lifetime (a write that puts the
// file back before its failure is reported uses it).
class SuspendIoCheck {
 public:
  SuspendIoCheck();
  ~SuspendIoCheck();
  SuspendIoCheck(const SuspendIoCheck&) = delete;
  SuspendIoCheck& operator=(const SuspendIoCheck&) = delete;
};

}  // namespace kvn
