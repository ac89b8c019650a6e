// The nested float-list parser on a megabyte of footprint-style text, beside a loop of
// std::from_chars over the same numbers.
#include <charconv>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "kelgrid_2d/float_list_parser.h"

namespace kelgrid_bench {
namespace {

// "[[0.325, -0.25], [.3, -2.5e-1], ...]": pairs in the forms people write by hand.
const std::string& footprintText() {
  static const std::string text = [] {
    std::string t = "[";
    uint32_t s = 7;
    auto next = [&s] {
      s = s * 1664525u + 1013904223u;
      return s >> 8;
    };
    char number[32];
    while (t.size() < (1u << 20)) {
      t += t.size() == 1 ? "[" : ", [";
      for (int k = 0; k < 2; ++k) {
        const double v = (static_cast<double>(next() % 20001) - 10000) / 1000.0;
        switch (next() % 4) {
          case 0:
            std::snprintf(number, sizeof number, "%.3f", v);
            break;
          case 1:
            std::snprintf(number, sizeof number, "%g", v);
            break;
          case 2:
            std::snprintf(number, sizeof number, "%.2e", v);
            break;
          default:
            std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
            break;
        }
        t += number;
        if (k == 0) t += ", ";
      }
      t += "]";
    }
    return t + "]";
  }();
  return text;
}

void parseVVF(benchmark::State& state) {
  const std::string& text = footprintText();
  std::string error;
  std::size_t lists = 0;
  for (auto _ : state) {
    const auto result = kelgrid_2d::parseVVF(text, error);
    lists = result.size();
    benchmark::DoNotOptimize(lists);
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
  state.counters["bytes"] = double(text.size());
}

// Every number converted where it stands, separators skipped, into one growing vector: the
// number conversion alone, with none of the parser's checks or nesting.
void fromCharsAnchor(benchmark::State& state) {
  const std::string& text = footprintText();
  for (auto _ : state) {
    std::vector<float> values;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
      const char c = *p;
      if (c == '[' || c == ']' || c == ',' || c == ' ') {
        ++p;
        continue;
      }
      float v;
      const auto r = std::from_chars(p, end, v);
      if (r.ec != std::errc()) break;
      values.push_back(v);
      p = r.ptr;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["bytes"] = double(text.size());
}

KELGRID_BENCHMARK("parseVVF/1MB", parseVVF);
KELGRID_BENCHMARK("from_chars loop/1MB", fromCharsAnchor);

}  // namespace
}  // namespace kelgrid_bench
