// gamefiles export players|spies|messages [--format csv|jsonl]: the
// records of one of the game's files on standard output, one row a whole
// record in file order, for a standings page or a monitor (csv_writer.h,
// json_lines_writer.h, record_fields.h). Read-only: the file is looked at
// once, not through a link, and read in large blocks, and the rows go out
// through one large buffer, so that the export is linear in time and flat
// in memory. A trailing partial record is no row: every whole record is
// written, then one line on standard error, and exit 1. A reader that
// closes the pipe early (head) ends the export quietly, with exit 0.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvn {

enum class ExportKind : uint8_t { kPlayers, kSpies, kMessages };
enum class ExportFormat : uint8_t { kCsv, kJsonLines };

struct ExportOptions {
  ExportKind kind = ExportKind::kPlayers;
  ExportFormat format = ExportFormat::kCsv;
};

// The subcommand, writing to `out` (a descriptor, standard output in the
// program); returns 0, 1 after a partial last record, the code of a
// failure after its line on `errors` (a file that cannot be opened or
// read, an output that cannot be written), or 255 after the break key.
[[nodiscard]] int RunExport(const ExportOptions& options, int out, std::FILE* errors);

}  // namespace kvn
