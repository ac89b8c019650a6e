// Counts the heap allocations of the whole bench binary (the library's included): the global
// operator new is replaced in alloc_counter.cpp. Benchmarks read the counters around one call.
#ifndef KELGRID_BENCH_ALLOC_COUNTER_H
#define KELGRID_BENCH_ALLOC_COUNTER_H

#include <cstddef>

namespace kelgrid_bench {

struct AllocCount {
  std::size_t bytes = 0;  // requested, not freed: the sum over every allocation
  std::size_t calls = 0;
};

AllocCount allocCount();

// Allocations made between construction and since().
class AllocScope {
 public:
  AllocScope() : start_(allocCount()) {}
  AllocCount since() const {
    const AllocCount now = allocCount();
    return {now.bytes - start_.bytes, now.calls - start_.calls};
  }

 private:
  AllocCount start_;
};

}  // namespace kelgrid_bench

#endif  // KELGRID_BENCH_ALLOC_COUNTER_H
