// The formats of gamefiles, in process: the MANIFEST written and parsed
// back (and every kind of damage refused), the log's name read from
// KVNDAT.DAT as the editor reads it, the names of snapshot folders, the
// names shown in lines and findings, and the CSV and JSON of a record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/files/text_file.h"
#include "common/records/field_codec.h"
#include "gamefiles/config_log_name.h"
#include "gamefiles/csv_writer.h"
#include "gamefiles/export_records.h"
#include "gamefiles/json_lines_writer.h"
#include "gamefiles/manifest.h"
#include "gamefiles/output_buffer.h"
#include "gamefiles/record_fields.h"
#include "gamefiles/shown_text.h"
#include "gamefiles/snapshot_name.h"
#include "tests/support/test_support.h"
#include "tools/sample_game.h"

namespace kvn {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The tests build values in memory, turn them into text or names, and compare the result with
// exact bytes or parse it back. The sample made here feeds both manifest tests: one takes its text
// through the parser unchanged, the other damages that text in one respect per row and expects a
// refusal with a reason. The log name reader is compared with the text file calls on the same
// bytes, fed whole and byte by byte. The record writers go through a real file, because their
// buffer writes to a descriptor.
Manifest SampleManifest() {
  Manifest manifest;
  manifest.folder = "/srv/kal\\vorn\n2";
  // The two arrays run in parallel, and the damage table below expects the parser to refuse a role
  // that is repeated.
  const GameRole roles[] = {GameRole::kPlayers, GameRole::kMail, GameRole::kSpies,
                            GameRole::kConfig, GameRole::kLog};
  const char* names[] = {"KVNPLAY.DAT", "kvnmail.dat", "KVNSPY.DAT", "KVNDAT.DAT", "my log.txt"};
  for (int i = 0; i < 5; ++i) {
    ManifestEntry entry;
    entry.role = roles[i];
    // The sizes are 0, 761, 1522, 2283 and 3044, so an empty file is covered as well.
    entry.size = 761 * i;
    // The first mode carries the set-user-ID bit, which needs all four octal digits; the others
    // show the leading zero that fills the fourth place.
    entry.mode = i == 0 ? 04755 : 0640;
    entry.uid = 1000 + i;
    // This is the largest id accepted: one more, 4294967295, is refused in the damage table.
    entry.gid = 4294967294u;
    entry.name = names[i];
    // Each entry gets a digest of its own, so a swap between entries would show. The fifth starts
    // 00 04 08 0c, the digits that the capitals row of the damage table looks for.
    for (size_t b = 0; b < entry.digest.size(); ++b) entry.digest[b] = static_cast<uint8_t>(b * i);
    manifest.entries.push_back(entry);
  }
  return manifest;
}

TEST(ManifestTest, AWrittenManifestParsesBackAsItWas) {
  const Manifest manifest = SampleManifest();
  const std::string text = FormatManifest(manifest);
  // Searching backwards from position 0 can only match at the start, so this checks how the text
  // begins and ignores the rest.
  EXPECT_EQ(text.rfind("# kalvorn-snapshot 1\n# folder /srv/kal\\\\vorn\\x0A2\n"
                       "# file players 0 4755 1000 4294967294 KVNPLAY.DAT\n",
                       0),
            0u)
      << text;
  // The fifth entry gives 761 * 4 = 3044 and 1000 + 4 = 1004. The name comes last on its line, so
  // the space in it needs no escape.
  EXPECT_NE(text.find("\n# file log 3044 0640 1004 4294967294 my log.txt\n"), std::string::npos);
  Manifest parsed;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, parsed, why)) << why;
  EXPECT_EQ(parsed.folder, manifest.folder);
  ASSERT_EQ(parsed.entries.size(), manifest.entries.size());
  for (size_t i = 0; i < parsed.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const ManifestEntry& a = parsed.entries[i];
    const ManifestEntry& b = manifest.entries[i];
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.digest, b.digest);
  }
}

// Changes only the first occurrence, so a row must choose text that appears first where the damage
// belongs. Text that is not found fails the test and comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ManifestTest, EveryDamageRefusesTheManifest) {
  const std::string good = FormatManifest(SampleManifest());
  // The log's line is the last of the file lines, so the first checksum starts right behind it: 11
  // characters for "my log.txt" and its line end, then 64 hex digits for 32 bytes.
  const std::string first_sum = good.substr(good.find("my log.txt\n") + 11, 64);
  // A row that removes a file must take out both of its lines, or the leftover line would be the
  // cause of the refusal. For the mail file the second cut is 64 digits plus 14 characters: two
  // spaces, the 11 of the name and the line end. Two spaces in the search find the checksum line,
  // since the file line has one before the name.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another format", Replaced(good, "snapshot 1", "snapshot 2")},
      {"no line end at the end", good.substr(0, good.size() - 1)},
      {"CR LF line ends", Replaced(good, "1\n", "1\r\n")},
      {"a relative folder", Replaced(good, "folder /srv", "folder srv")},
      {"an unknown escape", Replaced(good, "\\x0A", "\\n")},
      {"a printable byte escaped", Replaced(good, "\\x0A", "\\x41")},
      {"a raw control byte", Replaced(good, "kal", "k\tl")},
      {"a mode of three digits", Replaced(good, " 4755 ", " 755 ")},
      {"a mode beyond octal", Replaced(good, " 4755 ", " 4758 ")},
      {"a size with a leading zero", Replaced(good, "players 0 ", "players 00 ")},
      {"a negative size", Replaced(good, " 761 ", " -761 ")},
      {"the user that stands for none", Replaced(good, " 1000 ", " 4294967295 ")},
      {"a field missing", Replaced(good, "4755 1000 ", "4755 ")},
      {"an unknown role", Replaced(good, "file spies", "file ships")},
      {"a role twice", Replaced(good, "file config", "file spies")},
      {"roles out of order",
       Replaced(Replaced(good, "file mail", "file xx"), "file spies", "file mail")},
      {"no mail file",
       Replaced(Replaced(good, "# file mail 761 0640 1001 4294967294 kvnmail.dat\n", ""),
                good.substr(good.find("  kvnmail.dat") - 64, 64 + 14), "")},
      {"a name of another file",
       Replaced(good, "1000 4294967294 KVNPLAY.DAT", "1000 4294967294 KVNSPY.DAT")},
      {"a log named as a data file", Replaced(good, "my log.txt\n", "kvnday.dat\n")},
      {"a log in a folder", Replaced(good, "my log.txt\n", "../log.txt\n")},
      {"a log named MANIFEST", Replaced(good, "my log.txt\n", "manifest\n")},
      {"a checksum in capitals", Replaced(good, "0004080c", "0004080C")},
      {"one space behind the checksum", Replaced(good, first_sum + "  ", first_sum + " ")},
      {"the checksum of another name",
       Replaced(good, first_sum + "  KVNPLAY.DAT", first_sum + "  KVNSPY.DAT")},
      {"a checksum line missing", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"a line more", good + "# note\n"},
      {"a comment among the files", Replaced(good, "# file mail", "# note\n# file mail")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A replacement that changed nothing would leave a good manifest, and the row would test
    // nothing.
    ASSERT_NE(c.text, good);
    Manifest parsed;
    std::string why;
    EXPECT_FALSE(ParseManifest(c.text, parsed, why));
    EXPECT_FALSE(why.empty());
  }
}

// The log's name as the editor reads it: three lines of up to 255
// characters, then 13 characters of the fourth.
std::string EditorsLogName(const std::string& bytes) {
  // The caller must hold a TempDir, as each call writes KVNDAT.DAT anew under a relative name.
  WriteBytes("KVNDAT.DAT", bytes);
  TextFile config;
  EXPECT_EQ(OpenTextFile(config, "KVNDAT.DAT"), 0);
  LineText line{};
  // The same buffer is filled again each time: these reads only move past the first three lines.
  for (int i = 0; i < 3; ++i) ReadTextLine(config, 255, line);
  ReadTextLine(config, 13, line);
  CloseTextFile(config);
  return std::string(View(line));
}

TEST(ConfigLogNameTest, TheLogsNameIsReadAsTheEditorReadsIt) {
  TempDir dir;
  // If the 45 characters beyond 255 were left for the next read, they would count as line two and
  // LOG would no longer be on line four.
  const std::string long_line(300, 'x');
  // An LF belongs to a line end only right behind a CR. So "a", CR, CR, LF, "b" holds the lines
  // "a", empty and "b", and LOG is the fourth. With LF alone the whole file is one line and the
  // name is empty.
  const struct {
    const char* name;
    std::string bytes;
    const char* log_name;
  } cases[] = {
      {"CR LF lines", "Kalvorn\r\n\r\n\r\nKVNLOG.TXT\r\n", "KVNLOG.TXT"},
      {"CR lines", "a\rb\rc\rLOG.TXT\r", "LOG.TXT"},
      {"no end behind the name", "a\r\nb\r\nc\r\nLOG.TXT", "LOG.TXT"},
      {"LF alone is no line end", "a\nb\nc\nLOG.TXT\n", ""},
      {"a name of 20 characters keeps 13", "\r\r\rABCDEFGHIJKLMNOPQRST\r", "ABCDEFGHIJKLM"},
      {"a line beyond 255 characters is dropped whole", long_line + "\r\n\r\n\r\nLOG\r\n", "LOG"},
      {"a 1Ah byte ends what can be read", "a\r\n\x1a\r\n\r\nLOG\r\n", ""},
      {"a 1Ah byte inside the name", "\r\r\rLO\x1aG\r", "LO"},
      {"CR CR LF", "a\r\r\nb\r\nLOG\r\n", "LOG"},
      {"an LF inside the name", "\r\r\rLO\nG\r", "LO\nG"},
      {"three lines only", "a\r\nb\r\nc\r\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected name is first checked against the real text file calls, so a wrong row is told
    // apart from a wrong ConfigLogNameReader.
    EXPECT_EQ(EditorsLogName(c.bytes), c.log_name) << "the table's own row";
    ConfigLogNameReader whole;
    whole.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(whole.LogName(), c.log_name);
    // The reader must keep its place between calls: a CR at the end of one piece and an LF at the
    // start of the next are still one line end.
    ConfigLogNameReader bytewise;
    for (const char byte : c.bytes) bytewise.Feed(reinterpret_cast<const uint8_t*>(&byte), 1);
    EXPECT_EQ(bytewise.LogName(), c.log_name) << "fed one byte at a time";
  }
}

TEST(SnapshotNameTest, NamesSortByTheirMomentAndSuffix) {
  const UtcTime when{2026, 12, 22, 4, 30, 5};
  EXPECT_EQ(SnapshotName(when), "20261222T043005Z");
  EXPECT_EQ(SnapshotName(when, 2), "20261222T043005Z-2");
  EXPECT_EQ(PartialSnapshotName(when, 4321), ".20261222T043005Z.partial-4321");
  // The suffix is compared as a number: as plain text, -10 would sort before -2. No suffix comes
  // first, and a later second outranks any suffix.
  const char* in_order[] = {"20261222T043005Z", "20261222T043005Z-2", "20261222T043005Z-10",
                            "20261222T043006Z", "20270101T000000Z"};
  for (size_t i = 0; i + 1 < std::size(in_order); ++i) {
    SnapshotOrder a, b;
    ASSERT_TRUE(ParseSnapshotName(in_order[i], a)) << in_order[i];
    ASSERT_TRUE(ParseSnapshotName(in_order[i + 1], b)) << in_order[i + 1];
    EXPECT_TRUE(a < b) << in_order[i] << " before " << in_order[i + 1];
    EXPECT_FALSE(b < a);
  }
  // Suffixes start at 2 and have no leading zeros, so -1 and -02 are refused and each accepted
  // name has one spelling.
  for (const char* name :
       {"20261222T043005", "20261222T043005Z-1", "20261222T043005Z-02", "20261222T043005Z-",
        "20261222X043005Z", "2026122xT043005Z", "20261222T043005Z.old", ".20261222T043005Z",
        "20261222T043005Z-2x", ""}) {
    SnapshotOrder order;
    EXPECT_FALSE(ParseSnapshotName(name, order)) << name;
  }
  EXPECT_TRUE(IsPartialSnapshotName(".20261222T043005Z.partial-4321"));
  for (const char* name : {"20261222T043005Z", ".20261222T043005Z.partial-",
                           ".20261222T043005Z.partial-0", ".20261222T043005Z.partial-12a",
                           "x20261222T043005Z.partial-1", ".20261222T043005Z.old-1"}) {
    EXPECT_FALSE(IsPartialSnapshotName(name)) << name;
  }
}

TEST(ShownTextTest, ControlAndMalformedBytesAreShownAsHex) {
  // Well-formed printable UTF-8 passes unchanged. A sequence that is cut short, overlong or not
  // allowed is shown byte by byte, so no byte is lost from view.
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"KVNLOG.TXT", "KVNLOG.TXT"},
      {"/srv/Spielst\xC3\xA4nde", "/srv/Spielst\xC3\xA4nde"},
      {"\x1b[2J", "\\x1B[2J"},
      {"a\nb\x7f", "a\\x0Ab\\x7F"},
      {"\xC2\x9B", "\\xC2\\x9B"},  // a C1 control (CSI) in UTF-8
      {"\x82 \xC3", "\\x82 \\xC3"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},  // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.bytes), c.shown);
}

// A message record written by both writers into a file.
std::string Written(ExportFormat format, const MessageRecord& message) {
  TempDir dir;
  {
    const int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    OutputBuffer out(fd);
    CsvHeaderWriter header(out);
    CsvRowWriter csv(out);
    JsonLinesWriter json(out);
    if (format == ExportFormat::kCsv) {
      // The header comes from sending a record to a writer that puts out field names instead of
      // values, so the number 0 appears nowhere.
      SendMessage(header, 0, message);
      SendMessage(csv, 7, message);
    } else {
      SendMessage(json, 7, message);
    }
    // The buffer must be emptied while the descriptor is still open, and before the file is read
    // back.
    out.Flush();
    ::close(fd);
  }
  return ReadBytes("out");
}

TEST(RecordWriterTest, CsvQuotesWhatNeedsItAndJsonEscapes) {
  // The numbers are the ends of the signed 16-bit range. The bytes 0D, 0A and 82 come out as their
  // code page 437 characters in UTF-8, so a line end inside the text cannot split a row. The
  // backslash is doubled in JSON but not in CSV.
  const MessageRecord message = sample::MakeMessage(-32768, 32767, "a,\"b\"\\\x0d\x0a\x82");
  EXPECT_EQ(Written(ExportFormat::kCsv, message),
            "record,FromCountry,ToCountry,Text\n"
            "7,-32768,32767,\"a,\"\"b\"\"\\\xE2\x99\xAA\xE2\x97\x99\xC3\xA9\"\n");
  EXPECT_EQ(Written(ExportFormat::kJsonLines, message),
            "{\"record\":7,\"FromCountry\":-32768,\"ToCountry\":32767,"
            "\"Text\":\"a,\\\"b\\\"\\\\\xE2\x99\xAA\xE2\x97\x99\xC3\xA9\"}\n");
  MessageRecord overlong = message;
  overlong.Text.length = 200;  // read as the capacity, 74
  const std::string row = Written(ExportFormat::kCsv, overlong);
  // Only the start and the end of the row are checked; the leading line end places it behind the
  // header.
  EXPECT_NE(row.find("\n7,-32768,32767,"), std::string::npos) << row;
  EXPECT_EQ(row.back(), '\n');
}

}  // namespace
}  // namespace kvn
