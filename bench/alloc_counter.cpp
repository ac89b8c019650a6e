// Replaces the global operator new and delete of the bench binary with counting versions. The
// library's own array allocations resolve to these too: an executable's definition of the
// operators takes precedence over the C++ runtime's for every shared library it loads.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_bytes{0};
std::atomic<std::size_t> g_calls{0};

// Plain loads and stores rather than locked read-modify-writes: the benchmarks run on one thread,
// and a locked add on every allocation would tax allocating code beside its anchors.
void* countedAlloc(std::size_t size) {
  g_bytes.store(g_bytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
  g_calls.store(g_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace kelgrid_bench {

AllocCount allocCount() {
  return {g_bytes.load(std::memory_order_relaxed), g_calls.load(std::memory_order_relaxed)};
}

}  // namespace kelgrid_bench

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
