// Grey-map export into a file in memory (/dev/shm), beside one fwrite of the file's bytes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_util.h"

namespace kelgrid_bench {
namespace {

// The process id keeps concurrent runs apart and the tag keeps the two benchmarks apart: pid 12
// with "ours" gives /dev/shm/kelgrid_bench_12_ours.pgm, or that name under /tmp when /dev/shm is
// not writable. Callers remove the file.
std::string scratchFile(const char* tag) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/kelgrid_bench_" + std::to_string(getpid()) + "_" + tag + ".pgm";
}

void saveMap(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n);
  fillPattern(grid);
  const std::string file = scratchFile("ours");
  for (auto _ : state) {
    if (!grid.saveMap(file)) {
      state.SkipWithError("saveMap failed");
      break;
    }
  }
  // Reached after a failed save too, since break leaves only the loop.
  std::remove(file.c_str());
  setCells(state, double(n) * n);
}

// Opens, writes the same bytes saveMap produces in one call, and closes.
void fwriteAnchor(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n);
  fillPattern(grid);
  const std::string file = scratchFile("anchor");
  // Runs once, outside the timed loop, just to supply the reference bytes.
  grid.saveMap(file);
  std::vector<char> bytes;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    // A short read empties the buffer, so the check below catches it together with a failed open.
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  // An error set before the loop makes it run zero iterations, so the cleanup below still happens.
  if (bytes.empty()) state.SkipWithError("no reference file");
  for (auto _ : state) {
    // Mode "w" truncates, so each iteration rewrites the file instead of growing it.
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
      state.SkipWithError("fopen failed");
      break;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::remove(file.c_str());
  state.counters["bytes"] = double(bytes.size());
  setCells(state, double(n) * n);
}

KELGRID_BENCHMARK("saveMap", saveMap)->Apply(gridSides)->Unit(benchmark::kMillisecond);
KELGRID_BENCHMARK("fwrite", fwriteAnchor)->Apply(gridSides)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelgrid_bench
