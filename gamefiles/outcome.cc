/*
 * Writes the error stream's lines for failures and warnings, flushing each at once, and turns a
 * failure into an exit code.
 */
#include "gamefiles/outcome.h"

namespace kvn {

int EndWithFailure(std::FILE* errors, const Failure& failure) {
  // Tested first, so that a break ends without a line even when a reason is set.
  if (failure.code == kStoppedByBreak) return kExitBreak;
  const std::string meaning =
      failure.reason.empty() ? ResultCodeMeaning(failure.code) : failure.reason;
  std::fprintf(errors, "gamefiles: cannot %s: %s (code %u)\n", failure.what.c_str(),
               meaning.c_str(), static_cast<unsigned>(failure.code.value()));
  std::fflush(errors);
  return failure.code.value();
}

void WriteWarning(std::FILE* errors, const std::string& text) {
  std::fprintf(errors, "gamefiles: warning: %s\n", text.c_str());
  std::fflush(errors);
}

}  // namespace kvn
