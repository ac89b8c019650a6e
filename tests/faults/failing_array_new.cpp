// Replaceable global array allocation functions with an injectable failure. The arrays are taken
// from the scalar operator new and given back to the scalar operator delete, so a sanitizer's
// allocator still sees matching pairs.
#include "failing_array_new.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<unsigned long> countdown{0};
std::atomic<unsigned long> calls{0};

bool failNow() {
  calls.fetch_add(1, std::memory_order_relaxed);
  unsigned long n = countdown.load(std::memory_order_relaxed);
  while (n != 0) {
    if (countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}
}  // namespace

namespace kelgrid_2d {
namespace test {
void failArrayNew(unsigned long n) { countdown.store(n, std::memory_order_relaxed); }
unsigned long arrayNewCalls() { return calls.load(std::memory_order_relaxed); }
}  // namespace test
}  // namespace kelgrid_2d

void* operator new[](std::size_t size) {
  if (failNow()) throw std::bad_alloc();
  return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNow()) return nullptr;
  return ::operator new(size, std::nothrow);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
