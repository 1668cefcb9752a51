// The manual pages: groff finds nothing in them to warn about, they keep
// the sections that an operator looks for, in the usual order, and they fit
// a terminal of 80 columns (but for a crontab line, which cannot be
// continued).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::TempDir;
using test::WriteBytes;

struct Page {
  const char* program;
  const char* file;
};

const Page kPages[] = {
    {"sysedit", "docs/sysedit.1"},
    {"dailymaint", "docs/dailymaint.1"},
    {"initfiles", "docs/initfiles.1"},
    {"gamefiles", "docs/gamefiles.1"},
};

std::string SourcePath(const char* file) { return std::string(KVN_SOURCE_DIR) + "/" + file; }

// Formats `path` as man does for an 80-column terminal, all warnings on.
ProgramRun Format(const std::string& path, bool render) {
  std::vector<std::string> command = {KVN_GROFF, "-man", "-ww", "-rLL=78n"};
  if (render) {
    // Plain text: no escape sequences or overstrikes for bold and underline.
    command.insert(command.end(), {"-Tutf8", "-P-cbou"});
  } else {
    command.push_back("-z");
  }
  command.push_back(path);
  return RunCommand(command);
}

size_t Columns(const std::string& line) {
  size_t columns = 0;
  for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

TEST(ManualPageTest, GroffFindsNothingToWarnAbout) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.file);
    const ProgramRun run = Format(SourcePath(page.file), false);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "");
  }
}

TEST(ManualPageTest, TheCheckSeesAFaultyPage) {
  TempDir dir;
  WriteBytes("broken.1", ".TH BROKEN 1\n.SH NAME\nbroken \\- a page\n.SH DESCRIPTION\n.XX\n\\q\n");
  const ProgramRun run = Format("broken.1", false);
  EXPECT_NE(run.errors.find("warning"), std::string::npos) << run.errors;
}

TEST(ManualPageTest, EachPageHasTheUsualSectionsInOrder) {
  const std::vector<std::string> usual = {"NAME",        "SYNOPSIS", "DESCRIPTION",
                                          "OPTIONS",     "FILES",    "EXIT STATUS",
                                          "ENVIRONMENT", "EXAMPLES", "SEE ALSO"};
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.file);
    const std::string text = ReadBytes(SourcePath(page.file));
    std::vector<std::string> sections;
    const std::regex heading(R"(\n\.SH ([^\n]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), heading);
         it != std::sregex_iterator(); ++it) {
      sections.push_back((*it)[1]);
    }
    EXPECT_EQ(sections, usual);
    std::string upper = page.program;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(text.rfind(".TH " + upper + " 1 ", 0), 0u) << "section 1, named in capitals";
    // The NAME line is what whatis and apropos index.
    EXPECT_NE(text.find(".SH NAME\n" + std::string(page.program) + " \\- "), std::string::npos);
    EXPECT_NE(text.find(".SH SYNOPSIS\n.B " + std::string(page.program) + "\n"), std::string::npos);
  }
}

TEST(ManualPageTest, EachPageFitsEightyColumns) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.file);
    const ProgramRun run = Format(SourcePath(page.file), true);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.output.find("EXIT STATUS"), std::string::npos);
    const std::regex crontab_line(R"( *([0-9*,/-]+ ){5}[^ ].*)");
    size_t start = 0;
    while (start < run.output.size()) {
      const size_t end = run.output.find('\n', start);
      const std::string line = run.output.substr(start, end - start);
      // A crontab(5) line cannot be continued on another: it is shown whole.
      if (!std::regex_match(line, crontab_line)) {
        EXPECT_LE(Columns(line), 80u) << line;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace kvn
