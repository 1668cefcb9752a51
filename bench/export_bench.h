// gamefiles export of the full game's message file (1,000,000 records)
// against iconv -f CP437 -t UTF-8 of the same file, both from the same
// folder to /dev/null, taking turns (the export first in one round, iconv
// in the next): the export reads every record, decodes its text from code
// page 437 and writes its row, iconv decodes every byte of the file.
#pragma once

#include "bench/bench_setup.h"
#include "bench/figures.h"

namespace kvn::bench {

struct ExportFigures {
  Samples csv;
  Samples json_lines;
  Samples iconv;           // paired with the CSV runs
  Samples iconv_for_json;  // paired with the JSON Lines runs
};

ExportFigures MeasureExport(const Setup& setup);

}  // namespace kvn::bench
