/*
 * Exports one game file by pairing a record layout with a field sink. RunExport picks the layout,
 * opens the file, sends a blank record through the header writer when the format is CSV, then
 * passes each whole record from RecordReader to the chosen writer. All writers share one
 * OutputBuffer, so header and rows keep their order. Failures are judged only after the final
 * flush: output first, then reading, then a partial last record.
 */
#include "gamefiles/export_records.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/files/error_map.h"
#include "common/files/folder_file.h"
#include "common/records/file_names.h"
#include "gamefiles/csv_writer.h"
#include "gamefiles/game_files.h"
#include "gamefiles/json_lines_writer.h"
#include "gamefiles/outcome.h"
#include "gamefiles/output_buffer.h"
#include "gamefiles/record_fields.h"
#include "gamefiles/record_reader.h"
#include "gamefiles/shown_text.h"

namespace kvn {
namespace {

// Read in blocks of this buffer, a whole number of records each.
uint8_t record_blocks[1 << 20];

struct Layout {
  const char* name;
  int32_t size;
  void (*send)(FieldSink&, int64_t, const uint8_t*);
};

// Wraps a typed sender in the one signature that Layout can hold, so RunExport needs no knowledge
// of record types. `bytes` must hold at least sizeof(Record) bytes.
template <typename Record, void (*Send)(FieldSink&, int64_t, const Record&)>
void SendBytes(FieldSink& sink, int64_t number, const uint8_t* bytes) {
  Record record;
  // Copied out because a record inside the block buffer need not be aligned for its type.
  std::memcpy(&record, bytes, sizeof record);
  Send(sink, number, record);
}

Layout LayoutOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::kPlayers:
      return {kPlayerFileName, kPlayerRecordSize, SendBytes<PlayerRecord, SendPlayer>};
    case ExportKind::kSpies:
      return {kSpyFileName, kSpyRecordSize, SendBytes<SpyRecord, SendSpy>};
    case ExportKind::kMessages:
      break;
  }
  return {kMailFileName, kMessageRecordSize, SendBytes<MessageRecord, SendMessage>};
}

// The end of the export when the output failed: quietly when the reader
// went away, otherwise with a line.
int OutputFailed(const OutputBuffer& out, std::FILE* errors) {
  // A break is tested before the error code, so a stopped export is not reported as a failed
  // write.
  if (out.stopped_by_break()) return kExitBreak;
  if (out.error() == EPIPE) return 0;
  return EndWithFailure(errors, {ResultFromErrno(out.error(), IoDirection::kWrite, nullptr),
                                 "write the standard output", ""});
}

}  // namespace

int RunExport(const ExportOptions& options, int out, std::FILE* errors) {
  const Layout layout = LayoutOf(options.kind);
  const std::string name = OnDiskName(layout.name);
  const std::string what = "export " + Shown(name);
  LookedAtName looked = LookAtName(kHostCurrentFolder, name.c_str());
  if (looked.code) return EndWithFailure(errors, {looked.code, what, ""});
  if (looked.kind != NameKind::kRegular) {
    // The look succeeded, so its result has to be closed on this early return too.
    CloseLookedAt(looked);
    return EndWithFailure(errors, {kAccessDenied, what,
                                   looked.kind == NameKind::kLink ? "it is a symbolic link"
                                                                  : "it is not a plain file"});
  }
  OutputBuffer output(out);
  CsvRowWriter csv(output);
  JsonLinesWriter json(output);
  FieldSink& sink = options.format == ExportFormat::kCsv ? static_cast<FieldSink&>(csv) : json;
  if (options.format == ExportFormat::kCsv) {
    // The header row: the names of the fields of any record.
    CsvHeaderWriter header(output);
    // The header writer ignores values, so zeros will do. The array must be no smaller than any
    // record type sent from it, since SendBytes copies a whole one.
    static const uint8_t kAnyRecord[kPlayerRecordSize] = {};
    layout.send(header, 0, kAnyRecord);
  }
  RecordReader reader(looked.fd, layout.size, record_blocks, sizeof record_blocks);
  // Output is tested before the next read, so a closed pipe ends the loop without reading the rest
  // of the file.
  for (const uint8_t* record; !output.failed() && (record = reader.Next()) != nullptr;) {
    layout.send(sink, reader.records(), record);
  }
  CloseLookedAt(looked);
  // The last rows may still be in the buffer, and a failure to write them shows only after this.
  output.Flush();
  if (output.failed()) return OutputFailed(output, errors);
  if (reader.code()) return EndWithFailure(errors, {reader.code(), "read " + Shown(name), ""});
  // Reached when all whole records are out: a file of two records and 3 more bytes gives two rows,
  // this line and kExitWarnings.
  if (reader.partial_bytes() > 0) {
    const int64_t partial = reader.partial_bytes();
    std::fprintf(errors,
                 "gamefiles: %s ends in a partial record of %lld byte%s: every whole record "
                 "was exported, the partial one is not\n",
                 Shown(name).c_str(), static_cast<long long>(partial), partial == 1 ? "" : "s");
    std::fflush(errors);
    return kExitWarnings;
  }
  return 0;
}

}  // namespace kvn
