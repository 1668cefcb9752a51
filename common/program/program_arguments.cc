#include "common/program/program_arguments.h"

#include <cstring>

#ifndef KVN_VERSION
#error "KVN_VERSION is given by the build (the project's version)"
#endif

namespace kvn {
namespace {

constexpr char kOptions[] =
    "  --help     show this text and end\n"
    "  --version  show the program's version and end\n";

// The answer is whole on `out` or the program says it is not.
int Finish(std::FILE* out, std::FILE* errors, const char* program) {
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  std::fprintf(errors, "%s: cannot write to the standard output\n", program);
  return kExitIoError;
}

// A control byte in a refused argument is written as \xHH, so that what was
// typed cannot steer the terminal that shows the refusal.
void WriteShown(std::FILE* errors, const char* argument) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argument); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F) {
      std::fprintf(errors, "\\x%02X", *p);
    } else {
      std::fputc(*p, errors);
    }
  }
}

}  // namespace

ArgumentsAnswer ReadArguments(int argc, const char* const* argv, const ProgramUsage& usage,
                              std::FILE* out, std::FILE* errors) {
  if (argc <= 1) return {true, 0};
  const char* first = argv[1];
  const bool help = std::strcmp(first, "--help") == 0;
  const bool version = std::strcmp(first, "--version") == 0;
  if (argc == 2 && help) {
    std::fprintf(out, "Usage: %s [--help | --version]\n\n%s\n%s\n%s\nSee %s(1).\n", usage.program,
                 usage.summary, kOptions, usage.exit_status, usage.program);
    return {false, Finish(out, errors, usage.program)};
  }
  if (argc == 2 && version) {
    std::fprintf(out, "%s %s\n", usage.program, KVN_VERSION);
    return {false, Finish(out, errors, usage.program)};
  }
  // Behind an accepted first argument, the second is the one refused.
  const char* refused = help || version ? argv[2] : first;
  std::fprintf(errors, "%s: unknown argument '", usage.program);
  WriteShown(errors, refused);
  std::fprintf(errors, "'; try '%s --help'\n", usage.program);
  std::fflush(errors);
  return {false, kExitUsage};
}

}  // namespace kvn
