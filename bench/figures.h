// The figures of a benchmark: repeated measurements reduced to their
// minimum and median, and the table that `make bench` prints.
#pragma once

#include <string>
#include <vector>

namespace kvn::bench {

struct Samples {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Min() const;
  double Median() const;
};

// Pair by pair: a[i] / b[i] and a[i] - b[i], for runs that took turns, so
// that a drift of the machine's speed during the runs cancels out.
Samples PairRatios(const Samples& a, const Samples& b);
Samples PairDifferences(const Samples& a, const Samples& b);

// "min / median" with `digits` decimals and a unit, e.g. "2.31 / 2.40 s".
std::string MinMedian(const Samples& s, double scale, int digits, const char* unit);
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

struct TableRow {
  std::string measure;
  std::string program;    // the figure of the program
  std::string yardstick;  // the figure it is set against
  std::string result;     // the comparison
  std::string target;
  bool met = true;
  bool has_target = true;
  bool aim = false;  // a figure to aim for: shown as reached or not, never missed
};

// A Markdown table, so that it can go into docs/development.md as printed.
void PrintTable(const std::vector<TableRow>& rows);

}  // namespace kvn::bench
