// gamefiles export: every field of every record, names holding every byte
// 0 to 255, read back by python3's csv and json modules as the screen's
// code page 437 glyphs and as numbers; a partial last record is no row; a
// reader that closes the pipe ends the export quietly; what is no plain
// file of the game is not read, and an output that cannot be written is
// said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console/cp437.h"
#include "common/records/field_codec.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/game_fixture.h"
#include "tests/support/gamefiles_run.h"
#include "tests/support/make_run.h"
#include "tests/support/pty_screen.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::FindOnPath;
using test::ProgramRun;
using test::ReadBytes;
using test::RunCommand;
using test::RunGamefiles;
using test::TempDir;
using test::WriteBytes;
using test::WriteRecords;

namespace fs = std::filesystem;

// `count` characters starting at byte `first`, every byte in turn.
template <int N>
void FillText(ShortString<N>& text, int first, int count) {
  // The length and the characters are set apart: all N characters are filled even when count is
  // smaller, so an export that ignored the length would show bytes that do not belong to the text.
  text.length = static_cast<uint8_t>(count);
  // The cast wraps at 256, so a start of 300 gives 44, 45 and so on.
  for (int i = 0; i < N; ++i) text.chars[i] = static_cast<uint8_t>(first + i);
}

// Hex keeps spaces, quotes, commas and line breaks in a name from being mistaken for the
// separators of the expected rows.
std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[3];
  // As a signed char, 0x80 would widen to ffffff80 and be cut to "ff" by the three-byte buffer;
  // unsigned char gives "80".
  for (const unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

// What a reader of the export is to find: "name=<hex of the UTF-8>" a
// field, a row a line.
struct Expected {
  // Finished rows collect in text while row holds the one being built. Until EndRow is called, the
  // fields added are not part of text.
  std::string text;
  std::string row;
  // No space goes before the first field. Number("record", 1) as the first call makes row
  // "record=31", as 0x31 is the digit 1. The reader script prints the same form, so the two can be
  // compared as strings.
  void Field(const std::string& name, const std::string& utf8) {
    row += (row.empty() ? "" : " ") + name + "=" + Hex(utf8);
  }
  void Number(const std::string& name, int64_t value) { Field(name, std::to_string(value)); }
  template <int N>
  void Text(const std::string& name, const ShortString<N>& field) {
    // Each stored byte becomes the UTF-8 of its glyph. AppendGlyphUtf8 returns how many of the
    // three bytes it used, and append takes just that many, so no terminator is needed.
    std::string utf8;
    for (const char c : View(field)) {
      char glyph[3];
      utf8.append(glyph, AppendGlyphUtf8(static_cast<uint8_t>(c), glyph));
    }
    Field(name, utf8);
  }
  void EndRow() {
    text += row + "\n";
    row.clear();
  }
};

// Prints either format in the form Expected builds. CSV has no types, so the column name decides
// what is text: a name ending in Name, Alias or Text. In JSON the value's own type decides, and
// "type(value) is int" refuses true and false. A list is flattened with numbers from 1, so the
// Name in the first item of Components becomes Components1.Name, as the CSV header has to call it.
constexpr char kReader[] = R"(import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
def show(name, value, number):
    if number:
        assert type(value) is int or kind == 'csv', (name, value)
        value = str(int(value))
    else:
        assert isinstance(value, str), (name, value)
    return name + '=' + value.encode('utf-8').hex()
if kind == 'csv':
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f, strict=True))
    header = rows[0]
    for row in rows[1:]:
        assert len(row) == len(header), row
        print(' '.join(show(n, v, not (n.endswith('Name') or n in ('Alias', 'Text')))
                       for n, v in zip(header, row)))
else:
    with open(path, encoding='utf-8') as f:
        for line in f:
            record = json.loads(line)
            fields = []
            for name, value in record.items():
                if isinstance(value, list):
                    for k, item in enumerate(value, 1):
                        for n, v in item.items():
                            fields.append(show('%s%d.%s' % (name, k, n), v, not isinstance(v, str)))
                else:
                    fields.append(show(name, value, not isinstance(value, str)))
            print(' '.join(fields))
)";

// Both helper files go one folder up, out of the game. Output that is not valid UTF-8, CSV or JSON
// makes python3 fail, which the exit code below reports.
std::string ReadBack(const std::string& kind, const std::string& output) {
  WriteBytes("../export", output);
  WriteBytes("../reader.py", kReader);
  const ProgramRun read = RunCommand({FindOnPath("python3"), "../reader.py", kind, "../export"});
  EXPECT_EQ(read.exit_code, 0) << read.errors;
  return read.output;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game's folder starts empty: each test writes the files it needs. dir_ is constructed
    // before SetUp runs, so this folder is made inside it.
    fs::create_directory("game");
    fs::current_path("game");
  }
  TempDir dir_;
};

TEST_F(ExportTest, EveryFieldWithEveryByteInItsNamesReadsBackFromCsvAndJson) {
  std::vector<PlayerRecord> players;
  Expected expected;
  for (int r = 0; r < 6; ++r) {
    // These numbers include both ends of the signed 16-bit range. The expected values are later
    // loaded from the record itself, so the test does not repeat which field gets which.
    PlayerRecord player =
        test::MakeCountry(static_cast<uint8_t>(r), -32768, 32767, static_cast<int16_t>(r - 3));
    // Each country uses 150 successive byte values over its three names. The first two countries
    // run from 0 to 299, wrapping at 256, so between them they hold all 256 values.
    FillText(player.RealName, 150 * r, 50);
    // The last country has an empty alias over filled characters, and is expected to read back as
    // an empty text.
    FillText(player.Alias, 150 * r + 50, r == 5 ? 0 : 50);
    FillText(player.CountryName, 150 * r + 100, 50);
    player.CountryName.length = r == 4 ? 200 : 50;  // above the capacity: read as 50
    Store16(player.Security, 1000 * r);
    Store16(player.Money, -1 - r);
    for (int k = 1; k <= kComponentSlots; ++k) {
      ComponentSlot& slot = Slot(player, k);
      FillText(slot.Name, 25 * (r * 18 + k), 25);
      // The flags are bytes, and a nonzero one counts as set. The values 255, 2 and k are stored
      // here, and the expected rows below turn each into 1.
      slot.Researched = static_cast<uint8_t>(k % 3 == 0 ? 0 : 255);
      slot.Developed = static_cast<uint8_t>(k % 2);
      slot.Produced = 2;
      slot.Installed = 0;
      slot.Sabotaged = static_cast<uint8_t>(k);
    }
    players.push_back(player);
    // Records are numbered from 1. The calls that follow are in the order of the export's columns,
    // and a column out of place fails the comparison; Money comes after the components.
    expected.Number("record", r + 1);
    expected.Text("RealName", player.RealName);
    expected.Text("Alias", player.Alias);
    expected.Text("CountryName", player.CountryName);
    expected.Number("Security", Load16(player.Security));
    expected.Number("Technology", Load16(player.Technology));
    expected.Number("Satelites", Load16(player.Satelites));
    expected.Number("SatsUsedToday", Load16(player.SatsUsedToday));
    expected.Number("DaysSinceBid", Load16(player.DaysSinceBid));
    for (int k = 1; k <= kComponentSlots; ++k) {
      const ComponentSlot& slot = Slot(player, k);
      const std::string item = "Components" + std::to_string(k) + ".";
      expected.Text(item + "Name", slot.Name);
      expected.Number(item + "Researched", slot.Researched != 0);
      expected.Number(item + "Developed", slot.Developed != 0);
      expected.Number(item + "Produced", slot.Produced != 0);
      expected.Number(item + "Installed", slot.Installed != 0);
      expected.Number(item + "Sabotaged", slot.Sabotaged != 0);
    }
    expected.Number("Money", Load16(player.Money));
    expected.EndRow();
  }
  WriteRecords("KVNPLAY.DAT", players);

  std::vector<MessageRecord> messages;
  Expected expected_messages;
  for (int r = 0; r < 4; ++r) {
    // Receiver -1 marks a deleted message, which still gets its row.
    MessageRecord message = sample::MakeMessage(static_cast<int16_t>(r), -1, "");
    // Four texts of 74 characters make 296 successive values, enough to pass through all 256
    // bytes.
    FillText(message.Text, 74 * r, 74);
    messages.push_back(message);
    expected_messages.Number("record", r + 1);
    expected_messages.Number("FromCountry", r);
    expected_messages.Number("ToCountry", -1);
    expected_messages.Text("Text", message.Text);
    expected_messages.EndRow();
  }
  WriteRecords("KVNMAIL.DAT", messages);

  // Groups with 0 and even -1 alive are rows too: the export gives what is stored and does not
  // judge it.
  const std::vector<SpyRecord> spies = {sample::MakeSpy(1, -2, 0), sample::MakeSpy(32767, 0, -1)};
  WriteRecords("KVNSPY.DAT", spies);
  Expected expected_spies;
  for (size_t r = 0; r < spies.size(); ++r) {
    expected_spies.Number("record", static_cast<int64_t>(r) + 1);
    expected_spies.Number("FromCountry", Load16(spies[r].FromCountry));
    expected_spies.Number("InCountry", Load16(spies[r].InCountry));
    expected_spies.Number("NumberAlive", Load16(spies[r].NumberAlive));
    expected_spies.EndRow();
  }

  // The rows refer to the expected objects and do not copy them, so those have to be complete
  // before the loop and outlive it.
  const struct {
    const char* kind;
    const Expected& expected;
  } files[] = {{"players", expected}, {"messages", expected_messages}, {"spies", expected_spies}};
  for (const auto& file : files) {
    for (const char* format : {"csv", "jsonl"}) {
      SCOPED_TRACE(std::string(file.kind) + " as " + format);
      const ProgramRun run = RunGamefiles({"export", file.kind, "--format", format});
      EXPECT_EQ(run.exit_code, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      // One expected text serves both formats, so CSV and JSON have to agree on field names, order
      // and values.
      EXPECT_EQ(ReadBack(format, run.output), file.expected.text);
    }
  }
  // Compared byte by byte, because the reader script would hide differences in quoting or line
  // ends.
  EXPECT_EQ(RunGamefiles({"export", "spies"}).output,
            "record,FromCountry,InCountry,NumberAlive\n1,1,-2,0\n2,32767,0,-1\n")
      << "CSV is the default";
}

TEST_F(ExportTest, APartialLastRecordIsNoRow) {
  const std::vector<MessageRecord> messages = sample::SampleMessages();
  WriteBytes("KVNMAIL.DAT", test::Bytes(messages) + "\x01\x02\x03");
  // The format is joined with "=" here and passed as a separate argument in the test above; both
  // spellings have to work.
  const ProgramRun run = RunGamefiles({"export", "messages", "--format=jsonl"});
  // The whole rows are written and the exit code is still 1, so a script can tell that something
  // was left out.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.errors,
            "gamefiles: KVNMAIL.DAT ends in a partial record of 3 bytes: every whole record was "
            "exported, the partial one is not\n");
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'),
            static_cast<long>(messages.size()));
  // The output ends with a complete row, and nothing of the three stray bytes follows it.
  EXPECT_TRUE(run.output.ends_with("}\n"));
}

TEST_F(ExportTest, AReaderThatClosesThePipeEndsTheExportQuietly) {
  // At 18 characters of text a row this is over 1.8 MB, far more than a pipe holds by default, so
  // the export is still writing when head has its 100 bytes and leaves.
  std::vector<MessageRecord> messages(100000, sample::MakeMessage(1, 2, "a line of the game"));
  WriteRecords("KVNMAIL.DAT", messages);
  const auto start = std::chrono::steady_clock::now();
  // The shell returns the exit code of head, the last in the pipe, so the export's own code is
  // saved to ../status inside the braces. There 0 also shows that the export was not killed by
  // SIGPIPE, which the shell would give as 141.
  const ProgramRun run =
      RunCommand({"/bin/sh", "-c",
                  "{ \"$0\" export messages 2>../errors; echo $? >../status; } | head -c 100 "
                  ">/dev/null",
                  test::BuiltProgram("gamefiles")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadBytes("../status"), "0\n");
  EXPECT_EQ(ReadBytes("../errors"), "") << "no line";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(ExportTest, WhatIsNoPlainFileIsNotReadAndAFullOutputIsSaid) {
  ASSERT_EQ(sample::WriteSampleGame(), 0);
  // The link leads to a complete spy file, so the refusal is about the link and not about what it
  // holds.
  fs::rename("KVNSPY.DAT", "../spies");
  fs::create_symlink("../spies", "KVNSPY.DAT");
  // A FIFO without a writer blocks a plain open for reading, so an export that opened it that way
  // would hang here.
  ASSERT_EQ(mkfifo("KVNMAIL.DAT.fifo", 0600), 0);
  fs::remove("KVNMAIL.DAT");
  fs::rename("KVNMAIL.DAT.fifo", "KVNMAIL.DAT");
  fs::remove("KVNPLAY.DAT");
  const struct {
    const char* kind;
    int exit_code;
    const char* line;
  } cases[] = {
      {"spies", 5, "gamefiles: cannot export KVNSPY.DAT: it is a symbolic link (code 5)\n"},
      {"messages", 5, "gamefiles: cannot export KVNMAIL.DAT: it is not a plain file (code 5)\n"},
      {"players", 2, "gamefiles: cannot export KVNPLAY.DAT: file not found (code 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const ProgramRun run = RunGamefiles({"export", c.kind});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, c.line);
    // Not even the CSV header may come out before the file is accepted.
    EXPECT_EQ(run.output, "");
  }
  // The real spy file returns to its place, so that the failure below is one of writing and not of
  // reading.
  fs::remove("KVNSPY.DAT");
  fs::rename("../spies", "KVNSPY.DAT");
  // Writing to /dev/full fails as on a full disk. With exec the program takes the shell's place,
  // so the exit code is its own.
  const ProgramRun full = RunCommand(
      {"/bin/sh", "-c", "exec \"$0\" export spies >/dev/full", test::BuiltProgram("gamefiles")});
  EXPECT_EQ(full.exit_code, 101);
  EXPECT_EQ(full.errors,
            "gamefiles: cannot write the standard output: disk write error (code 101)\n");
}

}  // namespace
}  // namespace kvn
