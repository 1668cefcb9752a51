/*
 * Reduces repeated measurements to a minimum and a median and prints the finished rows. An empty
 * series gives 0 for both. The pair functions return Samples again, so ratios and differences go
 * through the same reduction as the times.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kvn::bench {

double Samples::Min() const {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Samples::Median() const {
  if (values.empty()) return 0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  // An even count takes the mean of the two middle values: 1, 2, 4, 9 gives 3, while 1, 2, 9 gives
  // 2.
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

Samples PairRatios(const Samples& a, const Samples& b) {
  Samples r;
  for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i) {
    // A pair whose divisor is not above zero is dropped, so the result can be shorter than its
    // inputs.
    if (b.values[i] > 0) r.Add(a.values[i] / b.values[i]);
  }
  return r;
}

Samples PairDifferences(const Samples& a, const Samples& b) {
  Samples d;
  for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i) {
    d.Add(a.values[i] - b.values[i]);
  }
  return d;
}

std::string Format(const char* format, ...) {
  char text[64];
  va_list values;
  va_start(values, format);
  // Text beyond 63 characters is cut off.
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  return text;
}

std::string MinMedian(const Samples& s, double scale, int digits, const char* unit) {
  char text[96];
  // The scale is applied before rounding: 0.0123 and 0.0125 seconds with scale 1000 and 1 digit
  // give "12.3 / 12.5 ms".
  std::snprintf(text, sizeof text, "%.*f / %.*f %s", digits, s.Min() * scale, digits,
                s.Median() * scale, unit);
  return text;
}

void PrintTable(const std::vector<TableRow>& rows) {
  std::printf(
      "| Measure | Program (min / median) | Yardstick (min / median) | Result | Target |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const TableRow& r : rows) {
    // The aim is tested before met, otherwise an aim that was not reached would be printed as
    // MISSED.
    const char* verdict = !r.has_target ? ""
                          : r.aim       ? (r.met ? " (reached)" : " (not reached)")
                          : r.met       ? " (met)"
                                        : " (MISSED)";
    std::printf("| %s | %s | %s | %s | %s%s |\n", r.measure.c_str(), r.program.c_str(),
                r.yardstick.c_str(), r.result.c_str(), r.target.c_str(), verdict);
  }
}

}  // namespace kvn::bench
