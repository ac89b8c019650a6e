#ifndef KELGRID_2D_TESTS_THREADING_OP_LOG_H
#define KELGRID_2D_TESTS_THREADING_OP_LOG_H

#include <atomic>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace test {

// FNV-1a over the bytes of values: a compact record of what a reader saw.
class Fingerprint {
 public:
  void addBytes(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  template <typename T>
  void add(const T& v) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    addBytes(&v, sizeof v);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// A grid's geometry, default value and every cell.
inline std::uint64_t gridFingerprint(const Kelgrid2D& grid) {
  Fingerprint f;
  f.add(grid.getSizeInCellsX());
  f.add(grid.getSizeInCellsY());
  f.add(grid.getResolution());
  f.add(grid.getOriginX());
  f.add(grid.getOriginY());
  f.add(grid.getDefaultValue());
  if (grid.getCharMap() != nullptr)
    f.addBytes(grid.getCharMap(),
               static_cast<size_t>(grid.getSizeInCellsX()) * grid.getSizeInCellsY());
  return f.value();
}

// A file's length and bytes.
inline std::uint64_t fileFingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Fingerprint f;
  f.add(bytes.size());
  f.addBytes(bytes.data(), bytes.size());
  return f.value();
}

// The operations of all threads in the order they took the lock that guards the log. The log
// has no lock of its own: every append happens under the shared object's mutex.
template <typename Op>
class OpLog {
 public:
  void append(int thread, const Op& op) { entries_.push_back(Entry{thread, op}); }
  size_t size() const { return entries_.size(); }
  const Op& op(size_t i) const { return entries_[i].op; }
  int thread(size_t i) const { return entries_[i].thread; }
  // How often the lock passed from one thread to another.
  size_t handovers() const {
    size_t n = 0;
    for (size_t i = 1; i < entries_.size(); ++i) n += entries_[i].thread != entries_[i - 1].thread;
    return n;
  }

 private:
  struct Entry {
    int thread;
    Op op;
  };
  std::vector<Entry> entries_;
};

// Runs `threads` threads of `ops_per_thread` steps each, all released at once. Every step runs
// under `mutex`, the shared object's own: `step(thread, rng)` performs one operation and returns
// it, with what it saw, for the log. Thread t draws from a generator seeded `seed + t`.
template <typename Op, typename Step>
OpLog<Op> runSerialised(boost::recursive_mutex& mutex, int threads, int ops_per_thread,
                        unsigned int seed, Step step) {
  OpLog<Op> log;
  std::atomic<bool> go{false};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      std::mt19937 rng(seed + static_cast<unsigned int>(t));
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < ops_per_thread; ++i) {
        {
          boost::unique_lock<boost::recursive_mutex> lock(mutex);
          log.append(t, step(t, rng));
        }
        std::this_thread::yield();
      }
    });
  }
  go = true;
  for (std::thread& th : running) th.join();
  return log;
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_THREADING_OP_LOG_H
